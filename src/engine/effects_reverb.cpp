// The reverb: a fixed integer feedback-delay network of four lines per
// output channel, in a stereo form fed through two accumulators and a mono
// form that works on the buffer in place.
#include <cstring>

#include "engine/effects.h"
#include "engine/tables.h"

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

struct ReverbState {
    int32_t dry[kReverbMaxValues];
    int32_t send[kReverbMaxValues];
    int32_t lineA[2][kCapA];
    int32_t lineB[2][kCapB];
    int32_t lineC[2][kCapC];
    int32_t lineD[2][kCapD];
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

ReverbState reverb;

inline int32_t toInt(double x) { return truncToInt32(x); }
// Integer sums and differences of the network wrap as 32-bit values do.
inline int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

int32_t lineLength(int32_t rate, double ms, int32_t capacity) {
    int32_t n = static_cast<int32_t>(rate * ms / 1000);
    if (n > capacity) n = capacity;
    return n < 1 ? 1 : n;
}

// Steps 2 to 8 of one channel's value: the feedback path, the high-passed
// send into B, and the re-entry of A into C.
inline void networkStep(ReverbState &r, int k, int32_t x, double feed, int32_t pA, int32_t pB, int32_t pC,
                        int32_t pD) {
    r.ta[k] = toInt(kFeedbackKeep * r.ta[k] + kFeedbackTake * (static_cast<double>(r.lineC[k][pC]) + r.tb) +
                    kFeedbackD * r.tc);
    r.tc = r.lineD[k][pD];
    const int32_t a = r.lineA[k][pA];
    r.lineD[k][pD] = a;
    r.lineA[k][pA] = k == 0 ? wrapSub(0, r.ta[k]) : r.ta[k];
    const int32_t y = toInt(kHighPass * (static_cast<double>(r.hp[k]) + x));
    r.hp[k] = wrapSub(y, x);
    r.lineC[k][pC] = toInt(feed * (a - kSendSubtract * x));
    r.tb = r.lineB[k][pB];
    r.lineB[k][pB] = y;
}

inline void advance(ReverbState &r, int32_t &pA, int32_t &pB, int32_t &pC, int32_t &pD) {
    if (++pA >= r.lenA) pA = 0;
    if (++pB >= r.lenB) pB = 0;
    if (++pC >= r.lenC) pC = 0;
    if (++pD >= r.lenD) pD = 0;
}

int32_t limitCount(int32_t count) {
    if (count < 0) return 0;
    return count > kReverbMaxValues ? kReverbMaxValues : count;
}

}  // namespace

void reverbReset(int32_t rate) {
    ReverbState &r = reverb;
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

ReverbLineLengths reverbLineLengths() { return {reverb.lenA, reverb.lenB, reverb.lenC, reverb.lenD}; }

void reverbFeed(const int32_t *buffer, int32_t count, int32_t level) {
    ReverbState &r = reverb;
    count = limitCount(count);
    const double g = kSendScale * level;
    for (int32_t i = 0; i < count; i++) {
        const int32_t x = buffer[i];
        r.dry[i] = wrapAdd(r.dry[i], x);
        r.send[i] = toInt(g * x + r.send[i]);
    }
}

void reverbProcess(int32_t *buffer, int32_t count) {
    ReverbState &r = reverb;
    count = limitCount(count);
    int32_t pA = r.posA, pB = r.posB, pC = r.posC, pD = r.posD;
    for (int32_t i = 0; i + 1 < count; i += 2) {
        for (int k = 0; k < 2; k++) {
            const int32_t j = i + k;
            const int32_t x = r.send[j];
            r.send[j] = 0;
            networkStep(r, k, x, kFeedStereo, pA, pB, pC, pD);
            r.lp[k] = toInt(kLowPassKeep * r.lp[k] + kLowPassTake * r.tc);
            buffer[j] = toInt((static_cast<double>(r.tc) + r.lp[k]) + kDryGain * r.dry[j]);
            r.dry[j] = 0;
        }
        advance(r, pA, pB, pC, pD);
    }
    r.posA = pA;
    r.posB = pB;
    r.posC = pC;
    r.posD = pD;
}

void reverbProcessMono(int32_t *buffer, int32_t count) {
    ReverbState &r = reverb;
    if (count < 0) count = 0;
    int32_t pA = r.posA, pB = r.posB, pC = r.posC, pD = r.posD;
    for (int32_t i = 0; i < count; i++) {
        const int32_t x = toInt(kMonoInput * buffer[i]);
        networkStep(r, 0, x, kFeedMono, pA, pB, pC, pD);
        networkStep(r, 1, x, kFeedMono, pA, pB, pC, pD);
        r.lp[1] = toInt(kLowPassKeep * r.lp[1] + kLowPassTake * r.tc);
        buffer[i] = wrapAdd(wrapAdd(r.tc, r.lp[1]), x);
        advance(r, pA, pB, pC, pD);
    }
    r.posA = pA;
    r.posB = pB;
    r.posC = pC;
    r.posD = pD;
}
