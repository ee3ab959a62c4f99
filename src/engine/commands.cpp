// Player commands: the main and the early command poll, with pause, seeks,
// restart, volume, key, tempo, voices, drum channels, reload, resync and the
// rate and output changes.
#include "engine/commands.h"

#include <cstdint>

#include "engine/audio_feed.h"
#include "engine/channel.h"
#include "engine/engine_parts.h"
#include "engine/engine_state.h"
#include "engine/modulation.h"
#include "engine/play_position.h"
#include "engine/polyphony.h"
#include "engine/seek.h"
#include "engine/trace_queue.h"
#include "engine/voice.h"
#include "core/break_count.h"
#include "core/control.h"
#include "core/settings.h"
#include "input/song_info.h"
#include "instruments/loading.h"
#include "output/audio_queue.h"
#include "output/output.h"
#include "platform/platform.h"

namespace {

// One step of the tempo commands: a semitone's worth, 2^(1/12).
constexpr double kTempoStep = 1.0594630943592953;
// Enough steps to cross the whole tempo range from either end.
constexpr int32_t kMaxTempoSteps = 12 * 8 + 1;
constexpr int32_t kMinRate = 4000;
constexpr int32_t kMaxRate = 65000;
// The previous-song rule: within this many seconds of the song's start,
// "previous" goes back a file instead of restarting the song.
constexpr int32_t kPreviousFileSeconds = 2;

// The main poll goes on reading; any other value is its result.
constexpr int32_t kGoOn = INT32_MIN;


void defaultSleep(uint32_t ms) { platform::sleepMs(ms); }


int32_t readCommand(int32_t *value) {
    *value = 0;
    return ctl() && ctl()->read ? ctl()->read(value) : CMD_NONE;
}

void discard() { audioFeedFlush(1, pollPlayerCommandsEarly); }

bool quitRequested() { return runQuitRequested(); }

int32_t clampPosition(int64_t p, int32_t end) {
    if (p < 0) return 0;
    if (p > end) return end;
    return static_cast<int32_t>(p);
}

// Amplification by v percent, within 0..800; the voices follow at once
// unless the song is not rendering.
void changeVolume(int32_t v, bool voicesToo) {
    EngineParts &E = engineParts();
    int64_t a = static_cast<int64_t>(playerSettings().amplification) + v;
    if (a < 0) a = 0;
    if (a > kMaxAmplification) a = kMaxAmplification;
    playerSettings().amplification = static_cast<int32_t>(a);
    updateMasterGain();
    if (voicesToo) {
        for (int i = 0; i < E.voiceTable.upperVoices; i++) {
            Voice &voice = E.voices[i];
            if (voice.state == VS_FREE) continue;
            refreshVoiceGain(&voice);
            settleVoice(i, applyGains(&voice));
        }
    }
    ctlSendEvent(EV_AMPLIFICATION, 0, playerSettings().amplification, 0);
}

// Tempo faster or slower by n steps of 2^(1/12), from the position being
// heard; the position in the song stays where it is. The ratio stays within
// its range: a step beyond it goes only as far as the bound.
bool changeTempo(int32_t n, bool faster) {
    EngineParts &E = engineParts();
    if (n > kMaxTempoSteps) n = kMaxTempoSteps;
    double r = 1.0;
    for (int32_t i = 0; i < n; i++) r *= kTempoStep;
    const double old = E.playState.timeRatio;
    double ratio = faster ? old / r : old * r;
    if (ratio < kMinTimeRatio || ratio > kMaxTimeRatio) {
        ratio = ratio < kMinTimeRatio ? kMinTimeRatio : kMaxTimeRatio;
        r = faster ? old / ratio : ratio / old;
    }
    if (ratio == old || !(r > 1.0)) return false;
    resync(0, pollPlayerCommandsEarly);
    E.playState.timeRatio = ratio;
    const double scaled = faster ? E.playState.currentSample / r + 0.5 : r * E.playState.currentSample + 0.5;
    E.playState.currentSample = static_cast<int32_t>(scaled);
    traceSetOffset(E.playState.currentSample);
    // A paused song resumes at the same place in the song.
    if (E.playDriver.paused) E.playDriver.resumePosition = E.playState.currentSample;
    return true;
}

bool changeKey(int32_t v) {
    EngineParts &E = engineParts();
    int64_t k = static_cast<int64_t>(E.playState.globalTranspose) + v;
    if (k < -kMaxKeyOffset) k = -kMaxKeyOffset;
    if (k > kMaxKeyOffset) k = kMaxKeyOffset;
    if (k == E.playState.globalTranspose) return false;
    E.playState.globalTranspose = static_cast<int32_t>(k);
    return resync(1, pollPlayerCommandsEarly) != -1;
}

bool voicesAdded(int32_t n) {
    restoreVoiceLimit(0);
    addVoices(n);
    bool moved = resync(1, pollPlayerCommandsEarly) != -1;
    restoreVoiceLimit(1);
    return moved;
}

bool voicesRemoved(int32_t n) {
    EngineParts &E = engineParts();
    restoreVoiceLimit(0);
    bool moved = false;
    if (resync(1, pollPlayerCommandsEarly) != -1) {
        // The resync left no voice sounding: the limit simply goes down.
        int32_t limit = E.voiceTable.voiceLimit - n;
        E.voiceTable.voiceLimit = limit < kMinVoiceLimit ? kMinVoiceLimit : limit;
        if (E.voiceTable.upperVoices > E.voiceTable.voiceLimit) E.voiceTable.upperVoices = E.voiceTable.voiceLimit;
        sendEngineEvent(EV_VOICE_LIMIT, true, E.voiceTable.voiceLimit);
        moved = true;
    } else {
        removeVoices(n);
    }
    restoreVoiceLimit(1);
    return moved;
}

// The channel's drum status flips and stays as set for the rest of the song
// (and when the song is played again); the song is read again with it.
int32_t toggleDrumChannel(int32_t channel) {
    EngineParts &E = engineParts();
    E.playDriver.resumePosition = heardPosition();
    const uint32_t bit = 1u << channel;
    E.engineState.drums.fixedDrumChannels |= bit;
    E.engineState.drums.drumChannels ^= bit;
    E.engineSong.drums.fixedDrumChannels |= bit;
    E.engineSong.drums.drumChannels ^= bit;
    if (currentSongInfo()) {
        currentSongInfo()->drums.fixedDrumChannels |= bit;
        currentSongInfo()->drums.drumChannels ^= bit;
    }
    discard();
    return CMD_RELOAD;
}

// A command that leaves the song ends its pause too: the next song (or the
// next run) does not start paused without the host knowing.
void endPause() {
    EngineParts &E = engineParts();
    if (!E.playDriver.paused) return;
    E.playDriver.paused = 0;
    reportPause(0, E.playDriver.resumePosition);
}

// One command of the main poll: kGoOn, or the poll's result.
int32_t act(int32_t c, int32_t v, bool *moved) {
    EngineParts &E = engineParts();
    PlayDriverState &pd = E.playDriver;
    if (isSongLeavingCommand(c)) {
        discard();
        endPause();
        return c;
    }
    switch (c) {
    case CMD_PREVIOUS: {
        const int32_t p = heardPosition();
        discard();
        endPause();
        return p < kPreviousFileSeconds * E.engineOutput.rate ? CMD_PREVIOUS_FILE : CMD_RESTART;
    }
    case CMD_SEEK_AHEAD:
    case CMD_SEEK_BACK:
    case CMD_SEEK_TO: {
        if (c == CMD_SEEK_BACK && v < 0) return kGoOn;
        const int32_t end = songEndAtCurrentTempo();
        if (pd.paused) {
            int64_t p = c == CMD_SEEK_TO ? v : c == CMD_SEEK_AHEAD ? int64_t{pd.resumePosition} + v
                                                                   : int64_t{pd.resumePosition} - v;
            pd.resumePosition = clampPosition(p, end);
            reportPause(1, pd.resumePosition);
            return kGoOn;
        }
        int64_t target = v;
        if (c != CMD_SEEK_TO) {
            const int64_t p = heardPosition();
            target = c == CMD_SEEK_AHEAD ? p + v : p - v;
        }
        discard();
        if (target >= end) return CMD_SONG_END;
        const int32_t to = clampPosition(target, end);
        seekSongTo(to);
        reportTime(to);
        *moved = true;
        return kGoOn;
    }
    case CMD_PAUSE_TOGGLE:
        if (pd.paused) {
            const int32_t p = pd.resumePosition;
            pd.paused = 0;
            seekSongTo(p);
            reportPause(0, p);
        } else {
            pd.resumePosition = heardPosition();
            discard();
            pd.paused = 1;
            reportPause(1, pd.resumePosition);
        }
        *moved = true;
        return kGoOn;
    case CMD_RESTART:
        if (pd.paused) {
            pd.resumePosition = 0;
            reportPause(1, 0);
            return kGoOn;
        }
        discard();
        seekSongTo(0);
        reportTime(0);
        *moved = true;
        pd.resumePosition = 0;
        return kGoOn;
    case CMD_VOLUME_DELTA:
        changeVolume(v, true);
        return kGoOn;
    case CMD_KEY_RAISE:
    case CMD_KEY_LOWER:
        if (changeKey(v)) *moved = true;
        return kGoOn;
    case CMD_TEMPO_FASTER:
    case CMD_TEMPO_SLOWER:
        if (changeTempo(v, c == CMD_TEMPO_FASTER)) *moved = true;
        return kGoOn;
    case CMD_VOICES_ADD:
        if (v > 0 && voicesAdded(v)) *moved = true;
        return kGoOn;
    case CMD_VOICES_REMOVE:
        if (v > 0 && voicesRemoved(v)) *moved = true;
        return kGoOn;
    case CMD_DRUM_TOGGLE:
        if (v < 0 || v > 31) return kGoOn;
        return toggleDrumChannel(v);
    case CMD_RELOAD:
        pd.resumePosition = heardPosition();
        discard();
        return CMD_RELOAD;
    case CMD_RESYNC:
        if (resync(v, pollPlayerCommandsEarly) != -1) *moved = true;
        return kGoOn;
    case 24:
    case 25:
        // A resync always moves the event loop; it must be told.
        resync(0, pollPlayerCommandsEarly);
        *moved = true;
        return kGoOn;
    case CMD_RATE_CHANGE:
        if (changeRate(v, 1) == 0) return CMD_RELOAD;
        return *moved ? CMD_SEEK_TO : 0;
    case CMD_OUTPUT_SWITCH:
        if (!E.pendingDriver) return kGoOn;
        outputChanged(0);
        return CMD_RELOAD;
    default:
        // CMD_NONE, 9, 10, CMD_RATE_CHANGE_AT_LOAD (only while loading), 27
        // and codes the player does not know.
        return kGoOn;
    }
}

}  // namespace

PlayerCommandsClock defaultPlayerCommandsClock() { return {defaultSleep}; }

int32_t pollPlayerCommands() {
    EngineParts &E = engineParts();
    bool moved = false;
    for (;;) {
        int32_t v = 0;
        const int32_t c = readCommand(&v);
        if (c == CMD_NONE) {
            if (quitRequested()) return CMD_QUIT;
            if (!E.playDriver.paused) break;
            E.playerCommandsClock.sleepMs(kPausePollMs);
            continue;
        }
        const int32_t rc = act(c, v, &moved);
        if (rc != kGoOn) return rc;
    }
    return moved ? CMD_SEEK_TO : 0;
}

int32_t pollPlayerCommandsEarly() {
    EngineParts &E = engineParts();
    // A break or terminate signal ends the run here too: while a song loads,
    // and while the last one drains from the device.
    if (E.playDriver.songFromStdin) return quitRequested() ? CMD_QUIT : 0;
    int32_t v = 0;
    const int32_t c = readCommand(&v);
    if (c == CMD_NONE && quitRequested()) return CMD_QUIT;
    if (isSongLeavingCommand(c)) {
        endPause();
        return c;
    }
    switch (c) {
    case CMD_VOLUME_DELTA:
        changeVolume(v, false);
        return c;
    case CMD_PAUSE_TOGGLE:
        E.playDriver.paused = !E.playDriver.paused;
        reportPause(E.playDriver.paused, 0);
        return 0;
    case CMD_RATE_CHANGE_AT_LOAD:
    case CMD_RATE_CHANGE:
        return changeRate(v, 0) == 0 ? CMD_RELOAD : 0;
    case CMD_RESYNC:
        discard();
        return c;
    case CMD_OUTPUT_SWITCH:
        if (!E.pendingDriver) return 0;
        outputChanged(1);
        return CMD_RELOAD;
    default:
        return c;
    }
}

int32_t changeRate(int32_t rate, int32_t keepPosition) {
    if (!play_mode()) return -1;
    const int32_t oldRate = play_mode()->rate;
    if (rate == oldRate) return 1;
    if (rate < kMinRate || rate > kMaxRate) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "Out of sample rate: %d", rate);
        return -1;
    }
    const int32_t position = keepPosition ? heardPosition() : 0;
    int32_t asked = rate;
    if (!play_mode()->control || play_mode()->control(PM_REQ_RATE, &asked) == -1) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "Can't change sample rate to %d", rate);
        return -1;
    }
    play_mode()->rate = rate;
    // The song is read again at the new rate: the position moves with it.
    engineParts().playDriver.resumePosition =
        oldRate > 0 ? static_cast<int32_t>(static_cast<int64_t>(position) * rate / oldRate) : 0;
    discard();
    audioFeedSetup();
    audioQueueSetSoftBuffer(-1, -1);
    // The samples were prepared for the old rate.
    releaseAllInstruments(1);
    return 0;
}

void setPendingOutputDriver(OutputDriver *driver) { engineParts().pendingDriver = driver; }
OutputDriver *pendingOutputDriver() { return engineParts().pendingDriver; }

void outputChanged(int32_t mode) {
    EngineParts &E = engineParts();
    if (!E.pendingDriver) return;
    const int32_t position = mode == 0 ? heardPosition() : 0;
    if (mode != 2) discard();
    play_mode() = E.pendingDriver;
    E.playDriver.resumePosition = position;
    if (mode != 2) {
        audioFeedSetup();
        audioQueueSetSoftBuffer(-1, -1);
        clearLoadMarkers();
    }
    releaseAllInstruments(1);
    E.pendingDriver = nullptr;
}
