// SoundFont structure reader: the RIFF walk over the INFO, sdta and pdta
// lists, the header records, and the zones built from bags and generators.
// Every count comes from the bytes a chunk really holds, and every bag and
// generator index is checked against its table before it is followed.
#include "instruments/font_file.h"

#include <cstdio>
#include <cstring>

#include "common/byte_reader.h"
#include "core/control.h"
#include "instruments/banks.h"

namespace {

constexpr size_t kPresetRecord = 38;
constexpr size_t kInstrumentRecord = 22;
constexpr size_t kBagRecord = 4;
constexpr size_t kGenRecord = 4;
constexpr size_t kSampleRecord = 46;
constexpr size_t kSampleRecordV1 = 16;
constexpr size_t kNameRecord = 20;
constexpr size_t kChunkHeader = 8;
// Information texts shown at the debug level: longer ones are cut.
constexpr size_t kInfoTextShown = 96;
constexpr size_t kInfoTextWhole = 98;
// The format limits the bank name to 256 bytes.
constexpr size_t kMaxBankName = 256;
// Sample data of a bank that arrives through a stream which cannot seek is
// read through to reach the headers behind it: allow what a file position can
// address, not the reader's everyday cap.
constexpr size_t kFontStreamCap = 0x7fffffffu;

struct BagTable {
    bool read = false;
    int count = 0;
    uint16_t *genIndex = nullptr;
};

struct GenTable {
    bool read = false;
    int count = 0;
    FontGenerator *gens = nullptr;
};

struct Parse {
    FontFile *f;
    const char *name;
    ByteReader *r;
    BagTable pbag, ibag;
    GenTable pgen, igen;
};

template <typename T>
T *poolArray(FontFile *f, size_t count) {
    void *p = newSegment(&f->pool, (count ? count : 1) * sizeof(T));
    memset(p, 0, (count ? count : 1) * sizeof(T));
    return static_cast<T *>(p);
}

// 20 bytes; byte 19 is always a terminator, trailing blanks go.
void readName(ByteReader &r, char out[21]) {
    memset(out, 0, 21);
    r.read(out, kNameRecord);
    out[19] = '\0';
    size_t n = strlen(out);
    while (n > 0 && out[n - 1] == ' ') out[--n] = '\0';
}

// A RIFF writer pads an odd-sized chunk with one zero byte, and some SoundFont
// writers leave the pad out. A chunk identifier never begins with a zero byte,
// so a zero after an odd-sized chunk is its pad and anything else is the next
// chunk.
size_t skipOddChunkPad(ByteReader &r, uint32_t size) {
    if ((size & 1) == 0) return 0;
    const uint8_t *p = r.peek(1);
    if (!p || *p != 0) return 0;
    r.skip(1);
    return 1;
}

// The payload of a chunk as a reader of its own: `size` bytes, or what the
// file still holds when it ends sooner.
bool takeChunk(ByteReader &r, size_t size, ByteReader *out) {
    if (r.sub(size, out)) return true;
    return r.sub(r.remaining() < size ? r.remaining() : size, out);
}

long streamPositionOf(ByteReader &r) {
    long start = r.startPosition();
    return static_cast<long>((start < 0 ? 0 : start) + static_cast<long>(r.consumed()));
}

void readInfoChunk(Parse &p, const char *id, ByteReader &c) {
    FontFile *f = p.f;
    if (strcmp(id, "ifil") == 0) {
        c.u16le(&f->version);
        c.u16le(&f->minor);
        ctlMessage(MSG_INFO, LV_DEBUG, "  version %d, minor %d", f->version, f->minor);
    } else if (strcmp(id, "INAM") == 0) {
        size_t n = c.remaining() < kMaxBankName ? c.remaining() : kMaxBankName;
        char *name = static_cast<char *>(newSegment(&f->pool, n + 1));
        c.read(name, n);
        name[n] = '\0';
        f->name = name;
        ctlMessage(MSG_INFO, LV_DEBUG, "  name %s", name);
    } else if (ctl() && ctl()->verbosity >= LV_DEBUG) {
        size_t size = c.remaining();
        char text[kInfoTextWhole + 4];
        size_t shown = size > kInfoTextWhole ? kInfoTextShown : size;
        c.read(text, shown);
        text[shown] = '\0';
        if (size > kInfoTextWhole) strcat(text, "...");
        ctlMessage(MSG_INFO, LV_DEBUG, "  %s", text);
    }
}

void readSampleNames(Parse &p, ByteReader &c) {
    FontFile *f = p.f;
    if (f->version != 1) {
        ctlMessage(MSG_WARNING, LV_NORMAL, "%s: *** version 2 has obsolete format??", p.name);
        return;
    }
    int count = static_cast<int>(c.remaining() / kNameRecord);
    if (f->samples && f->sampleCount != count) {
        ctlMessage(MSG_WARNING, LV_NORMAL, "%s: *** different # of samples ?? (%d : %d)\n", p.name, f->sampleCount,
                   count);
        return;
    }
    if (!f->samples) {
        f->samples = poolArray<FontSampleHeader>(f, static_cast<size_t>(count));
        f->sampleCount = count;
    }
    for (int i = 0; i < count; i++) readName(c, f->samples[i].name);
}

void readSampleHeaders(Parse &p, ByteReader &c) {
    FontFile *f = p.f;
    if (f->version != 1) {
        int count = static_cast<int>(c.remaining() / kSampleRecord);
        FontSampleHeader *s = poolArray<FontSampleHeader>(f, static_cast<size_t>(count));
        for (int i = 0; i < count; i++) {
            FontSampleHeader &h = s[i];
            readName(c, h.name);
            uint8_t pitch = 0, correction = 0;
            c.u32le(&h.start);
            c.u32le(&h.end);
            c.u32le(&h.loopStart);
            c.u32le(&h.loopEnd);
            c.u32le(&h.rate);
            c.u8(&pitch);
            c.u8(&correction);
            c.u16le(&h.link);
            c.u16le(&h.type);
            h.originalPitch = pitch;
            h.pitchCorrection = static_cast<int8_t>(correction);
        }
        f->samples = s;
        f->sampleCount = count;
        return;
    }
    // Version 1 keeps the names in "snam"; the headers have positions only.
    // When the two counts differ the headers decide; names beyond them go.
    int count = static_cast<int>(c.remaining() / kSampleRecordV1);
    FontSampleHeader *s = poolArray<FontSampleHeader>(f, static_cast<size_t>(count));
    for (int i = 0; i < count && f->samples && i < f->sampleCount; i++) memcpy(s[i].name, f->samples[i].name, 21);
    // Samples that begin past the start of the data are taken for ROM
    // samples until the first one that begins at 0.
    bool allAfterStart = true;
    for (int i = 0; i < count; i++) {
        FontSampleHeader &h = s[i];
        c.u32le(&h.start);
        c.u32le(&h.end);
        c.u32le(&h.loopStart);
        c.u32le(&h.loopEnd);
        h.rate = 44100;
        h.originalPitch = 60;
        h.pitchCorrection = 0;
        h.link = 0;
        if (h.start == 0) allAfterStart = false;
        h.type = allAfterStart ? (FONT_SAMPLE_ROM | FONT_SAMPLE_MONO) : FONT_SAMPLE_MONO;
    }
    f->samples = s;
    f->sampleCount = count;
}

void readBags(Parse &p, ByteReader &c, BagTable *t) {
    int count = static_cast<int>(c.remaining() / kBagRecord);
    t->genIndex = poolArray<uint16_t>(p.f, static_cast<size_t>(count));
    for (int i = 0; i < count; i++) {
        c.u16le(&t->genIndex[i]);
        c.skip(2);  // modulator index: modulators are not used
    }
    t->count = count;
    t->read = true;
}

void readGenerators(Parse &p, ByteReader &c, GenTable *t) {
    int count = static_cast<int>(c.remaining() / kGenRecord);
    t->gens = poolArray<FontGenerator>(p.f, static_cast<size_t>(count));
    for (int i = 0; i < count; i++) {
        c.u16le(&t->gens[i].oper);
        c.i16le(&t->gens[i].amount);
    }
    t->count = count;
    t->read = true;
}

void readPresetHeaders(Parse &p, ByteReader &c) {
    FontFile *f = p.f;
    int count = static_cast<int>(c.remaining() / kPresetRecord);
    FontPresetHeader *h = poolArray<FontPresetHeader>(f, static_cast<size_t>(count));
    for (int i = 0; i < count; i++) {
        readName(c, h[i].name);
        c.u16le(&h[i].preset);
        c.u16le(&h[i].bank);
        c.u16le(&h[i].bagIndex);
        c.skip(12);  // library, genre, morphology
        ctlMessage(MSG_INFO, LV_DEBUG, "  Preset %d (%s) index=%d bank=%d preset=%d", i, h[i].name, h[i].bagIndex,
                   h[i].bank, h[i].preset + programBase());
    }
    f->presets = h;
    f->presetCount = count;
}

void readInstrumentHeaders(Parse &p, ByteReader &c) {
    FontFile *f = p.f;
    int count = static_cast<int>(c.remaining() / kInstrumentRecord);
    FontInstrumentHeader *h = poolArray<FontInstrumentHeader>(f, static_cast<size_t>(count));
    for (int i = 0; i < count; i++) {
        readName(c, h[i].name);
        c.u16le(&h[i].bagIndex);
        ctlMessage(MSG_INFO, LV_DEBUG, "  InstHdr %d (%s) bagNdx=%d", i, h[i].name, h[i].bagIndex);
    }
    f->instruments = h;
    f->instrumentCount = count;
}

void readPdtaChunk(Parse &p, const char *id, ByteReader &c) {
    if (strcmp(id, "phdr") == 0)
        readPresetHeaders(p, c);
    else if (strcmp(id, "inst") == 0)
        readInstrumentHeaders(p, c);
    else if (strcmp(id, "pbag") == 0)
        readBags(p, c, &p.pbag);
    else if (strcmp(id, "ibag") == 0)
        readBags(p, c, &p.ibag);
    else if (strcmp(id, "pgen") == 0)
        readGenerators(p, c, &p.pgen);
    else if (strcmp(id, "igen") == 0)
        readGenerators(p, c, &p.igen);
    else if (strcmp(id, "shdr") == 0)
        readSampleHeaders(p, c);
    // "pmod", "imod" and anything else: modulators are not used.
}

enum class ListKind { Info, SampleData, PresetData };

// Walks the sub-chunks of one list. False when a sub-chunk header cannot be
// read, which ends the parse.
bool readList(Parse &p, ListKind kind, uint64_t left) {
    ByteReader &r = *p.r;
    while (left >= kChunkHeader) {
        char id[5];
        uint32_t size = 0;
        if (!r.tag(id) || !r.u32le(&size)) return false;
        left -= kChunkHeader;
        // A sub-chunk cannot be larger than its list.
        size_t body = size < left ? size : static_cast<size_t>(left);
        left -= body;
        if (kind == ListKind::Info) ctlMessage(MSG_INFO, LV_DEBUG, " %c%c%c%c:", id[0], id[1], id[2], id[3]);

        if (kind == ListKind::SampleData && strcmp(id, "smpl") == 0) {
            long pos = streamPositionOf(r);
            size_t there = r.skipSeeking(body);
            if (there < size)
                ctlMessage(MSG_WARNING, LV_NORMAL, "%s: *** the sample data ends after %lu of %lu bytes", p.name,
                           static_cast<unsigned long>(there), static_cast<unsigned long>(size));
            p.f->sampleDataPos = static_cast<int32_t>(pos);
            p.f->sampleDataSize = static_cast<int32_t>(there > 0x7ffffffeu ? 0x7ffffffeu : there);
        } else if (kind == ListKind::SampleData && strcmp(id, "snam") != 0) {
            r.skipSeeking(body);
        } else if (kind == ListKind::PresetData && (strcmp(id, "pmod") == 0 || strcmp(id, "imod") == 0)) {
            r.skipSeeking(body);
        } else if (kind == ListKind::Info && strcmp(id, "ifil") != 0 && strcmp(id, "INAM") != 0 &&
                   !(ctl() && ctl()->verbosity >= LV_DEBUG)) {
            r.skipSeeking(body);
        } else {
            ByteReader c;
            bool whole = takeChunk(r, body, &c);
            if (kind == ListKind::Info)
                readInfoChunk(p, id, c);
            else if (kind == ListKind::SampleData)
                readSampleNames(p, c);
            else
                readPdtaChunk(p, id, c);
            if (!whole) return false;  // the file ended inside the chunk
        }
        size_t pad = skipOddChunkPad(r, size);
        left -= pad < left ? pad : left;
    }
    r.skipSeeking(static_cast<size_t>(left));
    return true;
}

template <typename Header>
void buildZones(Parse &p, Header *headers, int count, const BagTable &bags, const GenTable &gens) {
    for (int h = 0; h + 1 < count; h++) {
        int zoneCount = headers[h + 1].bagIndex - headers[h].bagIndex;
        if (zoneCount < 0) {
            ctlMessage(MSG_WARNING, LV_NORMAL, "%s: illegal layer numbers %d", p.name, zoneCount);
            continue;
        }
        int first = headers[h].bagIndex;
        // Every bag b of the header needs bag b + 1 for its generator count.
        if (zoneCount > 0 && first + zoneCount >= bags.count) {
            ctlMessage(MSG_WARNING, LV_NORMAL, "%s: *** %s %d (%s): bags %d..%d beyond the %d bags", p.name,
                       sizeof(Header) == sizeof(FontPresetHeader) ? "preset" : "instrument", h, headers[h].name,
                       first, first + zoneCount, bags.count);
            continue;
        }
        FontZone *zones = poolArray<FontZone>(p.f, static_cast<size_t>(zoneCount));
        int built = 0;
        for (int z = 0; z < zoneCount; z++) {
            int b = first + z;
            int genCount = bags.genIndex[b + 1] - bags.genIndex[b];
            if (genCount < 0) {
                ctlMessage(MSG_WARNING, LV_NORMAL, "%s: illegal list numbers %d", p.name, genCount);
                break;
            }
            if (bags.genIndex[b + 1] > gens.count) {
                ctlMessage(MSG_WARNING, LV_NORMAL, "%s: *** generators %d..%d beyond the %d generators", p.name,
                           bags.genIndex[b], bags.genIndex[b + 1], gens.count);
                break;
            }
            zones[built].count = genCount;
            zones[built].gens = gens.gens + bags.genIndex[b];
            built++;
        }
        headers[h].zones = zones;
        headers[h].zoneCount = built;
    }
}

int parseWith(ByteReader &r, const char *name, FontFile *f) {
    *f = FontFile{};
    initBlockPool(&f->pool);
    f->sampleDataPos = -1;
    Parse p{f, name, &r, {}, {}, {}, {}};

    char id[5];
    uint32_t size = 0;
    if (!r.tag(id) || strcmp(id, "RIFF") != 0 || !r.u32le(&size)) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "%s: *** not a RIFF file", name);
        return -1;
    }
    if (!r.tag(id) || strcmp(id, "sfbk") != 0) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "%s: *** not a SoundFont file", name);
        return -1;
    }

    // The walk goes on to the end of the file rather than to the end of the
    // RIFF chunk: writers that get the RIFF size wrong are common.
    for (;;) {
        if (!r.tag(id) || !r.u32le(&size)) break;
        if (strcmp(id, "LIST") != 0) {
            ctlMessage(MSG_WARNING, LV_NORMAL, "%s: *** illegal id in level 0: %4.4s %4d", name, id,
                       static_cast<int>(size));
            r.skipSeeking(size);
            skipOddChunkPad(r, size);
            continue;
        }
        long listPos = streamPositionOf(r) - static_cast<long>(kChunkHeader);
        char type[5];
        if (!r.tag(type)) break;
        ctlMessage(MSG_INFO, LV_DEBUG, "%c%c%c%c:", type[0], type[1], type[2], type[3]);
        uint64_t body = size >= 4 ? size - 4 : 0;
        bool more;
        if (strcmp(type, "INFO") == 0) {
            f->infoPos = static_cast<int32_t>(listPos);
            f->infoSize = static_cast<int32_t>(size);
            more = readList(p, ListKind::Info, body);
        } else if (strcmp(type, "sdta") == 0) {
            more = readList(p, ListKind::SampleData, body);
        } else if (strcmp(type, "pdta") == 0) {
            more = readList(p, ListKind::PresetData, body);
        } else {
            ctlMessage(MSG_WARNING, LV_NORMAL, "%s: *** illegal id in level 1: %4.4s", name, type);
            r.skipSeeking(static_cast<size_t>(body));
            more = true;
        }
        if (!more) break;
        skipOddChunkPad(r, size);
    }

    if (!(p.pbag.read && p.pgen.read && p.ibag.read && p.igen.read)) {
        ctlMessage(MSG_WARNING, LV_NORMAL, "%s: *** illegal bags / gens", name);
        return 0;
    }
    buildZones(p, f->presets, f->presetCount, p.pbag, p.pgen);
    buildZones(p, f->instruments, f->instrumentCount, p.ibag, p.igen);
    return 0;
}

}  // namespace

int parseFont(UrlStream *s, const char *name, FontFile *out) {
    ByteReader r(s, kFontStreamCap);
    return parseWith(r, name, out);
}

int parseFontBytes(const uint8_t *data, size_t size, const char *name, FontFile *out) {
    ByteReader r(data, size);
    return parseWith(r, name, out);
}

void freeFont(FontFile *f) {
    reuseBlockPool(&f->pool);
    *f = FontFile{};
}

void adjustVersion1Loops(FontFile *f) {
    if (f->version != 1) return;
    for (int i = 0; i < f->sampleCount; i++) {
        f->samples[i].loopStart += 1;
        f->samples[i].loopEnd += 2;
    }
}
