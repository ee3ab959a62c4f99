// Bit writers for building compressed fixtures in tests: least significant
// bit first (Deflate, PKZIP implode) and most significant bit first (LHA).
#pragma once

#include <cstdint>
#include <string>

struct LsbBitWriter {
    std::string out;
    uint32_t acc = 0;
    int n = 0;
    void put(uint32_t value, int bits) {
        for (int i = 0; i < bits; i++) {
            acc |= ((value >> i) & 1u) << n;
            if (++n == 8) flushByte();
        }
    }
    // A Huffman code given most significant bit first.
    void putCode(uint32_t code, int bits) {
        for (int i = bits - 1; i >= 0; i--) put((code >> i) & 1u, 1);
    }
    std::string finish() {
        if (n) flushByte();
        return out;
    }

private:
    void flushByte() {
        out += static_cast<char>(acc);
        acc = 0;
        n = 0;
    }
};

struct MsbBitWriter {
    std::string out;
    uint32_t acc = 0;
    int n = 0;
    void put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; i--) {
            acc = acc << 1 | ((value >> i) & 1u);
            if (++n == 8) {
                out += static_cast<char>(acc);
                acc = 0;
                n = 0;
            }
        }
    }
    std::string finish() {
        if (n) put(0, 8 - n);
        return out;
    }
};
