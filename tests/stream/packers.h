// Small compressors written from the published formats, for tests and
// benchmarks: a plain LZ77 match search and PKZIP implode with the format's
// own Shannon-Fano code assignment.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bit_writer.h"

namespace packers {

// Longest earlier match for position i within `window` bytes back.
inline void findMatch(const std::string &d, size_t i, size_t window, size_t maxLen, size_t *len, size_t *from) {
    *len = 0;
    const size_t first = i > window ? i - window : 0;
    for (size_t j = i; j-- > first;) {
        size_t n = 0;
        while (n < maxLen && i + n < d.size() && d[j + n] == d[i + n]) n++;
        if (n > *len) {
            *len = n;
            *from = j;
            if (n == maxLen) break;
        }
    }
}

// ---- PKZIP implode ---------------------------------------------------------------------

// Shannon-Fano codes exactly as the format's description builds them: sort
// by length (stable), walk from the longest assigning increasing codes,
// reverse the 16 bits; the stream carries them bit-inverted.
struct ShannonFano {
    std::vector<uint8_t> lengths;
    std::vector<uint32_t> streamCode;  // to write least significant bit first

    explicit ShannonFano(const std::vector<uint8_t> &l) : lengths(l), streamCode(l.size()) {
        std::vector<int> order(l.size());
        for (size_t i = 0; i < l.size(); i++) order[i] = static_cast<int>(i);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return l[a] < l[b]; });
        uint32_t code = 0, increment = 0;
        int last = 0;
        for (size_t k = order.size(); k-- > 0;) {
            const int sym = order[k];
            code += increment;
            if (l[sym] != last) {
                last = l[sym];
                increment = 1u << (16 - last);
            }
            uint32_t reversed = 0;
            for (int b = 0; b < 16; b++)
                if (code & (1u << b)) reversed |= 1u << (15 - b);
            streamCode[sym] = ~reversed & ((1u << l[sym]) - 1);
        }
    }
    void put(LsbBitWriter &w, int sym) const { w.put(streamCode[sym], lengths[sym]); }
    // The tree as the format sends it: runs of equal lengths.
    std::string encoded() const {
        std::string runs;
        for (size_t i = 0; i < lengths.size();) {
            size_t n = 1;
            while (i + n < lengths.size() && lengths[i + n] == lengths[i] && n < 16) n++;
            runs += static_cast<char>((n - 1) << 4 | (lengths[i] - 1));
            i += n;
        }
        return std::string(1, static_cast<char>(runs.size() - 1)) + runs;
    }
};

inline std::vector<uint8_t> literalLengths() {
    // 'e' 4 bits, 225 symbols of 8, the last 30 of 9: a complete code.
    std::vector<uint8_t> l(256, 8);
    l['e'] = 4;
    for (int i = 226; i < 256; i++) l[i] = 9;
    return l;
}

inline std::vector<uint8_t> lengthLengths() {
    std::vector<uint8_t> l(64, 7);
    l[0] = 2;
    l[1] = 3;
    for (int i = 2; i < 20; i++) l[i] = 6;
    return l;
}

inline std::string implode(const std::string &d, int variant) {
    const bool literalTree = variant < 2;
    const int lowBits = (variant == 0 || variant == 2) ? 7 : 6;
    const size_t window = lowBits == 7 ? 8192 : 4096;
    const size_t minMatch = literalTree ? 3 : 2;
    ShannonFano literals(literalLengths()), lengths(lengthLengths()), distances(std::vector<uint8_t>(64, 6));
    std::string out = (literalTree ? literals.encoded() : "") + lengths.encoded() + distances.encoded();
    LsbBitWriter w;
    for (size_t p = 0; p < d.size();) {
        size_t len, from = 0;
        findMatch(d, p, window, minMatch + 63 + 255, &len, &from);
        if (len >= minMatch) {
            const uint32_t distance = static_cast<uint32_t>(p - from - 1);
            w.put(0, 1);
            w.put(distance & ((1u << lowBits) - 1), lowBits);
            distances.put(w, static_cast<int>(distance >> lowBits));
            const size_t code = len - minMatch;
            if (code >= 63) {
                lengths.put(w, 63);
                w.put(static_cast<uint32_t>(code - 63), 8);
            } else {
                lengths.put(w, static_cast<int>(code));
            }
            p += len;
        } else {
            w.put(1, 1);
            if (literalTree) literals.put(w, static_cast<unsigned char>(d[p]));
            else w.put(static_cast<unsigned char>(d[p]), 8);
            p++;
        }
    }
    return out + w.finish();
}

}  // namespace packers
