// Seeking: the silent replay of a song's control events up to a position, and
// the resynchronisation of the renderer with the audible position.
#include "engine/seek.h"

#include "engine/engine_parts.h"
#include "engine/engine_state.h"
#include "engine/event_state.h"
#include "engine/audio_feed.h"
#include "engine/channel.h"
#include "engine/play_position.h"
#include "engine/tables.h"
#include "engine/trace_queue.h"
#include "core/control.h"
#include "input/compat_mode.h"
#include "output/audio_queue.h"
#include "wrd/wrd.h"

namespace {

// The WRD reader's skip marks around a replay.
constexpr int32_t kWrdSkipStart = 61;
constexpr int32_t kWrdSkipEnd = 62;
constexpr int32_t kWrdSkipArg = 32767;


void wrdCommand(int32_t code, int32_t arg) { deliver_wrd_event(code, arg); }

int32_t eventTime(const SeqEvent *e) { return truncToInt32(e->stamp * engineParts().playState.timeRatio + 0.5); }

// One event of the replay: the state change plain playback makes, without
// sound and without reports (there are no voices while the replay runs). WRD
// events run at once, so the WRD screen is rebuilt by the replay itself.
void replayEvent(const SeqEvent *e) {
    switch (e->code) {
    case ME_WRD:
        wrdCommand(e->chan, e->data1 | e->data2 << 8);
        break;
    case ME_SHERRY:
        deliver_sherry_event(e->chan | e->data1 << 8 | e->data2 << 16);
        break;
    default:
        applyEventState(e);
        break;
    }
}

}  // namespace

bool seekingInProgress() { return engineParts().seeking; }

void seekToSample(int32_t p) {
    EngineParts &E = engineParts();
    traceFlush();
    E.playState.currentEvent = nullptr;
    if (p < E.playState.currentSample) E.playState.currentSample = 0;
    select_compat_mode(0);
    resetAllChannels(0);
    resetMixBuffer();
    replayFromStart(p);
    ctlSendEvent(EV_RESET, 0, 0, 0);
    traceSetOffset(p);
}

void replayFromStart(int32_t p) {
    EngineParts &E = engineParts();
    E.playState.currentEvent = E.playDriver.eventArray;
    E.playState.currentTempo = 500000;
    if (p != 0) skipEvents(p);
    for (auto &c : E.channelStates) c.lastActiveSample = E.playState.currentSample;
}

void skipEvents(int32_t until) {
    EngineParts &E = engineParts();
    E.seeking = true;
    wrdCommand(kWrdSkipStart, kWrdSkipArg);
    const SeqEvent *first = E.playDriver.eventArray;
    const SeqEvent *e = E.playState.currentEvent ? E.playState.currentEvent : first;
    if (!e) {
        E.seeking = false;
        return;
    }
    for (;; e++) {
        E.playState.currentEvent = e;
        const int32_t t = eventTime(e);
        if (t >= until) {
            wrdCommand(kWrdSkipEnd, kWrdSkipArg);
            if (e != first) {
                E.playState.currentEvent = e - 1;
            } else {
                // Nothing was replayed: the event loop must play the first
                // event instead of stepping past it.
                E.playDriver.resumePosition = 0;
            }
            E.playState.currentSample = until;
            E.seeking = false;
            return;
        }
        if (e->code == ME_EOT) {
            // The song ends before the position: the event loop goes on
            // with the end of the song, whose time the tempo ratio scales
            // like every other event's.
            E.playState.currentSample = t;
            if (e != first) E.playState.currentEvent = e - 1;
            else E.playDriver.resumePosition = 0;
            E.seeking = false;
            return;
        }
        replayEvent(e);
    }
}

// While the song is paused the listener is where it will resume (the queue
// was discarded when the pause began).
int32_t knownPosition() { return engineParts().playDriver.paused ? engineParts().playDriver.resumePosition : audiblePosition(); }

int32_t heardPosition() {
    int32_t p = knownPosition();
    return p == -1 ? engineParts().playState.currentSample : p;
}

void seekSongTo(int32_t p) {
    seekToSample(p);
    // At the very start the first event has not been played yet.
    if (p == 0) engineParts().playDriver.resumePosition = 0;
}

int32_t resync(int32_t mustKnow, AudioFeedPoll poll) {
    int32_t p = knownPosition();
    if (p == -1) {
        if (mustKnow) return -1;
        p = engineParts().playState.currentSample;
    }
    audioFeedFlush(1, poll);
    seekSongTo(p);
    return p;
}

int32_t songEndAtCurrentTempo() {
    EngineParts &E = engineParts();
    return truncToInt32(static_cast<double>(E.playDriver.songLength) * E.playState.timeRatio + 0.5);
}
