// The GS reverb, chorus and delay records: their defaults, the macros that set
// them whole, the delay-time table and the values the delay copies derive.
#include "input/gs_effects.h"

#include <cstdlib>
#include <cstring>

#include "input/compat_mode.h"
#include "input/input_state.h"

namespace {

// Character, pre-LPF, level, time, delay feedback, pre-delay time.
const GsReverbParams kReverbMacros[8] = {
    {0, 3, 64, 80, 0, 0}, {1, 4, 64, 56, 0, 0}, {2, 0, 64, 64, 0, 0}, {3, 4, 64, 72, 0, 0},
    {4, 0, 64, 64, 0, 0}, {5, 0, 64, 88, 0, 0}, {6, 0, 64, 32, 40, 0}, {7, 0, 64, 64, 32, 0},
};

// Pre-LPF, level, feedback, delay, rate, depth, send level to reverb.
struct ChorusMacro {
    uint8_t preLpf, level, feedback, delay, rate, depth, sendReverb;
};
const ChorusMacro kChorusMacros[8] = {
    {0, 64, 0, 112, 3, 5, 0},   {0, 64, 5, 80, 9, 19, 0},    {0, 64, 8, 80, 3, 19, 0},   {0, 64, 16, 64, 9, 16, 0},
    {0, 64, 64, 127, 2, 24, 0}, {0, 64, 112, 127, 1, 5, 0}, {0, 64, 0, 127, 0, 127, 0}, {0, 64, 80, 127, 0, 127, 0},
};

// Time index, left and right time bytes (ratios in 24ths, taken as whole
// quotients), levels centre, left and right, delay level, feedback.
struct DelayMacro {
    uint8_t timeIndex, leftByte, rightByte, center, left, right, level, feedback;
};
const DelayMacro kDelayMacros[10] = {
    {97, 1, 1, 127, 0, 0, 64, 79},    {106, 1, 1, 127, 0, 0, 64, 79},   {115, 1, 1, 127, 0, 0, 64, 63},
    {83, 1, 1, 127, 0, 0, 64, 71},    {90, 12, 24, 0, 125, 60, 64, 73}, {109, 12, 24, 0, 125, 60, 64, 70},
    {115, 12, 24, 0, 120, 64, 64, 72}, {93, 12, 24, 0, 120, 64, 64, 63}, {109, 12, 24, 0, 114, 60, 64, 60},
    {110, 21, 31, 97, 127, 67, 64, 39},
};

// The GS delay-time table in tenths of a millisecond: runs of equal steps
// (first index, first value, step), 0.1 ms up to 1000 ms; index 115 is 0.
struct TimeRun {
    int first;
    int32_t start, step;
};
const TimeRun kDelayTimeRuns[] = {
    {0, 1, 1},      {20, 22, 2},     {35, 55, 5},      {45, 110, 10},  {55, 220, 20},
    {70, 550, 50},  {80, 1100, 100}, {90, 2200, 200},  {105, 5500, 500}, {115, 0, 0},
};
constexpr int kDelayTimeLast = 115;

template <typename T, size_t N>
const T &clampedEntry(const T (&table)[N], int index) {
    if (index < 0) index = 0;
    if (index >= static_cast<int>(N)) index = static_cast<int>(N) - 1;
    return table[index];
}

int32_t withinBuffer(int32_t ms) { return ms < 0 ? 0 : (ms > kGsDelayMaxMs ? kGsDelayMaxMs : ms); }

}  // namespace

GsReverbParams *reverb_params() { return &inputState().gsReverb; }
GsChorusParams *chorus_params() { return &inputState().gsChorus; }
GsDelayParams *delay_params() { return &inputState().gsDelay; }

void reset_gs_effects() {
    InputState &S = inputState();
    S.gsReverb = GsReverbParams{4, 0, 64, 64, 0, 0};

    memset(&S.gsChorus, 0, sizeof S.gsChorus);
    S.gsChorus.level[0] = 64;
    S.gsChorus.feedback[0] = 8;
    S.gsChorus.delay[0] = 80;
    S.gsChorus.rate[0] = 3;
    S.gsChorus.depth[0] = 19;

    // The derived values other than the feedback amount keep what they had.
    S.gsDelay.level = 64;
    S.gsDelay.levelCenter = 127;
    S.gsDelay.levelLeft = currentCompatMode() == COMPAT_XG ? 127 : 0;
    S.gsDelay.levelRight = currentCompatMode() == COMPAT_XG ? 127 : 0;
    S.gsDelay.timeCenter = 340;
    S.gsDelay.timeRatioLeft = 0.0;
    S.gsDelay.timeRatioRight = 0.0;
    S.gsDelay.feedback = 64;
    S.gsDelay.feedbackAmount = 0;
}

void apply_reverb_macro(int macro) { inputState().gsReverb = clampedEntry(kReverbMacros, macro); }

void apply_chorus_macro(int macro) {
    InputState &S = inputState();
    const ChorusMacro &m = clampedEntry(kChorusMacros, macro);
    S.gsChorus.preLpf[0] = m.preLpf;
    S.gsChorus.level[0] = m.level;
    S.gsChorus.feedback[0] = m.feedback;
    S.gsChorus.delay[0] = m.delay;
    S.gsChorus.rate[0] = m.rate;
    S.gsChorus.depth[0] = m.depth;
    S.gsChorus.sendReverb[0] = m.sendReverb;
}

void apply_delay_macro(int macro) {
    InputState &S = inputState();
    const DelayMacro &m = clampedEntry(kDelayMacros, macro);
    S.gsDelay.timeCenter = gs_delay_time_ms(m.timeIndex);
    S.gsDelay.timeRatioLeft = m.leftByte / 24;
    S.gsDelay.timeRatioRight = m.rightByte / 24;
    S.gsDelay.levelCenter = m.center;
    S.gsDelay.levelLeft = m.left;
    S.gsDelay.levelRight = m.right;
    S.gsDelay.level = m.level;
    S.gsDelay.feedback = m.feedback;
}

int32_t gs_delay_time_ms(int index) {
    if (index < 0) index = 0;
    if (index > kDelayTimeLast) index = kDelayTimeLast;
    const TimeRun *run = &kDelayTimeRuns[0];
    for (const TimeRun &r : kDelayTimeRuns)
        if (r.first <= index) run = &r;
    const int32_t tenths = run->start + (index - run->first) * run->step;
    return tenths / 10;
}

void recompute_gs_delay() {
    InputState &S = inputState();
    GsDelayParams &d = S.gsDelay;
    d.timeCenter = withinBuffer(d.timeCenter);
    d.timeLeft = withinBuffer(static_cast<int32_t>(d.timeRatioLeft * d.timeCenter));
    d.timeRight = withinBuffer(static_cast<int32_t>(d.timeRatioRight * d.timeCenter));
    const int f = abs(d.feedback - 64);
    d.feedbackRatio = f / 128.0 + 0.5;
    d.feedbackAmount = f / 8;
    const double level = d.level / 127.0;
    d.levelRatioCenter = level * (d.levelCenter / 127.0);
    d.levelRatioLeft = level * (d.levelLeft / 127.0);
    d.levelRatioRight = level * (d.levelRight / 127.0);
}
