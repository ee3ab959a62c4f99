// The output stage in its order (the whole-output reverb forms, the output
// delay, noise shaping for 8-bit linear output) and its reset; the audio feed
// runs both.
#include "engine/effects.h"
#include "engine/block_size.h"
#include "engine/engine_state.h"
#include "core/settings.h"
#include "output/output.h"

void applyOutputEffects(int32_t *buffer, int32_t frames) {
    const OutputDriver *pm = play_mode();
    if (!pm || !buffer || frames <= 0) return;
    if (frames > kMaxBlockFrames) frames = kMaxBlockFrames;
    const bool mono = (pm->encoding & ENC_MONO) != 0;
    const int32_t mode = playerSettings().reverbMode;
    if (mode != 0) {
        if (mono) {
            reverbProcessMono(buffer, frames);
        } else if (mode < 0 || mode == 2) {
            // Mode 2 is the global reverb: the whole output at the level a
            // channel has by default (mode 1 feeds per-channel buses instead).
            reverbFeed(buffer, 2 * frames, mode < 0 ? -mode : kGlobalReverbLevel);
            reverbProcess(buffer, 2 * frames);
        }
    }
    outputDelay(buffer, frames);
    if (!(pm->encoding & (ENC_16BIT | ENC_ULAW | ENC_ALAW))) noiseShape(buffer, frames);
}

void resetOutputEffects() {
    reverbReset(outputRate());
    outputDelay(nullptr, 0);
    clearNoiseShaping();
}
