// Generator tables: defaults, how preset and instrument values combine, and
// the version-1 units turned into SoundFont 2 units.
#include "instruments/font_generators.h"

#include <cstring>

#include "common/int_convert.h"
#include "instruments/det_math.h"
#include "instruments/font_file.h"

namespace {

// Works on tables indexed by generator number, where a flag beside each value tells a set value
// from a mere default. For an instrument zone with a sample, the layer walk clears a table,
// applies the global zone and then the zone itself, fills in defaults, merges the preset table
// and, for version 1, converts the units last. That order matters: version 2 adds preset values to
// what the table already holds, so the defaults must be there first. Defaults are already in
// SoundFont 2 units, which is why the conversion passes over entries that are not set.
enum class Merge { Add, Replace, Range, OnlyIfAbsent };

Merge mergeKind(int g) {
    switch (g) {
    case GEN_KEYNUM:
    case GEN_VELOCITY:
    case GEN_SAMPLE_MODES:
    case GEN_ROOT_KEY_V1:
    case GEN_EXCLUSIVE_CLASS:
    case GEN_OVERRIDING_ROOT_KEY:
        return Merge::Replace;
    case GEN_KEY_RANGE:
    case GEN_VEL_RANGE:
        return Merge::Range;
    case GEN_INSTRUMENT:
    case GEN_SAMPLE_ID:
        return Merge::OnlyIfAbsent;
    default:
        return Merge::Add;
    }
}

// Envelope and LFO times in timecents: -12000 is "instant".
bool isTimecentGen(int g) {
    switch (g) {
    case GEN_MOD_LFO_DELAY:
    case GEN_VIB_LFO_DELAY:
    case GEN_MOD_ENV_DELAY:
    case GEN_MOD_ENV_ATTACK:
    case GEN_MOD_ENV_HOLD:
    case GEN_MOD_ENV_DECAY:
    case GEN_MOD_ENV_RELEASE:
    case GEN_VOL_ENV_DELAY:
    case GEN_VOL_ENV_ATTACK:
    case GEN_VOL_ENV_HOLD:
    case GEN_VOL_ENV_DECAY:
    case GEN_VOL_ENV_RELEASE:
        return true;
    default:
        return false;
    }
}

int16_t defaultValue(int g, int version) {
    if (g == GEN_FILTER_FC) return 13500;
    if (isTimecentGen(g)) return -12000;
    // The full range 0..127: low byte 0, high byte 0x7F.
    if (g == GEN_KEY_RANGE || g == GEN_VEL_RANGE) return 0x7F00;
    if (g == GEN_KEYNUM || g == GEN_VELOCITY || g == GEN_OVERRIDING_ROOT_KEY) return -1;
    if (g == GEN_SCALE_TUNING) return 100;
    if (version == 1) {
        // These four match what version1Value gives for 0, so an absent generator and a stored 0
        // end up alike.
        if (g == GEN_MOD_LFO_FREQ) return -725;
        if (g == GEN_VIB_LFO_FREQ) return -15600;
        if (g == GEN_MOD_ENV_SUSTAIN || g == GEN_VOL_ENV_SUSTAIN) return 1000;
    }
    return 0;
}

// Saturates instead of wrapping: 30000 + 10000 is stored as 32767, not as a negative number.
int16_t toInt16(int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

constexpr double kLn2 = 0.69314718055994530942;
constexpr double kLog10Of2 = 0.30102999566398119521;

int rangeLow(int16_t v) { return v & 0xFF; }
int rangeHigh(int16_t v) { return (v >> 8) & 0xFF; }

}  // namespace

void clearGenTable(FontGenTable *t) { memset(t, 0, sizeof *t); }

void applyZone(FontGenTable *t, const FontZone &zone, uint8_t from) {
    for (int i = 0; i < zone.count; i++) {
        unsigned g = zone.gens[i].oper;
        // Numbers from the file are unchecked until here; a larger one would write past both
        // arrays.
        if (g >= GEN_COUNT) continue;
        t->value[g] = zone.gens[i].amount;
        t->set[g] = from;
    }
}

bool zoneHas(const FontZone &zone, int gen) {
    for (int i = 0; i < zone.count; i++)
        if (zone.gens[i].oper == gen) return true;
    return false;
}

void applyGenDefaults(FontGenTable *t, int version) {
    for (int g = 0; g < GEN_COUNT; g++)
        if (!t->has(g)) t->value[g] = defaultValue(g, version);
}

void mergePresetInto(FontGenTable *t, const FontGenTable &p, int version) {
    for (int g = 0; g < GEN_COUNT; g++) {
        if (!p.has(g)) continue;
        if (version == 1) {
            // Values are still in version-1 units here. A preset range replaces the instrument's,
            // so 0..127 widens a zone limited to 36..47.
            if (!t->has(g) || g == GEN_KEY_RANGE || g == GEN_VEL_RANGE) t->value[g] = p.value[g];
        } else {
            switch (mergeKind(g)) {
            case Merge::Add:
                // An unset instrument value contributes its default: a preset cutoff of -1200
                // gives 13500 - 1200 = 12300. In a nested walk no defaults are filled in, so the
                // offset passes down alone and meets them at the sample zone.
                t->value[g] = toInt16(static_cast<int32_t>(t->value[g]) + p.value[g]);
                break;
            case Merge::Replace:
                t->value[g] = p.value[g];
                break;
            case Merge::Range:
                if (t->has(g)) {
                    // 36..60 with 48..127 leaves 48..60. Ranges that do not meet come out
                    // reversed, as 0..40 with 60..127 gives 60..40, and genRangesValid then
                    // rejects the zone.
                    int lo = rangeLow(t->value[g]) > rangeLow(p.value[g]) ? rangeLow(t->value[g]) : rangeLow(p.value[g]);
                    int hi = rangeHigh(t->value[g]) < rangeHigh(p.value[g]) ? rangeHigh(t->value[g])
                                                                            : rangeHigh(p.value[g]);
                    t->value[g] = static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
                } else {
                    // In a nested walk an unset range reads 0..0, and intersecting with that would
                    // lose the preset's range.
                    t->value[g] = p.value[g];
                }
                break;
            case Merge::OnlyIfAbsent:
                if (!t->has(g)) t->value[g] = p.value[g];
                break;
            }
        }
        // Comes last because the cases above still ask whether the instrument itself had set the
        // value.
        if (!t->has(g)) t->set[g] = p.set[g];
    }
}

int32_t version1Value(int g, int32_t v) {
    switch (g) {
    case GEN_FILTER_FC:
        // The top value leaves the straight line, which would give 11859.
        return v == 127 ? 14400 : 59 * v + 4366;
    case GEN_FILTER_Q:
        return 3 * v / 2;
    case GEN_CHORUS_SEND:
    case GEN_REVERB_SEND:
        return 1000 * v / 256;
    case GEN_PAN:
        // Maps 0..127 onto -500..500; integer division puts 64 at 3, not exactly 0.
        return 1000 * v / 127 - 500;
    case GEN_ATTENUATION:
        // A linear level 1..127; nothing (or less) is silence.
        if (v <= 0) return 1000;
        return truncToInt32(10.0 * (-200.0 * detLog10(v / 127.0)));
    case GEN_SCALE_TUNING:
        return v != 0 ? 50 : 100;
    case GEN_KEY_TO_MOD_ENV_HOLD:
    case GEN_KEY_TO_MOD_ENV_DECAY:
    case GEN_KEY_TO_VOL_ENV_HOLD:
    case GEN_KEY_TO_VOL_ENV_DECAY:
        return truncToInt32(5.55 * v);
    case GEN_MOD_LFO_FREQ:
    case GEN_VIB_LFO_FREQ:
        if (v <= 0) return g == GEN_MOD_LFO_FREQ ? -725 : -15600;
        // 64 is 2^6, so it comes to 7200 - 7925 = -725, the default of the modulation LFO.
        return truncToInt32(1200.0 * detLog10(v) / kLog10Of2 - 7925.0);
    case GEN_MOD_LFO_TO_PITCH:
    case GEN_VIB_LFO_TO_PITCH:
    case GEN_MOD_ENV_TO_PITCH:
        // Halves with rounding: 2 gives 37, then 19; 64 gives 600 cents.
        return (1200 * v / 64 + 1) / 2;
    case GEN_MOD_LFO_TO_FILTER:
        return v * 3600 / 64;
    case GEN_MOD_ENV_TO_FILTER:
        return v * 7200 / 64;
    case GEN_MOD_LFO_TO_VOLUME:
        return 120 * v / 64;
    case GEN_MOD_ENV_SUSTAIN:
        return v >= 96 ? 0 : 1000 * (96 - v) / 96;
    case GEN_VOL_ENV_SUSTAIN:
        // The line would turn negative at 96 (-8), so full level is held at 0; 48 gives 496.
        return v >= 96 ? 0 : (2000 - 21 * v) / 2;
    default:
        // Milliseconds to timecents: 1000 gives 0. Anything below 1 counts as 1, since the
        // logarithm needs a positive number.
        if (isTimecentGen(g)) return truncToInt32(1200.0 * detLog((v > 1 ? v : 1) / 1000.0) / kLn2);
        return v;
    }
}

void convertVersion1Units(FontGenTable *t) {
    // Must run only once per table: a pan of 64 becomes 3, and a second pass would turn that into
    // -477.
    for (int g = 0; g < GEN_COUNT; g++)
        if (t->has(g)) t->value[g] = toInt16(version1Value(g, t->value[g]));
}

bool genRangesValid(const FontGenTable &t) {
    int kl = t.lowByte(GEN_KEY_RANGE), kh = t.highByte(GEN_KEY_RANGE);
    int vl = t.lowByte(GEN_VEL_RANGE), vh = t.highByte(GEN_VEL_RANGE);
    // Checking the high ends against 127 bounds the low ends too.
    return kl <= kh && kh <= 127 && vl <= vh && vh <= 127;
}
