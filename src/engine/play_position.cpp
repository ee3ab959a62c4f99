// The song's place in play: the play driver's state, the mix buffer, the
// block size and the time reports.
#include "engine/play_position.h"

#include "core/control.h"
#include "core/settings.h"
#include "engine/engine_parts.h"
#include "engine/engine_state.h"


int32_t blockFrames() { return 1 << fragmentBits(); }
int32_t bufferedFrames() { return engineParts().mixBuffer.writeFrame; }

int32_t secondsOf(int32_t sample) {
    EngineParts &E = engineParts();
    double d = E.playState.timeRatio * E.engineOutput.rate;
    if (d <= 0) return 0;
    return static_cast<int32_t>(sample / d);
}

void reportTime(int32_t sample) {
    ctlSendEvent(EV_PLAY_TIME, 0, secondsOf(sample), 0);
    ctlSendEvent(EV_REFRESH, 0, 0, 0);
}

void reportPause(int32_t paused, int32_t sample) { ctlSendEvent(EV_PAUSE_STATE, 0, paused, secondsOf(sample)); }
