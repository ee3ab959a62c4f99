// The audio queue: between the play driver, which renders blocks of 32-bit
// samples, and the current output driver. It converts every block to the
// driver's encoding, writes it straight to a file writer or, for a real-time
// device, through a soft buffer of fixed-size buckets, keeps the play clock
// (how many frames the listener has heard) and drains or discards what is
// queued. Everything runs on the play thread.
#pragma once

#include <cstdint>

struct OutputDriver;

// What the queue needs from the engine and the player commands. Each hook may
// be null: no output effects, no trace queue, no commands while draining.
struct AudioQueueHooks {
    void (*applyOutputEffects)(int32_t *buf, int32_t frames);  // the output stage, before conversion
    void (*resetOutputEffects)();
    int32_t (*traceRunDue)();      // runs due trace entries; 1 when entries remain
    int32_t (*traceTimeToNext)();  // frames until the next entry is due; -1 none, 0 position unknown
    void (*traceFlush)();          // runs every pending entry and empties the trace queue
    int32_t (*pollCommandsEarly)();  // the early command poll, while the queue drains
};
extern AudioQueueHooks audioQueueHooks;

// The time source of the play clock and the waits. Tests replace it with a
// simulated clock; by default it is the platform's monotonic clock and sleep.
struct AudioQueueClock {
    uint64_t (*nowUs)();
    void (*sleepMs)(uint32_t ms);
};
extern AudioQueueClock audioQueueClock;

// Sets the queue up for the current driver (play_mode), after it has been
// opened and after every rate or driver change: frame and bucket sizes, the
// device queue size (asked from the driver or measured), output effects,
// counters and clock reset.
void audioQueueSetup();
// Sizes the soft buffer: the most seconds it holds and the seconds that must
// be queued before the device is fed. A negative argument keeps the previous value.
void audioQueueSetSoftBuffer(double maxSeconds, double fillSeconds);
// Interprets the -q texts ("5.0" and "100%" when null): a number is seconds,
// a number followed by '%' a percentage of the device queue's duration (for
// the maximum, the part beyond 100%); then sizes the soft buffer.
void audioQueueApplyBufferSettings(const char *maxText, const char *fillText);
// Turns a -q text into seconds (as audioQueueApplyBufferSettings does).
double audioQueueBufferSeconds(const char *text, bool isMaximum);

// Queues `frames` frames of the 32-bit buffer. The buffer is changed: output
// effects and the conversion work in place. 0 frames means "the end of the
// data for now": full buckets go to the device. Returns 0, or -1 when a
// write failed.
int32_t audioQueueAdd(int32_t *buf, int32_t frames);
// Drains the queue (plays out everything queued, waiting for the device) or,
// with `discard`, drops it. Returns 0, or the terminal command (or -1, or
// CMD_RELOAD from a rate or output change) that cut the drain short.
int32_t audioQueueFlush(int32_t discard);
// Writes out every queued bucket (the last one padded with silence) and tells
// the driver that writing is complete, without waiting for the device to play
// it. Returns 0, or as audioQueueFlush.
int32_t audioQueueWriteOut();

// The play clock: frames heard since the clock last started (the last flush,
// discard or set-up); -1 when the driver cannot tell (file writers). Add the
// render position at which the clock started to get the audible position.
int32_t audioQueuePlayedFrames();
// Frames written to the device and not yet heard.
int32_t audioQueueFramesInDevice();
// Frames the device takes without blocking.
int32_t audioQueueFramesFillable();
// How full the device's queue is, 0..1 (1 for drivers without a device queue).
double audioQueueFillRatio();
// The device's queue size in frames (0 without a device queue).
int32_t audioQueueDeviceFrames();
// Frames held in the soft buffer's buckets.
int32_t audioQueueSoftBufferFrames();
// True while the soft buffer is still filling up before the device is fed.
bool audioQueueFilling();

// The fragment size for a PCM driver at start-up (stored in its second
// `extra` value): frame size x 2^bits, halved until two fragments hold at most
// two seconds and one lasts at most 0.2 seconds.
int32_t audioQueueComputeFragmentSize(OutputDriver *driver, int32_t bits);

// The start and end of a run: the fragment size for the driver's second extra
// value (bytes, 0 without a driver), the set-up for the opened driver with
// the -q texts applied, and the discard of what is queued after a break.
int32_t audioQueueFragmentSizeForRun();
void audioQueueSetupForRun();
void audioQueueDiscardForRun();

// Frees the soft buffer (the end of a run).
void audioQueueFree();

// Figures of the current set-up, for diagnostics and tests.
struct AudioQueueInfo {
    int32_t frameSize;
    int32_t bucketSize;         // bytes
    int32_t deviceQueueBytes;   // 0 without a device queue
    int32_t bucketCount;        // N
    int64_t fillThreshold;      // frames
    double maxSeconds;
    double fillSeconds;
};
AudioQueueInfo audioQueueInfo();
