// Envelopes, modulation, gain law and pitch: a voice's musical state turned
// into the position increment and the two integer mixing gains. The code
// works on one voice and tells its caller what became of it; the caller
// frees or ends the voice (settleVoice).
#pragma once

#include <cstdint>

#include "engine/voice_record.h"

// What a control-rate step left of the voice.
enum VoiceResult {
    kVoiceGoesOn = 0,
    kVoiceEnded,  // the envelope ran out: the voice is to end (voiceEnded)
    kVoiceFreed,  // held or released and no longer audible: the slot is to be freed
};

// What the pitch and gain code reads of a voice's channel (the channel code
// fills it in: channelViewOf).
struct VoiceChannelView {
    int32_t tuning;     // fine and coarse tuning in 1/8192 semitone, the unit of bend * bendRange
    int32_t bend;       // the wheel, -8192..8191
    int32_t bendRange;  // semitones of the full wheel
    double bendRatio;   // the ratio of bend and tuning; set when either is not 0
    bool vibratoOverride;  // the channel's NRPN vibrato replaces the sample's
    int32_t vibRate, vibDepth;
    int32_t expression, mainVolume;
    double drumLevelScale;  // the drum note's own level, 1.0 for none
};

void recomputePitch(Voice *v, const VoiceChannelView &c);   // pitch and step from bend, tuning, portamento
void updateVoiceGain(Voice *v, const VoiceChannelView &c);  // leftAmp, rightAmp, panMode
VoiceResult applyGains(Voice *v);     // the integer gains, or kVoiceFreed
VoiceResult enterNextStage(Voice *v);  // the next envelope stage, or kVoiceEnded
VoiceResult controlStep(Voice *v);    // one control step: envelope, tremolo, gains
int32_t vibratoStep(Voice *v, bool backward);
int32_t portamentoStep(Voice *v, const VoiceChannelView &c);  // returns the voice's portaInterval afterwards

// Step of a voice at its current pitch: 4096 * pitch * recordedRate / (rate * freqRoot), unsigned.
double baseIncrement(const Voice *v);
