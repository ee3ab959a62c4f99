// Envelopes, modulation, gain law and pitch: a voice's musical state turned
// into the position increment and the two integer mixing gains.
#pragma once

#include <cstdint>

struct Voice;

void recomputePitch(Voice *v);   // pitch and step from bend, tuning, portamento
void updateVoiceGain(Voice *v);  // leftAmp, rightAmp, panMode
int applyGains(Voice *v);        // 1 when the voice was freed
int enterNextStage(Voice *v);    // 1 when the voice ended
int controlStep(Voice *v);       // one control step; 1 when the voice ended
int32_t vibratoStep(Voice *v, bool backward);
int32_t portamentoStep(Voice *v);  // returns the voice's portaInterval afterwards

// Step of a voice at its current pitch: 4096 * pitch * recordedRate / (rate * freqRoot), unsigned.
double baseIncrement(const Voice *v);
