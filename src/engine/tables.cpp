// The fixed tables and the lookups built on them.
#include "engine/tables.h"

#include "core/settings.h"
#include "input/compat_mode.h"

namespace {

#include "engine/engine_tables.inc"

}  // namespace

const int32_t *noteFrequencyTable() { return playerSettings().freqTable; }

int32_t builtinNoteFrequency(int note) { return kBuiltinFreqTable[note & 0x7F]; }

double bendCoarse(int i) { return kBendCoarse[i & 0x7F]; }
double bendFine(int i) { return kBendFine[i & 0xFF]; }

// The bits of t from 13 up pick the whole semitone and bits 5 to 12 one of 256 fine steps; the
// lowest five bits are dropped. For t = 12288 (1.5 semitones) the indices are 1 and 128, giving
// 2^(1/12) * 2^(128/3072).
double pitchRatio(int32_t t) {
    if (t >= 0) return kBendCoarse[(t >> 13) & 0x7F] * kBendFine[(t >> 5) & 0xFF];
    // Negated in unsigned arithmetic so that INT32_MIN cannot overflow.
    uint32_t u = 0u - static_cast<uint32_t>(t);
    return 1.0 / (kBendCoarse[(u >> 13) & 0x7F] * kBendFine[(u >> 5) & 0xFF]);
}

// Only a quarter wave is stored; odd quadrants read it backwards, so index 256 must exist: phase
// 256 reads entry 256, the peak. Negative phases wrap correctly through the unsigned conversion.
double sineLookup(int32_t phase) {
    uint32_t p = static_cast<uint32_t>(phase);
    uint32_t i = p & 0xFF;
    switch ((p >> 8) & 3) {
    case 0:
        return kQuarterSine[i];
    case 1:
        return kQuarterSine[256 - i];
    case 2:
        return -kQuarterSine[i];
    default:
        return -kQuarterSine[256 - i];
    }
}

const double *attackCurve() { return kAttackCurve; }
const double *envelopeCurve() {
    const CompatMode mode = currentCompatMode();
    return (mode == COMPAT_GS || mode == COMPAT_XG) ? kEnvCurveGs : kEnvCurvePlain;
}

double timeFactor(int v) { return kTimeFactor[v & 0x7F]; }
double fineTimeFactor(int v) { return kFineTimeFactor[v & 0x7F]; }
