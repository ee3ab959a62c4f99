// Conversion of the 32-bit mix buffer into the output encodings. Each
// encoding has its own loop, chosen once per call. Values are read in small
// chunks into a local array before their converted bytes are stored, so the
// in-place narrowing never overwrites input that has not been read and the
// loops carry no aliasing between the int32 input and the byte output.
#include <cstring>

#if defined(__SSE2__) && !defined(KESTRUNE_SCALAR_CONVERT)
#define KESTRUNE_SSE2_CONVERT 1
#include <emmintrin.h>
#endif

#include "output/g711_tables.h"
#include "output/output.h"

namespace {

static_assert(sizeof(int16_t) == 2, "16-bit samples are two bytes");

constexpr int32_t kFull = 1 << 28;  // full scale of the mix buffer
constexpr int kChunk = 256;         // values per chunk

// The 16-bit value of a mix value: clipped at +-full scale, then >> 13.
// (Clamping to [-2^28, 2^28 - 1] before the shift gives exactly 32767 for
// v >= 2^28 and -32768 for v < -2^28.)
inline int32_t to16(int32_t v) {
    if (v > kFull - 1) v = kFull - 1;
    if (v < -kFull) v = -kFull;
    return v >> 13;
}
inline int32_t to8(int32_t v) {
    if (v > kFull - 1) v = kFull - 1;
    if (v < -kFull) v = -kFull;
    return v >> 21;
}

inline uint16_t swap16(uint16_t x) { return static_cast<uint16_t>((x << 8) | (x >> 8)); }

// Byte order of the output: the native order of this processor is least
// significant byte first; "byte swapped" is most significant byte first.
// Packs m values into 16-bit samples; `out` may be the buffer `in` points to
// only through a separate chunk (convert16 below).
template <bool Unsigned, bool Swap>
void pack16(const int32_t *in, uint16_t *out, int32_t m) {
    int32_t i = 0;
#if defined(KESTRUNE_SSE2_CONVERT)
    // v >> 13 packed with signed saturation is the clipped value: a
    // value at or past full scale shifts to at least 32768 (or below
    // -32768), which the pack turns into 32767 (or -32768).
    for (; i + 8 <= m; i += 8) {
        __m128i a = _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i)), 13);
        __m128i b = _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i + 4)), 13);
        __m128i v = _mm_packs_epi32(a, b);
        if (Unsigned) v = _mm_xor_si128(v, _mm_set1_epi16(static_cast<int16_t>(0x8000)));
        if (Swap) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), v);
    }
#endif
    for (; i < m; i++) {
        uint16_t s = static_cast<uint16_t>(to16(in[i]));
        if (Unsigned) s ^= 0x8000;
        out[i] = Swap ? swap16(s) : s;
    }
}

template <bool Unsigned, bool Swap>
void convert16(int32_t *buf, int32_t n) {
    unsigned char *out = reinterpret_cast<unsigned char *>(buf);
    uint16_t tmp[kChunk];
    for (int32_t base = 0; base < n; base += kChunk) {
        const int32_t m = n - base < kChunk ? n - base : kChunk;
        pack16<Unsigned, Swap>(buf + base, tmp, m);
        std::memcpy(out + 2 * static_cast<size_t>(base), tmp, 2 * static_cast<size_t>(m));
    }
}

template <bool Unsigned>
void convert8(int32_t *buf, int32_t n) {
    unsigned char *out = reinterpret_cast<unsigned char *>(buf);
    uint8_t tmp[kChunk];
    for (int32_t base = 0; base < n; base += kChunk) {
        const int32_t m = n - base < kChunk ? n - base : kChunk;
        const int32_t *in = buf + base;
        for (int32_t i = 0; i < m; i++) {
            uint8_t s = static_cast<uint8_t>(to8(in[i]));
            tmp[i] = Unsigned ? static_cast<uint8_t>(s ^ 0x80) : s;
        }
        std::memcpy(out + base, tmp, static_cast<size_t>(m));
    }
}

void convertG711(int32_t *buf, int32_t n, const uint8_t *table) {
    unsigned char *out = reinterpret_cast<unsigned char *>(buf);
    uint8_t tmp[kChunk];
    for (int32_t base = 0; base < n; base += kChunk) {
        const int32_t m = n - base < kChunk ? n - base : kChunk;
        const int32_t *in = buf + base;
        for (int32_t i = 0; i < m; i++) {
            uint16_t u = static_cast<uint16_t>(to16(in[i]));
            tmp[i] = table[u >> 2];
        }
        std::memcpy(out + base, tmp, static_cast<size_t>(m));
    }
}

}  // namespace

uint8_t linearToUlaw(int16_t s) { return g711::ulaw.code[static_cast<uint16_t>(s) >> 2]; }
uint8_t linearToAlaw(int16_t s) { return g711::alaw.code[static_cast<uint16_t>(s) >> 2]; }

void mixToInt16(const int32_t *in, int16_t *out, int32_t n) {
    if (n > 0) pack16<false, false>(in, reinterpret_cast<uint16_t *>(out), n);
}

void mixToFloat(const int32_t *in, float *out, int32_t n) {
    // The 16-bit sample is the value shifted down: the step below it. The
    // float is that step plus the value's place within the step, taken from
    // half a step below to half a step above and kept a hair inside, so that
    // the float's own rounding (a 256th of a step at full scale) never
    // reaches the step's edge: rounding the float gives the 16-bit sample,
    // and on average the float lies where the value lies less half a step,
    // as the 16-bit sample does.
    constexpr float kPlaceScale = 1.0f / 8192.0f;
    constexpr float kEdge = 0.496f;
    constexpr float kStepScale = 1.0f / 32768.0f;
    for (int32_t i = 0; i < n; i++) {
        const int32_t v = in[i];
        float place = (static_cast<float>(v & 8191) - 4095.5f) * kPlaceScale;
        place = place > kEdge ? kEdge : place < -kEdge ? -kEdge : place;
        out[i] = (static_cast<float>(v >> 13) + place) * kStepScale;
    }
}

int32_t convertSamples(int32_t *buf, int32_t frames, uint32_t enc) {
    if (frames <= 0) return 0;
    const int32_t n = (enc & ENC_MONO) ? frames : frames * 2;
    // The mix's own values go on as they are.
    if (enc & ENC_MIX32) return n * 4;
    if (enc & ENC_ULAW) {
        convertG711(buf, n, g711::ulaw.code);
        return n;
    }
    if (enc & ENC_ALAW) {
        convertG711(buf, n, g711::alaw.code);
        return n;
    }
    if (enc & ENC_16BIT) {
        const bool uns = !(enc & ENC_SIGNED);
        const bool swap = (enc & ENC_BYTESWAP) != 0;
        if (!uns && !swap) convert16<false, false>(buf, n);
        else if (uns && !swap) convert16<true, false>(buf, n);
        else if (!uns && swap) convert16<false, true>(buf, n);
        else convert16<true, true>(buf, n);
        return n * 2;
    }
    if (enc & ENC_SIGNED) convert8<false>(buf, n);
    else convert8<true>(buf, n);
    return n;
}

int32_t convertOutputSamples(int32_t *buf, int32_t frames) {
    return play_mode() ? convertSamples(buf, frames, play_mode()->encoding) : 0;
}
