// The audio feed: the output stage, then the audio queue's non-blocking steps,
// with the waits between them (trace entries, command polls, sleeps).
#include "engine/audio_feed.h"

#include "core/control.h"
#include "engine/effects.h"
#include "engine/trace_queue.h"
#include "output/audio_queue.h"

namespace {

constexpr uint64_t kUsPerSecond = 1000000;
// Longest sleep of a drain between two looks for commands: a device that took
// a whole song at once (ALSA's null device does) is waited for in steps, so
// that a quit or a break still ends the wait.
constexpr uint64_t kDrainPollUs = 50000;

int32_t poll(AudioFeedPoll p) { return p ? p() : 0; }

// Sleeps until the trace queue's next entry is due, at most a fifth of the
// device queue.
void traceWait() {
    const int32_t rate = audioQueueRate();
    if (audioQueueDeviceFrames() == 0 || rate <= 0) return;
    int32_t r = traceTimeToNext();
    if (r == 0) return;
    int64_t w = audioQueueDeviceFrames() / 5;
    if (r > 0 && r < w) w = r;
    audioQueueSleepUs(static_cast<uint64_t>(w) * kUsPerSecond / static_cast<uint64_t>(rate));
}

// A command that cut a drain short: terminal ones drop what is queued; a
// reload (the rate or the driver changed) has set the queue up again already.
int32_t cutShort(int32_t rc) {
    if (rc != CMD_RELOAD) audioQueueDrop();
    return rc;
}

// Writes every queued bucket, the last padded with silence, delivering due
// trace entries and polling for commands after each. 0, or the command that
// cut it short.
int32_t writeOutBuckets(AudioFeedPoll p) {
    audioQueuePadTail();
    while (audioQueueHasBuckets()) {
        if (audioQueueWriteHeadBucket() == -1) return cutShort(-1);
        // Writing out the last seconds of a song blocks on the device: what
        // the listener hears meanwhile is reported as it is heard.
        traceRunDue();
        int32_t rc = poll(p);
        if (isTerminalResult(rc) || rc == CMD_RELOAD) return cutShort(rc);
    }
    return 0;
}

}  // namespace

void audioFeedSetup() {
    audioQueueSetup();
    resetOutputEffects();
}

void audioFeedSetupForRun() {
    audioQueueSetupForRun();
    resetOutputEffects();
}

int32_t audioFeedBlock(int32_t *buf, int32_t frames) {
    if (!audioQueueTakesSamples()) return 0;
    if (frames <= 0) return audioQueueEndOfData();
    applyOutputEffects(buf, frames);
    AudioQueueChunk rest;
    if (audioQueueOffer(buf, frames, &rest) == -1) return -1;
    while (rest.left > 0) {
        if (ctl() && ctl()->trace) {
            traceRunDue();
            traceWait();
            traceRunDue();
            if (audioQueueMoveFullBuckets() == -1) return -1;
        } else if (audioQueueWriteHeadBucket() == -1) {
            // Every bucket is full now; this write blocks until the device takes it.
            return -1;
        }
        audioQueueOfferRest(&rest);
    }
    return 0;
}

int32_t audioFeedEndOfData() { return audioQueueEndOfData(); }

int32_t audioFeedFlush(int32_t discard, AudioFeedPoll p) {
    audioQueueForgetAdded();
    resetOutputEffects();
    if (!audioQueueHasDriver()) return 0;
    if (discard) {
        traceFlush();
        if (audioQueueDiscard()) return 0;
        ctlMessage(MSG_ERROR, LV_NORMAL, "ERROR: Can't discard audio buffer");
    }
    if (!audioQueueRealtime()) {
        audioQueueFlushFile();
        return 0;
    }

    int32_t rc = writeOutBuckets(p);
    if (rc != 0) return rc;
    audioQueueFinishWriting();

    // Wait for the device to play out what it holds.
    const int32_t rate = audioQueueRate();
    const uint64_t t0 = audioQueueNowUs();
    const int64_t f0 = audioQueueFramesInDevice();
    const uint64_t end = rate > 0 ? t0 + static_cast<uint64_t>(f0) * kUsPerSecond / static_cast<uint64_t>(rate) : t0;
    for (int round = 0;; round++) {
        if (round > 0 && audioQueueFramesInDevice() == 0) break;
        rc = poll(p);
        if (isTerminalResult(rc) || rc == CMD_RELOAD) return cutShort(rc);
        int32_t remaining = traceRunDue();
        uint64_t now = audioQueueNowUs();
        if (end <= now + kUsPerSecond / 10) break;
        if (remaining) traceWait();
        else audioQueueSleepUs(end - now < kDrainPollUs ? end - now : kDrainPollUs);
    }
    traceFlush();
    audioQueueFinishDrain();
    return 0;
}

int32_t audioFeedWriteOut(AudioFeedPoll p) {
    if (!audioQueueHasDriver()) return 0;
    if (audioQueueRealtime()) {
        int32_t rc = writeOutBuckets(p);
        if (rc != 0) return rc;
    }
    audioQueueFinishWriting();
    return 0;
}
