// The resampler's inner loops: linear interpolation of 16-bit sample data at
// 20.12 fixed-point positions. out = s0 + (((s1 - s0) * frac) >> 12), with a
// flooring shift; the SSE2 loop computes the same value as
// (s0 * (4096 - frac) + s1 * frac) >> 12, which is identical because s0 * 4096
// is a multiple of 4096.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(KESTRUNE_SCALAR_INTERPOLATION)
#define KESTRUNE_SSE2_INTERPOLATION 1
#include <emmintrin.h>
#endif

namespace interp_detail {

inline int16_t interpolateOne(const int16_t *pcm, uint32_t p) {
    uint32_t idx = p >> 12;
    int32_t s0 = pcm[idx];
    int32_t s1 = pcm[idx + 1];
    return static_cast<int16_t>(s0 + (((s1 - s0) * static_cast<int32_t>(p & 0xFFF)) >> 12));
}

}  // namespace interp_detail

// count samples from pos moving by step (step taken modulo 2^32, so a
// negative step works too); every position read must lie inside the data.
inline void interpolateAny(const int16_t *pcm, uint32_t pos, uint32_t step, int32_t count, int16_t *out) {
    for (int32_t i = 0; i < count; i++) {
        out[i] = interp_detail::interpolateOne(pcm, pos);
        pos += step;
    }
}

// Forward interpolation; returns the position after the last sample, exactly.
inline uint64_t interpolateForward(const int16_t *pcm, uint32_t pos, uint32_t step, int32_t count, int16_t *out) {
    uint64_t end = pos + static_cast<uint64_t>(step) * static_cast<uint32_t>(count < 0 ? 0 : count);
    int32_t i = 0;
    uint32_t p = pos;
#if defined(KESTRUNE_SSE2_INTERPOLATION)
    const __m128i fracMask = _mm_set1_epi32(0xFFF);
    const __m128i unity = _mm_set1_epi32(4096);
    for (; i + 8 <= count; i += 8) {
        uint32_t q[8];
        for (int j = 0; j < 8; j++) {
            q[j] = p;
            p += step;
        }
        uint32_t w[8];
        for (int j = 0; j < 8; j++) memcpy(&w[j], pcm + (q[j] >> 12), sizeof w[j]);  // s0 low, s1 high
        __m128i pa = _mm_set_epi32(static_cast<int>(q[3]), static_cast<int>(q[2]), static_cast<int>(q[1]),
                                   static_cast<int>(q[0]));
        __m128i pb = _mm_set_epi32(static_cast<int>(q[7]), static_cast<int>(q[6]), static_cast<int>(q[5]),
                                   static_cast<int>(q[4]));
        __m128i fa = _mm_and_si128(pa, fracMask);
        __m128i fb = _mm_and_si128(pb, fracMask);
        __m128i wa = _mm_or_si128(_mm_sub_epi32(unity, fa), _mm_slli_epi32(fa, 16));
        __m128i wb = _mm_or_si128(_mm_sub_epi32(unity, fb), _mm_slli_epi32(fb, 16));
        __m128i sa = _mm_set_epi32(static_cast<int>(w[3]), static_cast<int>(w[2]), static_cast<int>(w[1]),
                                   static_cast<int>(w[0]));
        __m128i sb = _mm_set_epi32(static_cast<int>(w[7]), static_cast<int>(w[6]), static_cast<int>(w[5]),
                                   static_cast<int>(w[4]));
        __m128i ra = _mm_srai_epi32(_mm_madd_epi16(sa, wa), 12);
        __m128i rb = _mm_srai_epi32(_mm_madd_epi16(sb, wb), 12);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packs_epi32(ra, rb));
    }
#endif
    for (; i < count; i++) {
        out[i] = interp_detail::interpolateOne(pcm, p);
        p += step;
    }
    return end;
}
