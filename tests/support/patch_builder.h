// GUS patch files built byte by byte, for the patch loader's tests and for
// runs that need a tiny instrument of known pitch.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace patchtest {

// Describes a patch file as plain values and turns it into bytes. A PatchLayout holds the header
// values and its waves, and build() writes an optional prefix, one 239-byte header, then for each
// wave a 96-byte header followed directly by its data. Nothing is checked, so counts and lengths
// can be made to disagree with the contents for tests of bad files.
struct Wave {
    uint8_t fractions = 0;
    std::vector<uint8_t> data;  // stored bytes
    bool overrideLength = false;
    uint32_t length = 0;  // used when overrideLength
    uint32_t loopStart = 0, loopEnd = 0;
    uint16_t rate = 44100;
    int32_t low = 8176, high = 12543854, root = 261626;
    uint8_t balance = 7;
    uint8_t envRate[6] = {0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F};
    uint8_t envOffset[6] = {250, 250, 250, 10, 0, 0};
    uint8_t trem[3] = {0, 0, 0};  // sweep, rate, depth
    uint8_t vib[3] = {0, 0, 0};
    uint8_t mode = 0x01;
};

struct PatchLayout {
    const char *magic = "GF1PATCH110";
    int instruments = 1;
    int layers = 1;
    int waveCount = -1;  // -1 = waves.size()
    bool prefix = false;
    std::vector<Wave> waves;
};

// Overwrites bytes in place, low byte first, so the vector must already reach past `at`. 44100, or
// 0xAC44, is stored as 44 AC.
inline void put16(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// 16-bit little-endian bytes of the values.
inline std::vector<uint8_t> wide(const std::vector<int16_t> &v) {
    std::vector<uint8_t> b;
    for (int16_t x : v) {
        b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(x)));
        b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(x) >> 8));
    }
    return b;
}

inline std::vector<uint8_t> build(const PatchLayout &layout) {
    std::vector<uint8_t> out;
    // The zero bytes come before the header and shift the whole file by 128; offsets inside `h`
    // stay the same.
    if (layout.prefix) out.assign(128, 0);
    std::vector<uint8_t> h(239, 0);
    memcpy(h.data(), layout.magic, strlen(layout.magic));
    memcpy(h.data() + 12, "ID#000002", 9);
    h[82] = static_cast<uint8_t>(layout.instruments);
    h[151] = static_cast<uint8_t>(layout.layers);
    // Only the low byte of a count is kept. An explicit waveCount changes this number alone, and
    // every wave in the list is still written.
    h[198] = static_cast<uint8_t>(layout.waveCount < 0 ? layout.waves.size() : layout.waveCount);
    out.insert(out.end(), h.begin(), h.end());
    for (const Wave &w : layout.waves) {
        std::vector<uint8_t> wh(96, 0);
        memcpy(wh.data(), "wave", 4);
        wh[7] = w.fractions;
        // Counts bytes, not samples: three values from wide() give 6. An override changes the
        // stated length but not the data that follows.
        put32(wh, 8, w.overrideLength ? w.length : static_cast<uint32_t>(w.data.size()));
        put32(wh, 12, w.loopStart);
        put32(wh, 16, w.loopEnd);
        put16(wh, 20, w.rate);
        put32(wh, 22, static_cast<uint32_t>(w.low));
        put32(wh, 26, static_cast<uint32_t>(w.high));
        put32(wh, 30, static_cast<uint32_t>(w.root));
        wh[36] = w.balance;
        // These arrays lie back to back: 37 to 42, 43 to 48, 49 to 51 and 52 to 54, with the mode
        // right after at 55. Bytes that are not set stay zero.
        memcpy(&wh[37], w.envRate, 6);
        memcpy(&wh[43], w.envOffset, 6);
        memcpy(&wh[49], w.trem, 3);
        memcpy(&wh[52], w.vib, 3);
        wh[55] = w.mode;
        out.insert(out.end(), wh.begin(), wh.end());
        out.insert(out.end(), w.data.begin(), w.data.end());
    }
    return out;
}

}  // namespace patchtest
