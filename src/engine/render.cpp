// Block rendering of the voices for the play driver.
#include "engine/render.h"

#include <cstring>

#include "engine/channel.h"
#include "engine/engine_parts.h"
#include "engine/engine_state.h"
#include "engine/mix.h"
#include "engine/voice.h"

void markActiveChannels(int32_t frames) {
    EngineParts &E = engineParts();
    const int32_t until = E.playState.currentSample + frames;
    for (int i = 0; i < E.voiceTable.upperVoices; i++)
        if (E.voices[i].state != VS_FREE) E.channelStates[E.voices[i].channel].lastActiveSample = until;
}

void mixVoiceBuses(int32_t *const bus[32], int32_t frames) {
    EngineParts &E = engineParts();
    int32_t blockStart = E.playState.currentSample;
    for (int i = 0; i < E.voiceTable.upperVoices; i++) {
        Voice &v = E.voices[i];
        if (v.state == VS_FREE) continue;
        addVoiceToMix(E, bus[v.channel & 31], &v, frames);
        if (v.state == VS_FREE || v.endTime <= 0) continue;
        if (v.endTime == 1) {
            // The data ended in this block: free the voice now, whatever the
            // block's start time.
            freeVoice(i);
            sendNoteState(i);
        } else if (v.endTime < blockStart) {
            // The hold timeout: only a voice still held by the pedal is
            // released, and only once.
            v.endTime = -1;
            if (v.state == VS_HELD) beginRelease(i);
        }
    }
    lowerUpperVoices();
}

void renderVoiceFrames(int32_t *buffer, int32_t frames) {
    memset(buffer, 0, static_cast<size_t>(frames) * (engineParts().engineOutput.mono ? 1 : 2) * sizeof(int32_t));
    markActiveChannels(frames);
    int32_t *bus[32];
    for (auto &b : bus) b = buffer;
    mixVoiceBuses(bus, frames);
}
