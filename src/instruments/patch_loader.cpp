// GUS patch loader: header checks, one Sample per wave of the layer, envelope
// and LFO steps for the running output rate, and the slot overrides.
#include "instruments/patch_loader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "stream/file_search.h"
#include "common/int_convert.h"
#include "core/control.h"
#include "core/settings.h"
#include "common/byte_reader.h"
#include "instruments/loading.h"
#include "instruments/instrument_state.h"
#include "instruments/patch_cache.h"
#include "instruments/sample_prep.h"
#include "output/output.h"


namespace {
// Turns a patch file into an Instrument that the patch cache owns. loadPatchInstrument settles the
// effective override values, looks them up with the name in the cache, and after a miss reads the
// file into memory and passes it to parsePatchInstrument. The parser checks the header, then walks
// the waves in file order; each wave header is followed at once by its data, so one reader runs
// through both. For each wave the mode flags are settled first, since the data step depends on
// them. A failure in one wave drops the whole instrument, and nothing is cached.
constexpr size_t kHeaderSize = 239;
constexpr size_t kWaveHeaderSize = 96;
// Both signatures hold a zero byte after their first 11 characters, so they are compared by memcmp
// over 22 bytes; a string compare would stop at 11.
constexpr size_t kMagicSize = 22;
const char kMagic110[kMagicSize + 1] = "GF1PATCH110\0ID#000002";
const char kMagic100[kMagicSize + 1] = "GF1PATCH100\0ID#000002";
// Files from some editors carry a 128-byte block before the header; its
// first byte is 0 where a real header starts with 'G'.
constexpr size_t kPrefixBlockSize = 128;

constexpr const char *kPatchExtensions[] = {".pat"};

int32_t clampToInt32(long long v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

int32_t releaseRate(int32_t level, double ms, const PatchLoadParams &p) {
    return envelopeRateOver(level, ms, p.outputRate, p.controlRatio, p.fastDecay);
}

// Balance 0..15 to pan 0..127: 0 -> 1, 7 and 8 -> 64, 15 -> 127. The format
// defines nothing above 15; such bytes count as 15.
int8_t panFromBalance(uint8_t b) {
    int v = b > 15 ? 15 : b;
    // Each half divides exactly, 9 pan steps per unit of balance: 3 gives (189 - 441) / 7 + 64 =
    // 28, and 12 gives (756 - 504) / 7 + 64 = 100.
    int pan = v <= 7 ? (63 * v - 441) / 7 + 64 : (63 * v - 504) / 7 + 64;
    return static_cast<int8_t>(pan);
}

struct WaveHeader {
    uint8_t fractions;
    uint32_t length, loopStart, loopEnd;
    uint16_t rate;
    int32_t low, high, root;
    uint8_t balance;
    uint8_t envRate[6], envOffset[6];
    uint8_t tremSweep, tremRate, tremDepth;
    uint8_t vibSweep, vibRate, vibDepth;
    uint8_t mode;
};

// Takes the full 96 bytes from `r` first, which leaves `r` at the wave's data however much of the
// header is parsed. The chained reads must follow the order of the fields in the file; they use 56
// bytes and leave the last 40 alone.
bool readWaveHeader(ByteReader &r, WaveHeader *h) {
    ByteReader w;
    if (!r.sub(kWaveHeaderSize, &w)) return false;
    uint16_t tune;
    // Every read below stays inside the 96 bytes just taken.
    return w.skip(7) && w.u8(&h->fractions) && w.u32le(&h->length) && w.u32le(&h->loopStart) && w.u32le(&h->loopEnd) &&
           w.u16le(&h->rate) && w.i32le(&h->low) && w.i32le(&h->high) && w.i32le(&h->root) && w.u16le(&tune) &&
           w.u8(&h->balance) && w.read(h->envRate, 6) && w.read(h->envOffset, 6) && w.u8(&h->tremSweep) &&
           w.u8(&h->tremRate) && w.u8(&h->tremDepth) && w.u8(&h->vibSweep) && w.u8(&h->vibRate) &&
           w.u8(&h->vibDepth) && w.u8(&h->mode);
}

// Settles the mode flags before any wave data is read. A strip value of 1 removes the feature, an
// envStrip of -1 lets the wave's own flags and envelope decide, and 0 leaves the envelope flag as
// the file has it. The loop part comes first, so with envStrip at -1 a stripped loop also costs
// the wave its envelope.
void applyLoopAndEnvelopeRules(Sample *sp, const WaveHeader &h, const PatchLoadParams &p) {
    uint8_t &m = sp->modeFlags;
    // A loop implies sustain, so the "No sustain" case below is left to waves flagged
    // bidirectional or backward without the loop flag.
    if (m & SMODE_LOOP) m |= SMODE_HOLD;
    if (p.loopStrip == 1 && (m & (SMODE_LOOP | SMODE_BIDIR | SMODE_BACKWARD | SMODE_HOLD))) {
        m &= static_cast<uint8_t>(~(SMODE_LOOP | SMODE_BIDIR | SMODE_BACKWARD | SMODE_HOLD));
        ctlMessage(MSG_INFO, LV_DEBUG, " - Removing loop and/or sustain");
    }
    if (p.envStrip == 1) {
        if (m & SMODE_ENVELOPE) ctlMessage(MSG_INFO, LV_DEBUG, " - Removing envelope");
        m &= static_cast<uint8_t>(~SMODE_ENVELOPE);
    } else if (p.envStrip == -1) {
        bool allRatesMax = true;
        for (int k = 0; k < 6; k++) allRatesMax = allRatesMax && h.envRate[k] == 0x3F;
        if (!(m & (SMODE_LOOP | SMODE_BIDIR | SMODE_BACKWARD))) {
            m &= static_cast<uint8_t>(~(SMODE_HOLD | SMODE_ENVELOPE));
            ctlMessage(MSG_INFO, LV_DEBUG, " - No loop, removing sustain and envelope");
        } else if (allRatesMax || h.envOffset[5] >= 100) {
            m &= static_cast<uint8_t>(~SMODE_ENVELOPE);
            ctlMessage(MSG_INFO, LV_DEBUG, " - Weirdness, removing envelope");
        } else if (!(m & SMODE_HOLD)) {
            m &= static_cast<uint8_t>(~SMODE_ENVELOPE);
            ctlMessage(MSG_INFO, LV_DEBUG, " - No sustain, removing envelope");
        }
    }
}

void computeEnvelope(Sample *sp, const WaveHeader &h, const PatchLoadParams &p) {
    for (int k = 0; k < 6; k++) {
        int r = h.envRate[k];
        // The low six bits are the rate and the top two pick its scale, each step up dividing by
        // 8: 0x3F gives 63 << 9 = 32256, 0x7F gives 63 << 6 = 4032.
        long long v = static_cast<long long>((r & 0x3F) << (3 * (3 - ((r >> 6) & 3))));
        v = v * 44100 / p.outputRate;
        // With a ratio of 44 at 44100 Hz, 4032 becomes (4032 * 44) << 9 = 90832896. The work is
        // done in 64 bits because 32256 with a ratio of 255 reaches 4211343360, which clampToInt32
        // cuts to INT32_MAX.
        v = (v * p.controlRatio) << (p.fastDecay ? 10 : 9);
        sp->envRate[k] = clampToInt32(v);
        sp->envLevel[k] = static_cast<int32_t>(h.envOffset[k]) << 22;
    }
    // The override replaces the last three stages. Stage 3 heads for level 5 at the speed that
    // would cross 255 levels in the given milliseconds; the last two head for level 4 at 200
    // levels per control step.
    if (p.releaseOverride) {
        sp->envLevel[3] = 5 << 22;
        sp->envRate[3] = releaseRate(255, p.releaseOverride, p);
        sp->envLevel[4] = sp->envLevel[5] = 4 << 22;
        sp->envRate[4] = sp->envRate[5] = 200 << 22;
    }
}

void computeModulation(Sample *sp, const WaveHeader &h, const PatchLoadParams &p) {
    if (h.tremRate && h.tremDepth) {
        long long ratio = p.controlRatio, rate = p.outputRate;
        sp->tremSweepStep = h.tremSweep ? clampToInt32(ratio * 38 * 65536 / (rate * h.tremSweep)) : 0;
        sp->tremPhaseStep = clampToInt32(ratio * 1024 * h.tremRate * 32 / (rate * 38));
        sp->tremDepth = h.tremDepth;
        ctlMessage(MSG_INFO, LV_DEBUG, " * tremolo: sweep %d, phase %d, depth %d", sp->tremSweepStep,
                   sp->tremPhaseStep, sp->tremDepth);
    } else {
        sp->tremSweepStep = sp->tremPhaseStep = 0;
        sp->tremDepth = 0;
        ctlMessage(MSG_INFO, LV_DEBUG, " * no tremolo");
    }
    if (h.vibRate && h.vibDepth) {
        // At 44100 Hz a vibRate of 38 gives 44100 * 38 / (64 * 38) = 689 samples per step. A very
        // low output rate could round this to 0, so it is held at 1 or more.
        long long steps = static_cast<long long>(p.outputRate) * 38 / (64LL * h.vibRate);
        if (steps < 1) steps = 1;
        sp->vibStepSamples = clampToInt32(steps);
        sp->vibSweepStep =
            h.vibSweep ? truncToInt32(65536.0 * 38 * sp->vibStepSamples /
                                      (static_cast<double>(p.outputRate) * h.vibSweep))
                       : 0;
        sp->vibDepth = h.vibDepth;
        ctlMessage(MSG_INFO, LV_DEBUG, " * vibrato: sweep %d, ctl %d, depth %d", sp->vibSweepStep,
                   sp->vibStepSamples, sp->vibDepth);
    } else {
        sp->vibSweepStep = sp->vibStepSamples = 0;
        sp->vibDepth = 0;
        ctlMessage(MSG_INFO, LV_DEBUG, " * no vibrato");
    }
}

// Visits only the first `loaded` waves. The wave that failed needs no visit, because loadWaveData
// returns false only before it has allocated pcm.
void freePartial(Instrument *ip, int loaded) {
    for (int j = 0; j < loaded; j++)
        if (ip->samples[j].ownsPcm) free(ip->samples[j].pcm);
    free(ip->samples);
    free(ip);
}

Instrument *failWave(Instrument *ip, int loaded, int wave) {
    ctlMessage(MSG_ERROR, LV_NORMAL, "Error reading sample %d", wave);
    freePartial(ip, loaded);
    return nullptr;
}

// Positions of one wave in 16-bit bytes (the format's own unit once 8-bit
// data has been widened); 64-bit so no file value can overflow them.
struct WaveGeometry {
    long long length, loopStart, loopEnd;
};

// Reads, converts and places one wave's data; false after the messages of a
// short read.
bool loadWaveData(ByteReader &r, const WaveHeader &h, Sample *sp, const char *fileName, int wave,
                  const PatchLoadParams &p) {
    if (h.length > r.remaining()) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "Too small this patch length: %d < %d", static_cast<int>(r.remaining()),
                   static_cast<int>(h.length));
        return false;
    }
    // The full stored length is consumed even if the wave is shortened below, so the reader ends
    // up at the next wave header.
    const uint8_t *stored = r.take(h.length);

    bool wide = (sp->modeFlags & SMODE_WIDE) != 0;
    WaveGeometry g;
    // 8-bit data doubles in size when widened, and its loop points double with it: 1000 stored
    // bytes become a length of 2000, which is 1000 frames.
    long long scale = wide ? 1 : 2;
    g.length = h.length * scale;
    g.loopStart = h.loopStart * scale;
    g.loopEnd = h.loopEnd * scale;
    long long frames = g.length / 2;
    // A length of 0, or a single byte of 16-bit data, makes no whole frame. Stopping here
    // guarantees n >= 1, which the copy of pcm[n - 1] further down relies on.
    if (frames < 1) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "%s: sample %d holds no data", fileName, wave);
        return false;
    }
    if (frames > kMaxSampleFrames) {
        ctlMessage(MSG_WARNING, LV_VERBOSE, "%s: sample %d shortened to %d samples", fileName, wave,
                   kMaxSampleFrames);
        frames = kMaxSampleFrames;
        g.length = frames * 2;
    }
    int32_t n = static_cast<int32_t>(frames);
    int16_t *pcm = static_cast<int16_t *>(safe_malloc((static_cast<size_t>(n) + 1) * sizeof(int16_t)));
    widenPatchData(stored, pcm, n, wide);
    if (sp->modeFlags & SMODE_UNSIGNED) flipSignBits(pcm, n);

    if (sp->modeFlags & SMODE_BACKWARD) {
        ctlMessage(MSG_WARNING, LV_NORMAL, "Reverse loop in %s", fileName);
        reverseFrames(pcm, n);
        // Mirrors the loop along with the data: in a length of 2000, 200..1500 becomes 500..1800.
        // The new start is held aside because the old one is still needed for the new end.
        long long start = g.length - g.loopEnd;
        g.loopEnd = g.length - g.loopStart;
        g.loopStart = start;
        sp->modeFlags = static_cast<uint8_t>((sp->modeFlags & ~SMODE_BACKWARD) | SMODE_LOOP);
    }
    if (p.antialiasing) antialiasSample(pcm, n, sp->recordedRate, p.outputRate);

    // An override is a percentage, 150 giving 1.5. Without one the gain lifts the loudest frame to
    // full scale, so a peak of 16384 gives 2.0; the peak is taken after the filter, which may have
    // changed it.
    if (p.amp != -1) {
        sp->gain = p.amp / 100.0;
    } else {
        int32_t peak = peakMagnitude(pcm, n);
        sp->gain = peak ? 32768.0 / peak : 1.0;  // silence: any gain leaves it silent
        ctlMessage(MSG_INFO, LV_DEBUG, " * volume comp: %f", sp->gain);
    }

    pcm[n] = pcm[n - 1];
    sp->pcm = pcm;
    sp->ownsPcm = 1;
    sp->dataEnd = n << 12;

    // A loop outside the data (or an empty one) cannot be played: the wave
    // plays once through instead, and its points are kept inside the data.
    long long ls = g.loopStart / 2, le = g.loopEnd / 2;
    if (!(ls >= 0 && ls < le && le <= n)) {
        if (sp->modeFlags & (SMODE_LOOP | SMODE_BIDIR))
            ctlMessage(MSG_WARNING, LV_VERBOSE, "%s: sample %d: loop %lld..%lld outside the data, not looped",
                       fileName, wave, ls, le);
        sp->modeFlags &= static_cast<uint8_t>(~(SMODE_LOOP | SMODE_BIDIR));
        le = le < 0 ? 0 : (le > n ? n : le);
        ls = ls < 0 ? 0 : (ls > le ? le : ls);
    }
    // Whatever the file said, 0 <= loopBegin <= loopEnd <= dataEnd from here on.
    sp->loopBegin = static_cast<int32_t>(ls << 12) | ((h.fractions & 0x0F) << 8);
    // Each half of the fractions byte counts sixteenths of a frame, the low half for the start and
    // the high half for the end: 8 << 8 is 2048, half of the 4096 that make one frame.
    sp->loopEnd = static_cast<int32_t>(le << 12) | (((h.fractions >> 4) & 0x0F) << 8);
    // The fraction can push a loop end that sits on the last position past it, so both points are
    // limited again, the end before the start.
    if (sp->loopEnd > sp->dataEnd) sp->loopEnd = sp->dataEnd;
    if (sp->loopBegin > sp->loopEnd) sp->loopBegin = sp->loopEnd;

    if (sp->fixedNote && !(sp->modeFlags & SMODE_LOOP) && instrumentState().patchPreResampleHook)
        instrumentState().patchPreResampleHook(sp);

    if (p.tailStrip == 1) {
        ctlMessage(MSG_INFO, LV_DEBUG, " - Stripping tail");
        // Only the end mark moves; pcm keeps its size. A loop end of 0 would leave an empty wave,
        // so that case is skipped.
        if (sp->loopEnd > 0 && sp->loopEnd <= sp->dataEnd) sp->dataEnd = sp->loopEnd;
    }
    return true;
}
}  // namespace

// The factor 4194304 is 1 << 22, the scale of envLevel. Level 255 over 1000 ms at 44100 Hz with a
// ratio of 44 gives 1067122, or 2134244 with fast decay. The floor of 6 ms also keeps a zero time
// out of the divisor.
int32_t envelopeRateOver(int32_t level, double ms, int32_t outputRate, int32_t controlRatio, bool fastDecay) {
    if (ms < 6.0) ms = 6.0;
    double rate = 1000.0 * (static_cast<double>(level) * 4194304.0 / outputRate * controlRatio) / ms;
    if (fastDecay) rate *= 2.0;
    return truncToInt32(rate);
}

int32_t loaderOutputRate() {
    if (play_mode() && play_mode()->rate > 0) return play_mode()->rate;
    if (playerSettings().outputRate > 0) return playerSettings().outputRate;
    return 44100;
}

// An unset ratio becomes about one control step per millisecond: 44100 Hz gives 44, 8000 Hz gives
// 8. A rate below 1000 Hz would give 0 and is raised to 1.
int32_t loaderControlRatio() {
    int32_t ratio = playerSettings().controlRatio;
    if (ratio <= 0) ratio = loaderOutputRate() / 1000;
    if (ratio < 1) ratio = 1;
    if (ratio > 255) ratio = 255;
    return ratio;
}

PatchLoadParams patchLoadParams(const ToneBankEntry *slot, bool isDrum, int slotIndex) {
    PatchLoadParams p;
    p.outputRate = loaderOutputRate();
    p.controlRatio = loaderControlRatio();
    p.fastDecay = playerSettings().fastDecay;
    p.antialiasing = playerSettings().antialiasing;
    p.releaseOverride = playerSettings().releaseOverride;
    // With no slot the strip values are 0 and not -1, so the automatic envelope rules in
    // applyLoopAndEnvelopeRules stay off.
    if (!slot) {
        p.pan = p.amp = p.note = -1;
        p.loopStrip = p.envStrip = p.tailStrip = 0;
        return p;
    }
    p.pan = slot->panOverride;
    p.amp = slot->ampOverride;
    // An explicit slot value wins; otherwise drums get their own defaults. Drum slot 38 with
    // nothing set gets note 38 with loop and envelope stripped, while a melodic slot keeps -1 in
    // all three.
    p.note = slot->noteOverride != -1 ? slot->noteOverride : (isDrum ? slotIndex : -1);
    p.loopStrip = slot->loopStrip != -1 ? slot->loopStrip : (isDrum ? 1 : -1);
    p.envStrip = slot->envStrip != -1 ? slot->envStrip : (isDrum ? 1 : -1);
    p.tailStrip = slot->tailStrip;
    return p;
}

Instrument *parsePatchInstrument(const uint8_t *bytes, size_t size, const char *fileName,
                                 const PatchLoadParams &p) {
    ByteReader r(bytes, size);
    uint8_t header[kHeaderSize];
    bool ok = r.u8(&header[0]);
    // A leading 0 means the prefix block: its other 127 bytes are skipped, and the byte after them
    // becomes header[0] before the remaining 238 are read.
    if (ok && header[0] == 0) ok = r.skipExactly(kPrefixBlockSize - 1) && r.u8(&header[0]);
    ok = ok && r.read(header + 1, kHeaderSize - 1);
    if (!ok || (memcmp(header, kMagic110, kMagicSize) != 0 && memcmp(header, kMagic100, kMagicSize) != 0)) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "%s: not an instrument", fileName);
        return nullptr;
    }
    if (header[82] != 0 && header[82] != 1) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "Can't handle patches with %d instruments", header[82]);
        return nullptr;
    }
    if (header[151] != 0 && header[151] != 1) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "Can't handle instruments with %d layers", header[151]);
        return nullptr;
    }
    int waves = header[198];
    if (waves == 0) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "%s: the instrument has no samples", fileName);
        return nullptr;
    }
    if (p.outputRate <= 0 || p.controlRatio <= 0) return nullptr;

    Instrument *ip = static_cast<Instrument *>(safe_malloc(sizeof(Instrument)));
    ip->kind = INSTR_PATCH;
    ip->sampleCount = waves;
    // Set before the next allocation, because the catch block hands `ip` to freeInstrument even
    // when that allocation is the one that failed.
    ip->samples = nullptr;
    ip->title = nullptr;
    try {
        ip->samples = static_cast<Sample *>(safe_malloc(sizeof(Sample) * waves));
        memset(ip->samples, 0, sizeof(Sample) * waves);
        for (int i = 0; i < waves; i++) {
            Sample *sp = &ip->samples[i];
            sp->velLow = 0;
            sp->velHigh = 127;
            WaveHeader h;
            if (!readWaveHeader(r, &h)) return failWave(ip, i, i);
            ctlMessage(MSG_INFO, LV_DEBUG, "Rate/Low/Hi/Root = %d/%d/%d/%d", h.rate, h.low, h.high, h.root);
            if (h.rate == 0 || h.root <= 0) {
                ctlMessage(MSG_ERROR, LV_NORMAL, "%s: sample %d has a rate of %d Hz and a root frequency of %d",
                           fileName, i, h.rate, h.root);
                return failWave(ip, i, i);
            }
            sp->recordedRate = h.rate;
            sp->freqLow = h.low;
            sp->freqHigh = h.high;
            sp->freqRoot = h.root;
            sp->pan = p.pan != -1 ? static_cast<int8_t>(p.pan & 0x7F) : panFromBalance(h.balance);
            computeModulation(sp, h, p);
            // From here the order counts: the rules edit modeFlags, and loadWaveData reads the
            // edited flags along with fixedNote and recordedRate.
            sp->modeFlags = h.mode;
            ctlMessage(MSG_INFO, LV_DEBUG, " * mode: 0x%02x", h.mode);
            int note = p.note < 0 ? 0 : (p.note > 127 ? 127 : p.note);
            sp->fixedNote = static_cast<int8_t>(note);
            applyLoopAndEnvelopeRules(sp, h, p);
            computeEnvelope(sp, h, p);
            if (!loadWaveData(r, h, sp, fileName, i, p)) return failWave(ip, i, i);
        }
    } catch (...) {
        // An allocation failure ends the run: the waves loaded so far go.
        freeInstrument(ip);
        throw;
    }
    return ip;
}

namespace {
// Reads the whole stream, up to the cap, into one buffer; `*size` gets the count.
uint8_t *readWholeFile(OpenedFile *f, size_t *size) {
    size_t cap = 1 << 16, used = 0;
    HeldBlock<uint8_t> buf(static_cast<uint8_t *>(safe_large_malloc(cap)));
    for (;;) {
        // The buffer doubles from 64 KiB up to the cap. The old block stays held while the new one
        // is allocated, so an exception there releases it.
        if (used == cap) {
            if (cap >= kMaxPatchFileBytes) break;
            size_t bigger = cap * 2 > kMaxPatchFileBytes ? kMaxPatchFileBytes : cap * 2;
            uint8_t *grown = static_cast<uint8_t *>(safe_large_malloc(bigger));
            memcpy(grown, buf.get(), used);
            buf.reset(grown);
            cap = bigger;
        }
        long got = fileRead(buf.get() + used, 1, static_cast<long>(cap - used), f);
        if (got <= 0) break;
        used += static_cast<size_t>(got);
    }
    *size = used;
    return buf.release();
}

bool endsWith(const char *s, const char *tail) {
    size_t n = strlen(s), m = strlen(tail);
    return n >= m && strcmp(s + n - m, tail) == 0;
}

OpenedFile *openPatchFile(const char *fileName) {
    OpenedFile *f = openFile(fileName, 1, 1);
    if (f) return f;
    for (const char *ext : kPatchExtensions) {
        // Leaves out a name that already ends in the extension, and one that would not fit the
        // buffer: 1023 characters plus the terminator is the limit.
        if (strlen(fileName) + strlen(ext) >= 1024 || endsWith(fileName, ext)) continue;
        char name[1024];
        snprintf(name, sizeof name, "%s%s", fileName, ext);
        f = openFile(name, 1, 1);
        if (f) return f;
    }
    return nullptr;
}
}  // namespace

// The returned instrument belongs to the cache, so callers must not free it. A failed load is not
// remembered, and the next request for that name searches again.
Instrument *loadPatchInstrument(const char *fileName, const ToneBankEntry *slot, bool isDrum, int slotIndex,
                                const char *prefix) {
    if (!fileName || !*fileName) return nullptr;
    if (prefix)
        ctlMessage(MSG_INFO, LV_NOISY, "%s: %s", prefix, fileName);
    else
        ctlMessage(MSG_INFO, LV_NOISY, "Loading instrument %s", fileName);

    PatchLoadParams p = patchLoadParams(slot, isDrum, slotIndex);
    // The key holds effective values, not the slot's raw ones: drum slot 38 without a note and a
    // slot that asks for note 38 share an instrument if the rest agrees.
    PatchOverrides key{p.pan, p.amp, p.note, p.loopStrip, p.envStrip, p.tailStrip};
    if (PatchCacheNode *cached = patchCacheFind(fileName, key)) {
        ctlMessage(MSG_INFO, LV_DEBUG, " * Cached");
        return cached->instrument;
    }

    ScopedFile f(openPatchFile(fileName));
    if (!f.get()) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "Instrument `%s' can't be found.", fileName);
        return nullptr;
    }
    size_t size = 0;
    HeldBlock<uint8_t> bytes(readWholeFile(f.get(), &size));
    f.close();
    Instrument *ip = parsePatchInstrument(bytes.get(), size, fileName, p);
    bytes.reset();
    if (!ip) return nullptr;
    try {
        patchCacheStore(fileName, key, ip);
    } catch (...) {
        freeInstrument(ip);  // the run ends before the cache could own it
        throw;
    }
    return ip;
}
