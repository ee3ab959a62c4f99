// G.711 µ-law and A-law codes of 16-bit linear samples, as two 16384-entry
// tables indexed by the sample's 16 bits (taken unsigned) shifted right by 2.
#pragma once

#include <cstdint>

namespace g711 {

constexpr int kTableSize = 16384;

// µ-law: the magnitude of s >> 2 clipped to 8159, biased by 33, coded as a
// 3-bit segment and 4 mantissa bits, then inverted (0x7F mask for negative
// samples, 0xFF for the others).
constexpr uint8_t ulawOf(int32_t s) {
    int32_t v = s >> 2;
    uint8_t mask = 0xFF;
    if (v < 0) {
        v = -v;
        mask = 0x7F;
    }
    if (v > 8159) v = 8159;
    v += 33;
    int seg = 0;
    while (seg < 8 && v > (0x40 << seg) - 1) seg++;  // segment ends 0x3F, 0x7F, ... 0x1FFF
    if (seg >= 8) return static_cast<uint8_t>(0x7F ^ mask);
    return static_cast<uint8_t>(((seg << 4) | ((v >> (seg + 1)) & 0x0F)) ^ mask);
}

// A-law: a 13-bit magnitude (for a negative sample (-s) >> 3, so -1024 codes
// like +1024), 3-bit segment and 4 mantissa bits, with the even bits inverted
// (0xD5 for non-negative samples, 0x55 for negative ones).
constexpr uint8_t alawOf(int32_t s) {
    uint8_t mask = 0xD5;
    int32_t v = s >> 3;
    if (s < 0) {
        v = (-s) >> 3;
        mask = 0x55;
    }
    int seg = 0;
    while (seg < 8 && v > (0x20 << seg) - 1) seg++;  // segment ends 0x1F, 0x3F, ... 0xFFF
    if (seg >= 8) return static_cast<uint8_t>(0x7F ^ mask);
    int32_t mant = seg < 2 ? (v >> 1) & 0x0F : (v >> seg) & 0x0F;
    return static_cast<uint8_t>(((seg << 4) | mant) ^ mask);
}

struct Table {
    uint8_t code[kTableSize];
};

template <uint8_t (*Encode)(int32_t)>
constexpr Table makeTable() {
    Table t{};
    for (int i = 0; i < kTableSize; i++) {
        // Entry i holds the code of the 16-bit value whose top 14 bits are i.
        int32_t s = i << 2;
        if (s >= 32768) s -= 65536;
        t.code[i] = Encode(s);
    }
    return t;
}

extern const Table ulaw;
extern const Table alaw;

}  // namespace g711
