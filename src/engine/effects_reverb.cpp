// The reverb: a fixed integer feedback-delay network of four lines per
// output channel, in a stereo form fed through two accumulators and a mono
// form that works on the buffer in place.
#include <cstring>
#include <new>
#include <cstdlib>

#if defined(__SSE2__) && !defined(KESTRUNE_SCALAR_REVERB)
#define KESTRUNE_SSE2_REVERB 1
#include <emmintrin.h>
// The feed also has an AVX2 loop, chosen at run time on 64-bit builds (the
// 32-bit Windows build keeps to SSE2: its stack is not kept aligned for
// 32-byte values). Its double operations are the same IEEE operations, so
// it gives the same bits.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(KESTRUNE_NARROW_REVERB)
#define KESTRUNE_AVX2_FEED 1
#include <immintrin.h>
#endif
#endif

#include "common/int_convert.h"
#include "engine/effects.h"
#include "engine/engine_parts.h"

namespace {

// Capacities for the highest rate the lines are sized for (65000 Hz).
constexpr int32_t kCapA = 344, kCapB = 684, kCapC = 2868, kCapD = 1368;
constexpr int32_t kMinRate = 4000, kMaxRate = 65000;
// Nominal line lengths in milliseconds.
constexpr double kMsA = 5.3, kMsB = 10.5, kMsC = 44.12, kMsD = 21.0;

constexpr double kSendScale = 0.004330708661417323;  // 0.55 / 127 per level unit
constexpr double kDryGain = 0.55;
constexpr double kFeedbackKeep = 0.45, kFeedbackTake = 0.55, kFeedbackD = 0.125;
constexpr double kHighPass = 0.5;
constexpr double kFeedStereo = 0.9, kFeedMono = 0.7, kSendSubtract = 0.12;
constexpr double kLowPassKeep = 0.4, kLowPassTake = 0.48;
constexpr double kMonoInput = 0.7;

}  // namespace

struct ReverbState {
    int32_t dry[kReverbMaxValues];
    int32_t send[kReverbMaxValues];
    // The lines of both channels side by side: [position][left, right].
    int32_t lineA[kCapA][2];
    int32_t lineB[kCapB][2];
    int32_t lineC[kCapC][2];
    int32_t lineD[kCapD][2];
    // Lengths for 44100 Hz until the first reset.
    int32_t lenA = 233, lenB = 463, lenC = 1945, lenD = 926;
    int32_t posA = 0, posB = 0, posC = 0, posD = 0;
    int32_t ta[2] = {0, 0};
    int32_t hp[2] = {0, 0};
    int32_t lp[2] = {0, 0};
    // The last values read from a B and a D line: each channel's step uses
    // what the other channel's step read, which couples the two.
    int32_t tb = 0, tc = 0;
};

namespace {


// ---- two lanes: the left and the right channel side by side -----------------
//
// Both channels of a frame run the same arithmetic on their own lines, so
// they are computed as a pair. Every lane operation is the plain IEEE double
// operation (or 32-bit integer one) of the scalar step, so the results are
// the same bits on every build; SSE2 does two lanes at once.

#if defined(KESTRUNE_SSE2_REVERB)
struct Ints {
    __m128i v;  // lanes 0 and 1 used
};
struct Reals {
    __m128d v;
};
inline Ints ints(int32_t left, int32_t right) { return {_mm_setr_epi32(left, right, 0, 0)}; }
inline Ints load2(const int32_t *p) { return {_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p))}; }
inline void store2(int32_t *p, Ints a) { _mm_storel_epi64(reinterpret_cast<__m128i *>(p), a.v); }
inline int32_t lane1(Ints a) { return _mm_cvtsi128_si32(_mm_srli_si128(a.v, 4)); }
// (the right lane of prev, the left lane of cur)
inline Ints cross(Ints prev, Ints cur) { return {_mm_srli_si128(_mm_unpacklo_epi64(prev.v, cur.v), 4)}; }
// (-left, right), wrapping
inline Ints negateLeft(Ints a) {
    const __m128i m = _mm_setr_epi32(-1, 0, 0, 0);
    return {_mm_sub_epi32(_mm_xor_si128(a.v, m), m)};
}
inline Reals reals(Ints a) { return {_mm_cvtepi32_pd(a.v)}; }
inline Reals splat(double x) { return {_mm_set1_pd(x)}; }
inline Reals operator+(Reals a, Reals b) { return {_mm_add_pd(a.v, b.v)}; }
inline Reals operator-(Reals a, Reals b) { return {_mm_sub_pd(a.v, b.v)}; }
inline Reals operator*(Reals a, Reals b) { return {_mm_mul_pd(a.v, b.v)}; }
inline Ints operator-(Ints a, Ints b) { return {_mm_sub_epi32(a.v, b.v)}; }
// Truncation toward zero of values known to lie in the int32 range.
inline Ints truncateInRange(Reals a) { return {_mm_cvttpd_epi32(a.v)}; }
// Truncation toward zero, saturating, of finite values: the hardware gives
// INT32_MIN for anything out of range, which is right below the range, and
// values at or above INT32_MAX are first lowered to it (no branch in the
// network's loops).
inline Ints truncate(Reals a) { return {_mm_cvttpd_epi32(_mm_min_pd(a.v, _mm_set1_pd(2147483647.0)))}; }
#else
struct Ints {
    int32_t l, r;
};
struct Reals {
    double l, r;
};
inline Ints ints(int32_t left, int32_t right) { return {left, right}; }
inline Ints load2(const int32_t *p) { return {p[0], p[1]}; }
inline void store2(int32_t *p, Ints a) {
    p[0] = a.l;
    p[1] = a.r;
}
inline int32_t lane1(Ints a) { return a.r; }
inline Ints cross(Ints prev, Ints cur) { return {prev.r, cur.l}; }
inline Ints negateLeft(Ints a) { return {static_cast<int32_t>(0u - static_cast<uint32_t>(a.l)), a.r}; }
inline Reals reals(Ints a) { return {static_cast<double>(a.l), static_cast<double>(a.r)}; }
inline Reals splat(double x) { return {x, x}; }
inline Reals operator+(Reals a, Reals b) { return {a.l + b.l, a.r + b.r}; }
inline Reals operator-(Reals a, Reals b) { return {a.l - b.l, a.r - b.r}; }
inline Reals operator*(Reals a, Reals b) { return {a.l * b.l, a.r * b.r}; }
inline Ints operator-(Ints a, Ints b) {
    return {static_cast<int32_t>(static_cast<uint32_t>(a.l) - static_cast<uint32_t>(b.l)),
            static_cast<int32_t>(static_cast<uint32_t>(a.r) - static_cast<uint32_t>(b.r))};
}
inline Ints truncate(Reals a) { return {truncToInt32(a.l), truncToInt32(a.r)}; }
inline Ints truncateInRange(Reals a) { return truncate(a); }
#endif

inline int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t lineLength(int32_t rate, double ms, int32_t capacity) {
    int32_t n = static_cast<int32_t>(rate * ms / 1000);
    if (n > capacity) n = capacity;
    return n < 1 ? 1 : n;
}

int32_t limitCount(int32_t count) {
    if (count < 0) return 0;
    return count > kReverbMaxValues ? kReverbMaxValues : count;
}

// The network with its state in locals (registers) while a buffer runs.
struct Network {
    ReverbState &r;
    Ints ta, hp, lp;
    // The B and D values read in the last frame: the left channel's step
    // takes the right channel's, the right's the left's of its own frame.
    Ints lastB, lastD;
    int32_t pA, pB, pC, pD;

    explicit Network(ReverbState &state)
        : r(state), ta(ints(state.ta[0], state.ta[1])), hp(ints(state.hp[0], state.hp[1])),
          lp(ints(state.lp[0], state.lp[1])), lastB(ints(0, state.tb)), lastD(ints(0, state.tc)), pA(state.posA),
          pB(state.posB), pC(state.posC), pD(state.posD) {}

    // Frames until the first line wraps, at most `limit`.
    int32_t run(int32_t limit) const {
        int32_t n = limit;
        if (r.lenA - pA < n) n = r.lenA - pA;
        if (r.lenB - pB < n) n = r.lenB - pB;
        if (r.lenC - pC < n) n = r.lenC - pC;
        if (r.lenD - pD < n) n = r.lenD - pD;
        return n;
    }
    void advance(int32_t n) {
        pA += n;
        pB += n;
        pC += n;
        pD += n;
        if (pA >= r.lenA) pA = 0;
        if (pB >= r.lenB) pB = 0;
        if (pC >= r.lenC) pC = 0;
        if (pD >= r.lenD) pD = 0;
    }

    // One frame of both channels at line offset k into the current run: x is
    // the send of each, feed the factor of A's re-entry into C. Returns the
    // D values read (each channel's tc); lp is updated with them.
    inline Ints frame(int32_t k, Ints x, Reals feed) {
        int32_t *pa = r.lineA[pA + k], *pb = r.lineB[pB + k], *pc = r.lineC[pC + k], *pd = r.lineD[pD + k];
        const Ints a = load2(pa), b = load2(pb), c = load2(pc), d = load2(pd);
        ta = truncate(splat(kFeedbackKeep) * reals(ta) + splat(kFeedbackTake) * (reals(c) + reals(cross(lastB, b))) +
                      splat(kFeedbackD) * reals(cross(lastD, d)));
        // |0.5 (hp + x)| and |0.4 lp + 0.48 d| stay within the int32 range.
        const Ints y = truncateInRange(splat(kHighPass) * (reals(hp) + reals(x)));
        hp = y - x;
        const Ints fed = truncate(feed * (reals(a) - splat(kSendSubtract) * reals(x)));
        lp = truncateInRange(splat(kLowPassKeep) * reals(lp) + splat(kLowPassTake) * reals(d));
        store2(pd, a);
        store2(pa, negateLeft(ta));  // inverted on the left
        store2(pc, fed);
        store2(pb, y);
        lastB = b;
        lastD = d;
        return d;
    }

    void store(bool keepLeftLowPass) {
        int32_t v[2];
        store2(v, ta);
        r.ta[0] = v[0];
        r.ta[1] = v[1];
        store2(v, hp);
        r.hp[0] = v[0];
        r.hp[1] = v[1];
        store2(v, lp);
        if (!keepLeftLowPass) r.lp[0] = v[0];
        r.lp[1] = v[1];
        r.posA = pA;
        r.posB = pB;
        r.posC = pC;
        r.posD = pD;
        r.tb = lane1(lastB);
        r.tc = lane1(lastD);
    }
};

// send = trunc(g x x + send), two values at a time.
void accumulateSend(int32_t *__restrict send, const int32_t *__restrict x, int32_t count, double g) {
    int32_t i = 0;
    const Reals gain = splat(g);
    for (; i + 1 < count; i += 2) store2(send + i, truncate(gain * reals(load2(x + i)) + reals(load2(send + i))));
    if (i < count) send[i] = truncToInt32(g * x[i] + send[i]);
}

#if defined(KESTRUNE_AVX2_FEED)
// dry += x (wrapping) and send = trunc(g x x + send), four values at a
// time; returns the values done (a multiple of 4).
__attribute__((target("avx2"))) int32_t feedWide(int32_t *__restrict dry, int32_t *__restrict send,
                                                 const int32_t *__restrict x, int32_t count, double g) {
    const __m256d gain = _mm256_set1_pd(g), top = _mm256_set1_pd(2147483647.0);
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(x + i));
        __m128i *d = reinterpret_cast<__m128i *>(dry + i);
        _mm_storeu_si128(d, _mm_add_epi32(_mm_loadu_si128(d), v));
        if (g == 0.0) continue;
        __m128i *s = reinterpret_cast<__m128i *>(send + i);
        const __m256d sum = _mm256_add_pd(_mm256_mul_pd(gain, _mm256_cvtepi32_pd(v)),
                                          _mm256_cvtepi32_pd(_mm_loadu_si128(s)));
        // Saturating truncation as in truncate().
        _mm_storeu_si128(s, _mm256_cvttpd_epi32(_mm256_min_pd(sum, top)));
    }
    return i;
}

// The processor model is filled in once when the library loads (the init
// call then only checks that it was); nothing is kept here.
bool haveAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}
#endif

}  // namespace

void reverbReset(int32_t rate) {
    ReverbState &r = *engineParts().reverb;
    if (rate < kMinRate) rate = kMinRate;
    if (rate > kMaxRate) rate = kMaxRate;
    memset(r.dry, 0, sizeof r.dry);
    memset(r.send, 0, sizeof r.send);
    memset(r.lineA, 0, sizeof r.lineA);
    memset(r.lineB, 0, sizeof r.lineB);
    memset(r.lineC, 0, sizeof r.lineC);
    memset(r.lineD, 0, sizeof r.lineD);
    r.lenA = lineLength(rate, kMsA, kCapA);
    r.lenB = lineLength(rate, kMsB, kCapB);
    r.lenC = lineLength(rate, kMsC, kCapC);
    r.lenD = lineLength(rate, kMsD, kCapD);
    r.posA = r.posB = r.posC = r.posD = 0;
    r.ta[0] = r.ta[1] = r.hp[0] = r.hp[1] = r.lp[0] = r.lp[1] = 0;
    r.tb = r.tc = 0;
}

ReverbLineLengths reverbLineLengths() {
    const ReverbState &r = *engineParts().reverb;
    return {r.lenA, r.lenB, r.lenC, r.lenD};
}

// The lines start as calloc's zero bytes, so their pages cost nothing until
// a reverb writes them; only the small fields take their initial values.
ReverbState *makeReverbState() {
    void *p = calloc(1, sizeof(ReverbState));
    if (!p) throw std::bad_alloc();
    return new (p) ReverbState;
}
void EnginePartFree::operator()(ReverbState *p) const {
    if (!p) return;
    p->~ReverbState();
    free(p);
}

void reverbFeed(const int32_t *buffer, int32_t count, int32_t level) {
    ReverbState &r = *engineParts().reverb;
    count = limitCount(count);
    int32_t *__restrict dry = r.dry;
    int32_t done = 0;
#if defined(KESTRUNE_AVX2_FEED)
    if (haveAvx2()) done = feedWide(dry, r.send, buffer, count, level != 0 ? kSendScale * level : 0.0);
#endif
    for (int32_t i = done; i < count; i++) dry[i] = wrapAdd(dry[i], buffer[i]);
    // At level 0 every send value stays as it is (0 x x + s is s).
    if (level != 0) accumulateSend(r.send + done, buffer + done, count - done, kSendScale * level);
}

void reverbProcess(int32_t *buffer, int32_t count) {
    ReverbState &r = *engineParts().reverb;
    const int32_t frames = limitCount(count) / 2;
    Network n(r);
    const Reals feed = splat(kFeedStereo), dryGain = splat(kDryGain);
    for (int32_t f = 0; f < frames;) {
        const int32_t len = n.run(frames - f);
        int32_t *out = buffer + 2 * f;
        const int32_t *send = r.send + 2 * f, *dry = r.dry + 2 * f;
        for (int32_t k = 0; k < len; k++) {
            const Ints d = n.frame(k, load2(send + 2 * k), feed);
            store2(out + 2 * k, truncate((reals(d) + reals(n.lp)) + dryGain * reals(load2(dry + 2 * k))));
        }
        n.advance(len);
        f += len;
    }
    memset(r.send, 0, static_cast<size_t>(2 * frames) * sizeof(int32_t));
    memset(r.dry, 0, static_cast<size_t>(2 * frames) * sizeof(int32_t));
    n.store(false);
}

void reverbProcessMono(int32_t *buffer, int32_t count) {
    ReverbState &r = *engineParts().reverb;
    if (count < 0) count = 0;
    Network n(r);
    const Reals feed = splat(kFeedMono);
    for (int32_t f = 0; f < count;) {
        const int32_t len = n.run(count - f);
        int32_t *out = buffer + f;
        for (int32_t k = 0; k < len; k++) {
            // Both channels take the same input; only the right one is
            // heard, and the left has no low-pass of its own.
            const int32_t x = truncToInt32(kMonoInput * out[k]);
            const Ints d = n.frame(k, ints(x, x), feed);
            out[k] = wrapAdd(wrapAdd(lane1(d), lane1(n.lp)), x);
        }
        n.advance(len);
        f += len;
    }
    n.store(true);
}
