// Canonical Huffman decoding for the archive decoders: codes assigned in
// order of length, then of symbol, read most significant bit first. A fast
// table for short codes, a walk over the lengths for the rest.
#pragma once

#include <cstdint>
#include <cstring>

constexpr int kHuffMaxBits = 16;

template <int Symbols, int TableBits>
struct HuffmanTable {
    uint16_t fast[1 << TableBits];  // symbol | length << 10 (0: the slow path)
    uint16_t sorted[Symbols];       // symbols in code order
    uint16_t count[kHuffMaxBits + 1];
    uint32_t firstCode[kHuffMaxBits + 2];
    uint16_t firstIndex[kHuffMaxBits + 2];
    int single;  // >= 0: the table has one symbol and codes take no bits

    void setSingle(int symbol) { single = symbol; }

    // Builds the table from code lengths (0 = unused). False unless the
    // lengths form a complete code.
    bool build(const uint8_t *lengths, int n) {
        single = -1;
        memset(count, 0, sizeof count);
        for (int i = 0; i < n; i++) {
            if (lengths[i] > kHuffMaxBits) return false;
            count[lengths[i]]++;
        }
        count[0] = 0;
        uint32_t code = 0;
        uint16_t index = 0;
        for (int len = 1; len <= kHuffMaxBits; len++) {
            firstCode[len] = code;
            firstIndex[len] = index;
            code = (code + count[len]) << 1;
            index = static_cast<uint16_t>(index + count[len]);
        }
        // Complete: the last code of the longest length ends exactly at 2^len.
        uint32_t total = 0;
        for (int len = 1; len <= kHuffMaxBits; len++) total += static_cast<uint32_t>(count[len]) << (kHuffMaxBits - len);
        if (total != (1u << kHuffMaxBits)) return false;
        uint16_t next[kHuffMaxBits + 1];
        for (int len = 1; len <= kHuffMaxBits; len++) next[len] = firstIndex[len];
        for (int i = 0; i < n; i++)
            if (lengths[i]) sorted[next[lengths[i]]++] = static_cast<uint16_t>(i);
        memset(fast, 0, sizeof fast);
        for (int len = 1; len <= TableBits; len++) {
            for (int k = 0; k < count[len]; k++) {
                uint32_t c = firstCode[len] + static_cast<uint32_t>(k);
                uint32_t from = c << (TableBits - len), span = 1u << (TableBits - len);
                uint16_t entry = static_cast<uint16_t>(sorted[firstIndex[len] + k] | len << 10);
                for (uint32_t j = 0; j < span; j++) fast[from + j] = entry;
            }
        }
        return true;
    }

    // Decodes from the next 16 bits of input (most significant first); sets
    // *length to the bits used. -1 when no code matches.
    int decode(uint32_t peek16, int *length) const {
        if (single >= 0) {
            *length = 0;
            return single;
        }
        uint16_t e = fast[peek16 >> (kHuffMaxBits - TableBits)];
        if (e) {
            *length = e >> 10;
            return e & 0x3ff;
        }
        for (int len = TableBits + 1; len <= kHuffMaxBits; len++) {
            uint32_t c = peek16 >> (kHuffMaxBits - len);
            if (c - firstCode[len] < count[len]) {
                *length = len;
                return sorted[firstIndex[len] + (c - firstCode[len])];
            }
        }
        return -1;
    }
};
