// Tiny SoundFont banks written byte by byte for tests: samples, instruments
// and presets with their zones, in the SoundFont 2 or version-1 layout, with
// knobs that break the bank on purpose (chunks replaced, left out, sizes that
// lie, extra chunks).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sftest {

using Bytes = std::vector<uint8_t>;

// Plain structs describe a bank, and Writer turns that description into one RIFF byte block.
// Generators sit in zones, zones in instruments and presets, and these refer to each other and to
// samples by position in the Bank's vectors. Writer first lays out the sample data and remembers
// where each sample starts, then writes the headers that use those starts. Records store only the
// index of their first zone or generator; the next record's index marks the end, which is why
// closing records follow the real ones. Sub-chunks pass through Writer::add, where the deliberate
// damage is applied.
struct Gen {
    uint16_t op;
    int16_t amount;
};
inline Gen gen(int op, int amount) { return Gen{static_cast<uint16_t>(op), static_cast<int16_t>(amount)}; }
// Packs both limits into one amount, low limit in the low byte: keys 35 to 81 give 0x5123. Both
// must lie in 0..255, or lo spills into the high byte.
inline Gen range(int op, int lo, int hi) { return gen(op, static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)))); }

// Generators are written in the order given, with no sorting. The format wants key and velocity
// ranges first and the instrument or sample reference last, so the test must list them that way.
struct Zone {
    std::vector<Gen> gens;
};

struct InstDef {
    std::string name;
    std::vector<Zone> zones;
};

struct PresetDef {
    std::string name;
    uint16_t preset = 0;
    uint16_t bank = 0;
    std::vector<Zone> zones;
};

struct SampleDef {
    std::string name;
    std::vector<int16_t> data;
    uint32_t loopStart = 0, loopEnd = 0;  // relative to the sample's first point
    uint32_t rate = 44100;
    uint8_t pitch = 60;
    int8_t correction = 0;
    uint16_t link = 0;
    // 1 marks a mono sample; stereo halves use 4 for left and 2 for right, with link naming the
    // partner's index.
    uint16_t type = 1;
    // An Ogg Vorbis stream: the sample is stored compressed, as SoundFont 3
    // banks store it (start and end are byte positions of the stream, the
    // loop points count decoded frames from the sample's first one, and no
    // guard points follow). `data` is then only what the test compares with.
    Bytes stream = {};
};

struct Bank {
    uint16_t version = 2, minor = 1;
    std::string name = "Test Bank";
    std::vector<std::pair<std::string, std::string>> info;  // extra INFO texts
    std::vector<SampleDef> samples;
    std::vector<InstDef> instruments;
    std::vector<PresetDef> presets;
    bool modulators = true;
    bool sampleNames = false;  // version 1: an "snam" chunk in "sdta"
    std::vector<std::string> omit;                  // sub-chunks left out
    std::map<std::string, Bytes> replace;           // sub-chunk payloads used as given
    std::map<std::string, uint32_t> claimedSize;    // sub-chunk sizes written instead of the real ones
    // Copied in as it stands, so it must bring its own tag, size and padding, for example by
    // coming from chunk().
    Bytes level0;                                   // a whole chunk put between the INFO and sdta lists
};

// Low byte first, as RIFF requires: 0x1234 is written as 34 12. Bits above the sixteenth are
// dropped.
inline void put16(Bytes &b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put32(Bytes &b, uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void putTag(Bytes &b, const std::string &tag) {
    for (size_t i = 0; i < 4; i++) b.push_back(i < tag.size() ? static_cast<uint8_t>(tag[i]) : ' ');
}
// The field is 20 bytes wide whatever the name's length. Shorter names are filled with zeros; one
// of 20 characters or more is cut and has no closing zero.
inline void putName(Bytes &b, const std::string &name) {
    for (size_t i = 0; i < 20; i++) b.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
}

// The size field leaves out the padding byte: a 5-byte payload is stored with size 5 but takes 14
// bytes in all. The default of claimed means "use the real size", so 0xFFFFFFFF itself cannot be
// claimed as a false one.
inline Bytes chunk(const std::string &tag, const Bytes &payload, uint32_t claimed = 0xFFFFFFFFu) {
    Bytes b;
    putTag(b, tag);
    put32(b, claimed != 0xFFFFFFFFu ? claimed : static_cast<uint32_t>(payload.size()));
    b.insert(b.end(), payload.begin(), payload.end());
    if (payload.size() & 1) b.push_back(0);
    return b;
}

inline Bytes list(const std::string &type, const std::vector<Bytes> &chunks) {
    Bytes body;
    // The list type is part of the payload, so it adds 4 to the size of the LIST chunk.
    putTag(body, type);
    for (const Bytes &c : chunks) body.insert(body.end(), c.begin(), c.end());
    return chunk("LIST", body);
}

class Writer {
public:
    explicit Writer(const Bank &bank) : bank_(bank) {}

    Bytes build() {
        Bytes info;
        std::vector<Bytes> infoChunks;
        Bytes ifil;
        put16(ifil, bank_.version);
        put16(ifil, bank_.minor);
        add(infoChunks, "ifil", ifil);
        Bytes inam(bank_.name.begin(), bank_.name.end());
        inam.push_back(0);
        // The closing zero may make the length odd; a second zero keeps the stated size even.
        // "Test Bank" has 9 characters and needs just one.
        if (inam.size() & 1) inam.push_back(0);
        add(infoChunks, "INAM", inam);
        for (const auto &t : bank_.info) add(infoChunks, t.first, Bytes(t.second.begin(), t.second.end()));

        // Units differ by kind: byte offsets for compressed samples, 16-bit points for the others.
        // The header loop below relies on the same distinction.
        std::vector<uint32_t> starts;
        Bytes smpl;
        for (const SampleDef &s : bank_.samples) {
            if (!s.stream.empty()) {
                starts.push_back(static_cast<uint32_t>(smpl.size()));
                smpl.insert(smpl.end(), s.stream.begin(), s.stream.end());
                // Points of uncompressed samples after it stay whole.
                if (smpl.size() & 1) smpl.push_back(0);
                continue;
            }
            // With a first sample of 1000 points and its 46 guard points, the second one starts at
            // 1046.
            starts.push_back(static_cast<uint32_t>(smpl.size() / 2));
            for (int16_t v : s.data) put16(smpl, static_cast<uint16_t>(v));
            for (int i = 0; i < 46; i++) put16(smpl, 0);  // the format's guard points
        }
        std::vector<Bytes> sdta;
        if (bank_.sampleNames) {
            Bytes snam;
            for (const SampleDef &s : bank_.samples) putName(snam, s.name);
            add(sdta, "snam", snam);
        }
        add(sdta, "smpl", smpl);

        std::vector<Bytes> pdta;
        // The ten zero bytes in mods are a single closing modulator record, shared by "pmod" and
        // "imod", since zones here never have modulators.
        Bytes phdr, pbag, pgen, inst, ibag, igen, shdr, mods(10, 0);
        int bagCount = 0, genCount = 0;
        for (const PresetDef &p : bank_.presets) {
            putName(phdr, p.name);
            put16(phdr, p.preset);
            put16(phdr, p.bank);
            put16(phdr, static_cast<uint32_t>(bagCount));
            put32(phdr, 0);
            put32(phdr, 0);
            put32(phdr, 0);
            zones(p.zones, pbag, pgen, bagCount, genCount);
        }
        // The closing record's bag index ends the last preset's zones. It has the same 38 bytes as
        // a real record: 20 for the name, three 16-bit fields and 12 zeros.
        putName(phdr, "EOP");
        put16(phdr, 0);
        put16(phdr, 0);
        put16(phdr, static_cast<uint32_t>(bagCount));
        for (int i = 0; i < 12; i++) phdr.push_back(0);
        // One more bag ends the last zone's generator range, followed by an empty generator
        // record.
        put16(pbag, static_cast<uint32_t>(genCount));
        put16(pbag, 0);
        put32(pgen, 0);

        // Instrument zones index their own "ibag" and "igen" chunks, so counting starts again from
        // zero.
        bagCount = genCount = 0;
        for (const InstDef &i : bank_.instruments) {
            putName(inst, i.name);
            put16(inst, static_cast<uint32_t>(bagCount));
            zones(i.zones, ibag, igen, bagCount, genCount);
        }
        putName(inst, "EOI");
        put16(inst, static_cast<uint32_t>(bagCount));
        put16(ibag, static_cast<uint32_t>(genCount));
        put16(ibag, 0);
        put32(igen, 0);

        for (size_t k = 0; k < bank_.samples.size(); k++) {
            const SampleDef &s = bank_.samples[k];
            uint32_t st = starts[k];
            if (bank_.version != 1) putName(shdr, s.name);
            bool compressed = !s.stream.empty();
            put32(shdr, st);
            // The end is one past the last real point and leaves out the guard points: 200 points
            // starting at 1046 end at 1246.
            put32(shdr, st + static_cast<uint32_t>(compressed ? s.stream.size() : s.data.size()));
            // Loop points of uncompressed samples become absolute here, while compressed ones stay
            // relative to the sample's first frame.
            put32(shdr, (compressed ? 0 : st) + s.loopStart);
            put32(shdr, (compressed ? 0 : st) + s.loopEnd);
            // A version-1 header is just the four positions, 16 bytes, against 46 in version 2.
            // Its names can only go into "snam".
            if (bank_.version == 1) continue;
            put32(shdr, s.rate);
            shdr.push_back(s.pitch);
            shdr.push_back(static_cast<uint8_t>(s.correction));
            put16(shdr, s.link);
            put16(shdr, s.type);
        }
        if (bank_.version != 1) {
            putName(shdr, "EOS");
            for (int i = 0; i < 26; i++) shdr.push_back(0);
        }

        add(pdta, "phdr", phdr);
        add(pdta, "pbag", pbag);
        if (bank_.modulators) add(pdta, "pmod", mods);
        add(pdta, "pgen", pgen);
        add(pdta, "inst", inst);
        add(pdta, "ibag", ibag);
        if (bank_.modulators) add(pdta, "imod", mods);
        add(pdta, "igen", igen);
        add(pdta, "shdr", shdr);

        Bytes body;
        putTag(body, "sfbk");
        append(body, list("INFO", infoChunks));
        append(body, bank_.level0);
        append(body, list("sdta", sdta));
        append(body, list("pdta", pdta));
        return chunk("RIFF", body);
    }

private:
    static void append(Bytes &b, const Bytes &more) { b.insert(b.end(), more.begin(), more.end()); }

    // Damage is chosen by tag alone. Omission wins over the other two; a replaced payload can
    // still carry a false size, and without one the size is that of the replacement.
    void add(std::vector<Bytes> &out, const std::string &tag, const Bytes &payload) {
        for (const std::string &o : bank_.omit)
            if (o == tag) return;
        auto r = bank_.replace.find(tag);
        const Bytes &p = r != bank_.replace.end() ? r->second : payload;
        auto c = bank_.claimedSize.find(tag);
        out.push_back(chunk(tag, p, c != bank_.claimedSize.end() ? c->second : 0xFFFFFFFFu));
    }

    // Both counters run on across calls, so indexes count from the start of the chunk. Starting
    // from zero, zones with 2 and 3 generators write bag entries 0 and 2 and leave genCount at 5.
    static void zones(const std::vector<Zone> &zs, Bytes &bag, Bytes &gens, int &bagCount, int &genCount) {
        for (const Zone &z : zs) {
            put16(bag, static_cast<uint32_t>(genCount));
            put16(bag, 0);
            bagCount++;
            for (const Gen &g : z.gens) {
                put16(gens, g.op);
                put16(gens, static_cast<uint16_t>(g.amount));
                genCount++;
            }
        }
    }

    // Held by reference, so the Bank must outlive the Writer.
    const Bank &bank_;
};

inline Bytes build(const Bank &bank) { return Writer(bank).build(); }

// A sine-like test wave: `n` points, a period of `period` points, peak `peak`.
inline std::vector<int16_t> triangle(int n, int period, int peak) {
    std::vector<int16_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) {
        int ph = i % period;
        int x = ph < period / 2 ? ph : period - ph;  // 0..period/2
        // For period 100 and peak 16000, x = 0 gives -16000, x = 25 gives 0 and x = 50 gives
        // 16000.
        v[static_cast<size_t>(i)] = static_cast<int16_t>((4 * peak * x) / period - peak);
    }
    return v;
}

}  // namespace sftest
