// The audio queue: between the play driver, which renders blocks of 32-bit
// samples, and the current output driver. It converts every block to the
// driver's encoding, writes it straight to a file writer or, for a real-time
// device, through a soft buffer of fixed-size buckets, keeps the play clock
// (how many frames the listener has heard) and gives the steps of draining
// and discarding what is queued. None of its calls waits but for a device
// write; the engine's audio feed waits for room, drains and runs what is due
// meanwhile. Everything runs on the play thread.
#pragma once

#include <cstdint>

struct OutputDriver;

// The time source of the play clock and the waits. Tests replace it with a
// simulated clock; by default it is the platform's monotonic clock and sleep.
struct AudioQueueClock {
    uint64_t (*nowUs)();
    void (*sleepMs)(uint32_t ms);
};
// The calling player's clock.
AudioQueueClock &audioQueueClock();

// Sets the queue up for the current driver (play_mode()), after it has been
// opened and after every rate or driver change: frame and bucket sizes, the
// device queue size (asked from the driver or measured), counters and clock
// reset.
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

// True when the driver takes samples (ODF_PCM).
bool audioQueueTakesSamples();
// What of a block did not fit into the soft buffer yet: converted bytes.
struct AudioQueueChunk {
    const unsigned char *bytes = nullptr;
    int32_t left = 0;
};
// Converts `frames` frames of the 32-bit buffer in place and queues them
// without waiting for room: a file writer or a device without a soft buffer
// is written at once, full buckets go to the device as far as it takes them,
// and the rest goes into free buckets; what did not fit is left in *rest.
// Returns 0, or -1 when a write failed.
int32_t audioQueueOffer(int32_t *buf, int32_t frames, AudioQueueChunk *rest);
// Puts more of *rest into free buckets; the soft buffer no longer fills up.
void audioQueueOfferRest(AudioQueueChunk *rest);
// The end of the data for now: unless the soft buffer is still filling, full
// buckets go to the device as far as it takes them. 0, or -1.
int32_t audioQueueEndOfData();
// Full buckets to the device as far as it takes them without blocking. 0, or -1.
int32_t audioQueueMoveFullBuckets();
// True while buckets are queued.
bool audioQueueHasBuckets();
// Writes the head bucket to the device (blocking until the device takes it)
// and frees it; 0 with none queued, -1 when the write failed.
int32_t audioQueueWriteHeadBucket();
// Pads the tail bucket with silence to a whole bucket.
void audioQueuePadTail();

// The steps of draining and discarding.
bool audioQueueHasDriver();
bool audioQueueRealtime();  // ODF_PCM and ODF_DEVICE_QUEUE
int32_t audioQueueRate();
// Starts counting the frames added (for the fill threshold) from 0 again.
void audioQueueForgetAdded();
// Asks the driver to drop what it holds and empties the queue; false, with
// nothing changed, when the driver cannot.
bool audioQueueDiscard();
// Asks the driver to drop what it holds and empties the queue, whatever the driver answers.
void audioQueueDrop();
// For a driver without a device queue: the driver flushes, the clock restarts.
void audioQueueFlushFile();
// Tells the driver that writing is complete.
void audioQueueFinishWriting();
// After a drain: the driver flushes, the queue is empty and the clock restarts.
void audioQueueFinishDrain();
// The play clock's time source, for waits.
uint64_t audioQueueNowUs();
void audioQueueSleepUs(uint64_t us);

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

// The start of a run: the fragment size for the driver's second extra value
// (bytes, 0 without a driver), and the set-up for the opened driver with the
// -q texts applied.
int32_t audioQueueFragmentSizeForRun();
void audioQueueSetupForRun();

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
