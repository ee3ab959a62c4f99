// The play driver: the event loop of one song, block rendering into the mix
// buffer, the early and the normal end of a song, play-time reports, the
// recorded PCM file of -M, and the built-in command polls.
#include "engine/play_driver.h"

#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "common/block_pool.h"
#include "engine/audio_feed.h"
#include "engine/cache.h"
#include "engine/channel.h"
#include "engine/commands.h"
#include "engine/dispatch.h"
#include "engine/effects.h"
#include "engine/engine_parts.h"
#include "engine/engine_state.h"
#include "engine/polyphony.h"
#include "engine/render.h"
#include "engine/seek.h"
#include "engine/trace_queue.h"
#include "engine/voice.h"
#include "core/control.h"
#include "core/break_count.h"
#include "core/settings.h"
#include "input/compat_mode.h"
#include "input/event_list.h"
#include "input/song_info.h"
#include "instruments/loading.h"
#include "output/output.h"
#include "stream/url.h"
#include "wrd/wrd.h"


namespace {

// How far ahead the end check looks for a sounding event.
constexpr int kEndCheckEvents = 32;
// A channel silent this many seconds mixes into the main buffer again.
constexpr int32_t kReverbIdleSeconds = 4;
// The main buffer's own send to the per-channel reverb.
constexpr int32_t kMainReverbLevel = 40;
// The fade after the last notes were killed.
constexpr int32_t kFinalFadeFrames = 20;
constexpr int kRingOutHalfSeconds = 6;

// The per-channel reverb buses: 32 of one block, fixed so that the play
// thread never allocates for them.

int32_t valuesPerFrame() { return engineParts().engineOutput.mono ? 1 : 2; }

int32_t discardAudio() { return audioFeedFlush(1, pollCommandsEarly); }

bool quitRequested() { return runQuitRequested(); }

// ---- end of the song ---------------------------------------------------------

// The events from the current one on hold nothing audible: k >= 1 when ME_EOT
// is the k-th event, 0 when something may still sound or the end is too far.
int endCheck() {
    const SeqEvent *e = engineParts().playState.currentEvent;
    if (!e) return 0;
    for (int i = 0; i < kEndCheckEvents; i++, e++) {
        switch (e->code) {
        case ME_NOTEON:
        case ME_LAST:
        case ME_WRD:
        case ME_SHERRY:
            return 0;
        case ME_EOT:
            return i + 1;
        default:
            break;
        }
    }
    return 0;
}

// ---- block rendering -----------------------------------------------------------

void renderVoices(int32_t n) {
    EngineParts &E = engineParts();
    const int32_t stride = valuesPerFrame();
    int32_t *out = E.mixBuffer.data + static_cast<size_t>(E.mixBuffer.writeFrame) * static_cast<size_t>(stride);
    memset(out, 0, static_cast<size_t>(n) * static_cast<size_t>(stride) * sizeof(int32_t));
    markActiveChannels(n);

    // The per-channel reverb is fed here, chunk by chunk, from the buses that
    // exist only while the voices mix; the whole-output and the mono reverb
    // run in the output stage on whole blocks. They cannot share one moment:
    // playEnd resets the reverb while the mix buffer still holds frames that
    // only the output stage will take.
    int32_t *bus[32];
    const bool perChannel = playerSettings().reverbMode == 1 && !E.engineOutput.mono && !E.engineState.reverbBypassed;
    if (!perChannel) {
        for (auto &b : bus) b = out;
        mixVoiceBuses(bus, n);
        return;
    }

    if (E.engineState.reverbGroupsStale) {
        groupReverbChannels();
        E.engineState.reverbGroupsStale = false;
    }
    bool ownBus[32] = {};
    size_t used = 0;
    const int32_t idle = kReverbIdleSeconds * E.engineOutput.rate;
    for (int c = 0; c < 32; c++) {
        const ChannelState &cs = E.channelStates[c];
        if (cs.reverbGroup == -1 || E.playState.currentSample - cs.lastActiveSample >= idle) {
            bus[c] = out;
        } else if (cs.reverbGroup == c) {
            bus[c] = E.reverbScratch + used;
            used += static_cast<size_t>(n) * 2;
            ownBus[c] = true;
        } else {
            bus[c] = bus[cs.reverbGroup & 31];
        }
    }
    memset(E.reverbScratch, 0, used * sizeof(int32_t));
    mixVoiceBuses(bus, n);
    for (int c = 0; c < 32; c++)
        if (ownBus[c]) reverbFeed(bus[c], n * 2, E.channelStates[c].reverbSend);
    reverbFeed(out, n * 2, kMainReverbLevel);
    reverbProcess(out, n * 2);
}

// Recorded 16-bit samples, little- (mode 1) or big-endian (mode 2), at the
// mix buffer's full scale. What a short read leaves out is silence.
void renderPcm(int32_t n, bool bigEndian) {
    EngineParts &E = engineParts();
    const int32_t stride = valuesPerFrame();
    const size_t values = static_cast<size_t>(n) * static_cast<size_t>(stride);
    int32_t *out = E.mixBuffer.data + static_cast<size_t>(E.mixBuffer.writeFrame) * static_cast<size_t>(stride);
    unsigned char bytes[kMaxBlockFrames * 2 * 2];
    long got = 0;
    if (E.playDriver.pcmStream) {
        got = streamReadFull(E.playDriver.pcmStream, bytes, static_cast<long>(values * 2));
        if (got < 0) got = 0;
    }
    const size_t whole = static_cast<size_t>(got) / 2;
    for (size_t i = 0; i < whole; i++) {
        const unsigned char lo = bigEndian ? bytes[2 * i + 1] : bytes[2 * i];
        const unsigned char hi = bigEndian ? bytes[2 * i] : bytes[2 * i + 1];
        const int16_t s = static_cast<int16_t>(static_cast<uint16_t>(lo | hi << 8));
        out[i] = static_cast<int32_t>(s) * (1 << 13);
    }
    for (size_t i = whole; i < values; i++) out[i] = 0;
}

// Hands the whole buffer to the audio feed; -1 when writing failed.
int32_t queueBlock(int32_t frames) {
    int32_t rc = audioFeedBlock(engineParts().mixBuffer.data, frames);
    resetMixBuffer();
    return rc == -1 ? -1 : 0;
}

}  // namespace

// ---- songs -----------------------------------------------------------------------------

int32_t playSong(const SeqEvent *events, int32_t length) {
    EngineParts &E = engineParts();
    if (play_mode() && play_mode()->id == 'm') {
        int32_t rc = CMD_SONG_END;
        if (E.playDriverHooks.writeMidiFile)
            rc = E.playDriverHooks.writeMidiFile(events, length);
        else
            ctlMessage(MSG_ERROR, LV_NORMAL, "%s: MIDI files cannot be written by this build", play_mode()->description);
        int freeBlocks = recycledBlockCount();
        if (freeBlocks > 0) ctlMessage(MSG_INFO, LV_VERBOSE, "%d memory blocks are free", freeBlocks);
        return rc;
    }

    int32_t rc = playSongStart(events, length);
    if (rc != 0) return rc;
    while ((rc = playSongStep()) == 0) {
    }
    playSongFinish();
    return rc;
}

int32_t playSongStart(const SeqEvent *events, int32_t length) {
    EngineParts &E = engineParts();
    E.playDriver.songLength = length;
    E.playDriver.eventArray = events;
    E.voiceTable.notesCut = E.voiceTable.notesLost = 0;
    E.playDriver.endCheck = E.playDriver.loopPassesLeft == 0;
    deliver_wrd_event(-1, -1);
    resetAllChannels(0);

    if (!playerSettings().loadWhilePlaying && playerSettings().cacheSize > 0 && !songIsModule() && play_mode() &&
        (play_mode()->flags & ODF_PCM)) {
        cachePrescan(events);
        resetAllChannels(0);
    }

    int32_t rc = audioFeedFlush(0, pollCommandsEarly);
    if (isTerminalResult(rc)) return rc;

    seekToSample(E.playDriver.resumePosition);
    if (E.playDriver.resumePosition > 0)
        for (int c = 0; c < 32; c++) sendChannelState(c);
    return 0;
}

namespace {

// Renders toward sample t, at most to the end of the block being filled, so
// that one step never renders more than a block; the blocks come out as one
// call for the whole stretch would give them.
int32_t renderToward(int32_t t) {
    EngineParts &E = engineParts();
    int32_t n = t - E.playState.currentSample;
    const int32_t room = blockFrames() - E.mixBuffer.writeFrame;
    if (n > room) n = room;
    const int32_t rc = n > 0 ? renderFrames(n) : 0;
    if (rc != CMD_SEEK_TO) return rc;
    // A seek moved the song, as in playEvent; the steps go on from its place.
    reportTime(E.playState.currentSample);
    if (E.playDriver.resumePosition) E.playState.currentEvent++;
    return 0;
}

// The loop's end: the notes that sound are released, the reverb and what the
// mix buffer holds go on, and the song state becomes what a seek to the
// loop's start gives.
void loopBack() {
    EngineParts &E = engineParts();
    for (int i = 0; i < E.voiceTable.upperVoices; i++)
        if (E.voices[i].state & (VS_ON | VS_HELD)) beginRelease(i);
    if (E.playDriver.loopPassesLeft > 0) E.playDriver.loopPassesLeft--;
    E.playDriver.endCheck = E.playDriver.loopPassesLeft == 0;
    select_compat_mode(0);
    resetChannelStates();
    seedEngineRandom(0);
    E.playState.currentSample = 0;
    // As after a seek: the loop's first event is played next.
    E.playDriver.resumePosition = E.playDriver.loopStart > 0;
    replayFromStart(E.playDriver.loopStart);
    if (E.playDriver.resumePosition) E.playState.currentEvent++;
}

}  // namespace

int32_t playSongStep() {
    EngineParts &E = engineParts();
    const SeqEvent *e = E.playState.currentEvent;
    E.playDriver.resumePosition = 1;
    const bool pcm = play_mode() && (play_mode()->flags & ODF_PCM) && !(play_mode()->flags & ODF_EVENTS);
    if (pcm) {
        const int32_t t = eventSample(e);
        if (E.playDriver.loopPassesLeft != 0 && (t >= E.playDriver.loopEnd || e->code == ME_EOT)) {
            if (E.playState.currentSample < E.playDriver.loopEnd) return renderToward(E.playDriver.loopEnd);
            loopBack();
            return 0;
        }
        if (t - E.playState.currentSample > blockFrames() - E.mixBuffer.writeFrame) return renderToward(t);
    }
    int32_t rc = playEvent(e);
    if (rc != 0) return rc;
    // A driver that plays nothing returns 0 even for the last event; the
    // array ends there all the same.
    if (e->code == ME_EOT && E.playState.currentEvent == e) return CMD_SONG_END;
    if (E.playDriver.resumePosition) E.playState.currentEvent++;
    return 0;
}

void playSongFinish() {
    EngineParts &E = engineParts();
    if (E.playDriver.songCounter == 0) {
        int freeBlocks = recycledBlockCount();
        if (freeBlocks > 0) ctlMessage(MSG_INFO, LV_VERBOSE, "%d memory blocks are free", freeBlocks);
    }
    E.playDriver.songCounter = (E.playDriver.songCounter + 1) & 3;
    // Whatever a command left queued belongs to this song.
    if (tracePendingCount() > 0) traceFlush();
}

int32_t playEvent(const SeqEvent *e) {
    EngineParts &E = engineParts();
    if (play_mode() && (play_mode()->flags & ODF_EVENTS))
        return play_mode()->control ? play_mode()->control(PM_REQ_MIDI, const_cast<SeqEvent *>(e)) : 0;
    if (play_mode() && !(play_mode()->flags & ODF_PCM)) return 0;

    E.playState.currentEvent = e;
    const int32_t t = eventSample(e);
    if (ctl()->verbosity >= LV_DEBUG_SILLY)
        ctlMessage(MSG_INFO, LV_DEBUG_SILLY, "Midi Event %d: %s %d %d %d", t, event_type_name(e->code), e->chan, e->data1,
                   e->data2);

    if (t > E.playState.currentSample) {
        const int32_t rc = renderFrames(t - E.playState.currentSample);
        ctlSendEvent(EV_REFRESH, 0, 0, 0);
        if (rc == CMD_SEEK_TO) {
            // The seek moved the song; the loop goes on from its new place.
            reportTime(E.playState.currentSample);
            return 0;
        }
        if (rc != 0) return rc;
    }

    applyEvent(e);
    return e->code == ME_EOT ? playEnd() : 0;
}

int32_t renderFrames(int32_t n) {
    EngineParts &E = engineParts();
    if (n == 0) {
        int32_t rc = 0;
        if (E.mixBuffer.writeFrame > 0) {
            ctlMessage(MSG_INFO, LV_DEBUG_SILLY, "output data (%d)", E.mixBuffer.writeFrame);
            rc = queueBlock(E.mixBuffer.writeFrame);
        }
        resetMixBuffer();
        return rc;
    }
    const int32_t block = blockFrames();
    while (n + E.mixBuffer.writeFrame >= block) {
        int32_t rc = pollCommands();
        if (rc != 0) return rc;
        const int32_t k = block - E.mixBuffer.writeFrame;
        renderBlock(k);
        n -= k;
        ctlMessage(MSG_INFO, LV_DEBUG_SILLY, "output data (%d)", block);
        reduceForQueue();
        if (queueBlock(block) == -1) return -1;
        // A device that takes every block at once paces the renderer itself:
        // the entries the listener has reached are delivered block by block.
        if (ctl()->trace) traceRunDue();
        if (E.playState.currentEvent && E.playState.currentEvent->code != ME_EOT) sendPlayTime();
        if (quitRequested()) return CMD_QUIT;
        if (E.voiceTable.upperVoices == 0 && E.playDriver.endCheck) {
            int k2 = endCheck();
            if (k2 >= 1) {
                if (k2 > 1) ctlMessage(MSG_INFO, LV_VERBOSE, "Last %d MIDI events are ignored", k2 - 1);
                return playEnd();
            }
        }
    }
    if (n > 0) renderBlock(n);
    return 0;
}

void renderBlock(int32_t n) {
    EngineParts &E = engineParts();
    if (n <= 0) return;
    switch (E.engineSong.pcmMode) {
    case 0:
        renderVoices(n);
        break;
    case 1:
    case 2:
        renderPcm(n, E.engineSong.pcmMode == 2);
        break;
    default:
        // An unknown form has nothing to play: the time passes in silence.
        memset(E.mixBuffer.data + static_cast<size_t>(E.mixBuffer.writeFrame) * static_cast<size_t>(valuesPerFrame()), 0,
               static_cast<size_t>(n) * static_cast<size_t>(valuesPerFrame()) * sizeof(int32_t));
        break;
    }
    E.mixBuffer.writeFrame += n;
    E.playState.currentSample += n;
}

int32_t playEnd() {
    EngineParts &E = engineParts();
    E.playDriver.endCheck = false;
    const int32_t rate = E.engineOutput.rate;
    int32_t rc = 0;
    auto render = [&](int32_t frames) {
        rc = renderFrames(frames);
        return isTerminalResult(rc);
    };
    bool cut = false;
    if (E.voiceTable.upperVoices > 0) {
        cut = render(rate);
        if (!cut) {
            for (int i = 0; i < E.voiceTable.upperVoices; i++)
                if (E.voices[i].state & (VS_ON | VS_HELD)) beginRelease(i);
            for (int i = 0; i < kRingOutHalfSeconds && !cut && E.voiceTable.upperVoices > 0; i++) cut = render(rate / 2);
        }
        if (!cut) {
            killAllVoices();
            cut = render(kFinalFadeFrames);
            E.voiceTable.upperVoices = 0;
        }
    }
    if (!cut) {
        reverbReset(rate);
        clearReverbSends();
        cut = render(rate);
    }
    if (!cut) {
        rc = renderFrames(0);
        if (rc == 0) {
            if (ctl()->trace) {
                rc = audioFeedFlush(0, pollCommandsEarly);
            } else {
                traceFlush();
                rc = audioFeedWriteOut(pollCommandsEarly);
            }
        }
        cut = isTerminalResult(rc);
    }
    if (cut) discardAudio();
    ctlMessage(MSG_INFO, LV_VERBOSE, "Playing time: ~%d seconds", E.playState.currentSample / rate + 2);
    ctlMessage(MSG_INFO, LV_VERBOSE, "Notes cut: %d", E.voiceTable.notesCut);
    ctlMessage(MSG_INFO, LV_VERBOSE, "Notes lost totally: %d", E.voiceTable.notesLost);
    return cut ? rc : CMD_SONG_END;
}

void sendPlayTime() {
    EngineParts &E = engineParts();
    int32_t seconds = secondsOf(E.playState.currentSample);
    int32_t active = countActiveVoices();
    if (seconds == E.playDriver.lastSeconds && active == E.playDriver.lastVoices) return;
    E.playDriver.lastSeconds = seconds;
    E.playDriver.lastVoices = active;
    ctlSendEvent(EV_PLAY_TIME, 1, seconds, active);
}

// ---- command polls -----------------------------------------------------------------------

int32_t pollCommands() { return pollPlayerCommands(); }

int32_t pollCommandsEarly() { return pollPlayerCommandsEarly(); }

// ---- what the rest of the player calls ----------------------------------------------------

void afterInstrumentLoaded() { audioFeedEndOfData(); }
