// The GS effect parameter records that system-exclusive messages set while a
// song is read, and that the effects read when it plays.
#pragma once

#include <cstdint>

struct GsReverbParams {
    uint8_t character;
    uint8_t preLpf;
    uint8_t level;
    uint8_t time;
    uint8_t delayFeedback;
    uint8_t preDelayTime;
};

// The chorus-text record: the chorus-text state, the voice-reserve image and
// one 3-byte slot per chorus parameter 0x38..0x3F (the value, then the two
// message bytes that followed it).
struct GsChorusParams {
    int32_t chorusTextState;  // 1: plain text events of the track become chorus texts
    uint8_t voiceReserve[18];
    uint8_t macro[3];
    uint8_t preLpf[3];
    uint8_t level[3];
    uint8_t feedback[3];
    uint8_t delay[3];
    uint8_t rate[3];
    uint8_t depth[3];
    uint8_t sendReverb[3];
};

// The delay record the delay copies follow. Times are in milliseconds and
// stay within the delay buffer (0..kGsDelayMaxMs); the level ratios are the
// delay level times each tap's level, both taken as parts of 127.
struct GsDelayParams {
    uint8_t level;
    uint8_t levelCenter;
    uint8_t levelLeft;
    uint8_t levelRight;
    int32_t timeCenter;  // ms
    double timeRatioLeft;
    double timeRatioRight;
    int32_t timeLeft;   // ms, derived
    int32_t timeRight;  // ms, derived
    uint8_t feedback;
    double levelRatioCenter;
    double levelRatioLeft;
    double levelRatioRight;
    int32_t feedbackAmount;
    double feedbackRatio;
};

constexpr int32_t kGsDelayMaxMs = 1000;

// Puts the three records back to their defaults and clears the chorus-text
// state (at the start of every track).
void reset_gs_effects();

// The macros that GS effect messages select. A macro number beyond its
// table (reverb and chorus above 7, delay above 9) takes the last macro.
void apply_reverb_macro(int macro);
void apply_chorus_macro(int macro);
void apply_delay_macro(int macro);
// Centre delay time from the GS delay-time table, whole milliseconds; an
// index beyond the table (above 115) takes its last entry.
int32_t gs_delay_time_ms(int index);
// Left and right times, feedback and level ratios from the record's settings.
void recompute_gs_delay();

GsReverbParams *reverb_params();
GsChorusParams *chorus_params();
GsDelayParams *delay_params();
