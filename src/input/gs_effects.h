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

// Puts the three records back to their defaults and clears the chorus-text
// state (at the start of every track).
void reset_gs_effects();

GsReverbParams *reverb_params();
GsChorusParams *chorus_params();
GsDelayParams *delay_params();
