// The audio queue: conversion, the soft buffer of buckets in front of a
// real-time device, the play clock, and the steps of draining and discarding.
#include "output/audio_queue.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "core/control.h"
#include "core/settings.h"
#include "output/output.h"
#include "output/output_state.h"
#include "platform/platform.h"

namespace {

// Carries rendered samples to the output driver and keeps track of how much has been played.
// Samples are converted to the driver's encoding, then either written straight out or, for a
// real-time device with a known queue size, collected in a linked list of buckets that move on as
// the device gets room. When the driver cannot report its position, a play clock estimates it from
// the time of the writes. All of this works on one AudioQueue per player, reached through queue().
// The driver set-up has to come before the sizing of the soft buffer, which depends on the bucket
// duration and device queue found there.
struct Bucket {
    unsigned char *data;
    int32_t fill;  // bytes
    Bucket *next;
};

// The soft buffer never takes more memory than this, whatever -q asks for.
constexpr uint64_t kMaxSoftBufferBytes = 256u << 20;
constexpr uint64_t kUsPerSecond = 1000000;

}  // namespace

// A player's audio queue.
struct AudioQueue {
    // The time source is a pair of function pointers that audioQueueClock() exposes, so a caller
    // can put in another clock.
    AudioQueueClock clock = {platform::monotonicUs, platform::sleepMs};
    OutputDriver *driver = nullptr;
    int32_t rate = 0;
    int32_t frameSize = 4;
    int32_t bucketSize = 16384;
    double bucketTime = 0;
    int32_t deviceQueue = 0;  // bytes; 0 without a device queue
    bool realtime = false;    // ODF_PCM and ODF_DEVICE_QUEUE

    // The soft buffer: N buckets in one allocation.
    Bucket *buckets = nullptr;
    // One block cut into bucketCount pieces; each bucket's data points into it, so buckets are
    // never freed singly.
    unsigned char *memory = nullptr;
    int32_t bucketCount = 0;
    // The bucket size the memory was cut for. When it differs from bucketSize the buckets no
    // longer fit and must be allocated anew.
    int32_t allocatedBucketSize = 0;
    Bucket *freeList = nullptr;
    // The oldest bucket, written first. The tail is the one being filled, so only the tail can be
    // partly full.
    Bucket *head = nullptr;
    Bucket *tail = nullptr;
    unsigned char silence[4] = {0, 0, 0, 0};  // one frame of the encoding's silence

    double maxSeconds = 0;
    double fillSeconds = 0;
    int64_t threshold = 0;  // frames added before the device is fed
    // While true, audioQueueOffer collects samples without feeding the device.
    bool filling = false;
    int64_t added = 0;  // frames added since the last flush

    // Play clock.
    int64_t playBase = 0;  // frames known to be played
    // playBase + pending is the total written since the clock was reset, or since the driver last
    // supplied a position.
    int64_t pending = 0;   // frames written since the time stamp
    uint64_t stampUs = 0;
};

// The buckets and their memory come from malloc-style calls and the queue itself from new, so each
// is released in its own way.
void OutputPartFree::operator()(AudioQueue *p) const {
    if (p) {
        free(p->buckets);
        free(p->memory);
    }
    delete p;
}

namespace {

// The queue is created on first use, so the functions here can be called before the set-up and
// then see the default values.
AudioQueue &queue() {
    OutputPart<AudioQueue> &part = outputState().audioQueue;
    if (!part) part.reset(new AudioQueue);
    return *part;
}

uint64_t nowUs() { return queue().clock.nowUs(); }

// Rounds down to whole milliseconds: 1500 sleeps 1 ms, and anything below 1000 asks for 0.
void sleepUs(uint64_t us) { queue().clock.sleepMs(static_cast<uint32_t>(us / 1000)); }

// A missing driver or control function gives the same -1 as a refused request, so callers need
// just one fallback path.
int32_t askDriver(int32_t request, int32_t *value) {
    AudioQueue &aq = queue();
    if (!aq.driver || !aq.driver->control) return -1;
    return aq.driver->control(request, value);
}

// ---- play clock --------------------------------------------------------------

int64_t elapsedFrames(uint64_t now) {
    AudioQueue &aq = queue();
    // The difference is unsigned and would wrap to a huge value if `now` lay before the stamp.
    if (now <= aq.stampUs || aq.rate <= 0) return 0;
    return static_cast<int64_t>((now - aq.stampUs) * static_cast<uint64_t>(aq.rate) / kUsPerSecond);
}

// Brings the clock to `now`: once the pending frames have had time to play,
// they join the base and the time stamp moves on. Returns the frames played.
int64_t clockUpdate(uint64_t now) {
    AudioQueue &aq = queue();
    int64_t e = elapsedFrames(now);
    // With base 1000 and 4410 frames pending at 44100 Hz, 50 ms later the result is 1000 + 2205 =
    // 3205 and nothing is moved. After 200 ms the base becomes 5410 and stays there, so the clock
    // never runs past what was written.
    if (aq.pending > 0 && e < aq.pending) return aq.playBase + e;
    aq.playBase += aq.pending;
    aq.pending = 0;
    aq.stampUs = now;
    return aq.playBase;
}

void clockReset() {
    AudioQueue &aq = queue();
    aq.playBase = 0;
    aq.pending = 0;
    aq.stampUs = nowUs();
}

void clockAddWritten(int64_t frames) {
    AudioQueue &aq = queue();
    // A device that ran dry starts playing the new frames now.
    clockUpdate(nowUs());
    // If earlier frames are still playing, the stamp stays where it is and the new frames simply
    // queue up behind them.
    aq.pending += frames;
}

// A write that had to wait for the device found it full: it holds its whole
// queue now, whatever the clock assumed. (A device that starts playing late,
// as sound servers do, would otherwise seem emptier than it is for good.)
void clockDeviceFull(uint64_t now) {
    AudioQueue &aq = queue();
    const int64_t q = aq.frameSize > 0 ? aq.deviceQueue / aq.frameSize : 0;
    const int64_t played = clockUpdate(now);
    const int64_t written = aq.playBase + aq.pending;
    // Corrects only backwards. With a queue of 8820 frames, 20000 written and 15000 assumed
    // played, the true position is 20000 - 8820 = 11180, so the base is set back to that and 8820
    // become pending.
    if (q <= 0 || written < q || written - q >= played) return;
    aq.playBase = written - q;
    aq.pending = q;
    aq.stampUs = now;
}

// ---- buckets -----------------------------------------------------------------

void freeBuckets() {
    AudioQueue &aq = queue();
    free(aq.buckets);
    free(aq.memory);
    aq.buckets = nullptr;
    aq.memory = nullptr;
    aq.bucketCount = 0;
    aq.allocatedBucketSize = 0;
    aq.freeList = aq.head = aq.tail = nullptr;
}

void resetBuckets() {
    AudioQueue &aq = queue();
    aq.freeList = nullptr;
    aq.head = aq.tail = nullptr;
    // Runs backwards so that the free list hands out the buckets in array order.
    for (int32_t i = aq.bucketCount - 1; i >= 0; i--) {
        aq.buckets[i].fill = 0;
        aq.buckets[i].next = aq.freeList;
        aq.freeList = &aq.buckets[i];
    }
}

void allocateBuckets(int32_t n) {
    AudioQueue &aq = queue();
    freeBuckets();
    if (n <= 0) return;
    aq.buckets = static_cast<Bucket *>(safe_malloc(sizeof(Bucket) * static_cast<size_t>(n)));
    aq.memory = static_cast<unsigned char *>(safe_large_malloc(static_cast<size_t>(n) * static_cast<size_t>(aq.bucketSize)));
    for (int32_t i = 0; i < n; i++) aq.buckets[i].data = aq.memory + static_cast<size_t>(i) * static_cast<size_t>(aq.bucketSize);
    // Must be set before resetBuckets(), which uses the count to build the free list.
    aq.bucketCount = n;
    aq.allocatedBucketSize = aq.bucketSize;
    resetBuckets();
}

// All buckets free, the fill flag re-armed, the clock at 0.
void resetQueue() {
    AudioQueue &aq = queue();
    resetBuckets();
    aq.filling = aq.threshold > 0;
    aq.added = 0;
    clockReset();
}

// The sum fits in 32 bits because the soft buffer is capped at kMaxSoftBufferBytes.
int32_t softBufferBytes() {
    AudioQueue &aq = queue();
    int64_t n = 0;
    for (Bucket *b = aq.head; b; b = b->next) n += b->fill;
    return static_cast<int32_t>(n);
}

// Appends bytes to the tail bucket and then to free buckets; returns how many fitted.
int32_t putInBuckets(const unsigned char *p, int32_t n) {
    AudioQueue &aq = queue();
    int32_t done = 0;
    while (done < n) {
        // A new bucket is taken only once the tail is full. With 16384-byte buckets and 16000
        // bytes in the tail, 1000 new bytes split into 384 and 616. When no free bucket is left
        // the loop stops and the result is less than n.
        if (!aq.tail || aq.tail->fill == aq.bucketSize) {
            Bucket *b = aq.freeList;
            if (!b) break;
            aq.freeList = b->next;
            b->next = nullptr;
            b->fill = 0;
            if (aq.tail) aq.tail->next = b;
            else aq.head = b;
            aq.tail = b;
        }
        int32_t room = aq.bucketSize - aq.tail->fill;
        int32_t piece = n - done < room ? n - done : room;
        std::memcpy(aq.tail->data + aq.tail->fill, p + done, static_cast<size_t>(piece));
        aq.tail->fill += piece;
        done += piece;
    }
    return done;
}

// The list must not be empty. The returned bucket is already on the free list, so the next put may
// overwrite its data.
Bucket *popHead() {
    AudioQueue &aq = queue();
    Bucket *b = aq.head;
    aq.head = b->next;
    // Without this, putInBuckets would go on filling a bucket that is already free.
    if (!aq.head) aq.tail = nullptr;
    b->next = aq.freeList;
    b->fill = 0;
    aq.freeList = b;
    return b;
}

// ---- writing -------------------------------------------------------------------

// Writes to the driver in pieces of at most one bucket; the frames count on
// the play clock.
int32_t writeToDriver(const unsigned char *p, int32_t n) {
    AudioQueue &aq = queue();
    if (!aq.driver || !aq.driver->writeSamples) return -1;
    while (n > 0) {
        int32_t piece = n < aq.bucketSize ? n : aq.bucketSize;
        // The write is timed because its duration is the sign of a full device.
        const uint64_t before = nowUs();
        if (aq.driver->writeSamples(reinterpret_cast<const char *>(p), piece) == -1) return -1;
        clockAddWritten(piece / aq.frameSize);
        const uint64_t after = nowUs();
        // A write that took more than half the playing time of its piece must have waited. For
        // 4096 frames at 44100 Hz that limit is about 46 ms.
        if (aq.realtime && aq.rate > 0 &&
            after - before > static_cast<uint64_t>(piece / aq.frameSize) * kUsPerSecond / static_cast<uint64_t>(aq.rate) / 2)
            clockDeviceFull(after);
        p += piece;
        n -= piece;
    }
    return 0;
}

// Writes the head bucket to the device and frees it.
int32_t writeHeadBucket() {
    AudioQueue &aq = queue();
    Bucket *b = aq.head;
    int32_t rc = writeToDriver(b->data, b->fill);
    // The bucket is given up even when the write failed, so an error cannot leave it stuck at the
    // head. The comparison skips the pop if the list changed during the write.
    if (aq.head == b) popHead();
    return rc;
}

// Moves as many full buckets to the device as it takes without blocking.
int32_t moveFullBuckets() {
    AudioQueue &aq = queue();
    // Because only the tail can be partly filled, a head that is not full means that no full
    // bucket exists.
    if (!aq.realtime || !aq.head || aq.head->fill < aq.bucketSize) return 0;
    // Only whole buckets count: room for 10000 frames of 4 bytes is 40000 bytes, which takes two
    // buckets of 16384. The 64-bit product avoids overflow.
    int64_t n = static_cast<int64_t>(audioQueueFramesFillable()) * aq.frameSize / aq.bucketSize;
    while (n-- > 0 && aq.head && aq.head->fill == aq.bucketSize)
        if (writeHeadBucket() == -1) return -1;
    return 0;
}

// Fills the last bucket up with silence, because moveFullBuckets never sends a partly filled one.
void padTail() {
    AudioQueue &aq = queue();
    Bucket *b = aq.tail;
    if (!b) return;
    while (b->fill < aq.bucketSize) {
        // The position within the frame picks the silence byte, so a fill that stops in mid-frame
        // is still completed correctly.
        int32_t k = b->fill % aq.frameSize;
        b->data[b->fill++] = aq.silence[k];
    }
}

// ---- measuring the device queue --------------------------------------------

int32_t measureDeviceQueue(int32_t bits) {
    AudioQueue &aq = queue();
    if (!aq.driver->writeSamples) return 0;
    const double bytesPerSecond = static_cast<double>(aq.rate) * aq.frameSize;
    const double rateBytes = 0.9 * bytesPerSecond;
    const double ceiling = 2.0 * bytesPerSecond;
    // Allocated once for all attempts; a retry only shrinks the bucket, so the block stays long
    // enough.
    unsigned char *silence = static_cast<unsigned char *>(safe_large_malloc(static_cast<size_t>(aq.bucketSize)));
    for (int32_t i = 0; i < aq.bucketSize; i++) silence[i] = aq.silence[i % aq.frameSize];
    int32_t result = 0;
    for (int attempt = 1; attempt <= 4; attempt++) {
        const double bucketUs = static_cast<double>(aq.bucketSize) / aq.frameSize / aq.rate * 1e6;
        double total = 0;
        uint64_t start = nowUs();
        for (;;) {
            // Ends an attempt after a second, even on a device whose writes never block.
            if (nowUs() - start > kUsPerSecond) {
                ctlMessage(MSG_WARNING, LV_DEBUG, "Warning: Audio test is terminated");
                break;
            }
            uint64_t t = nowUs();
            if (aq.driver->writeSamples(reinterpret_cast<const char *>(silence), aq.bucketSize) == -1) break;
            double writeUs = static_cast<double>(nowUs() - t);
            if (writeUs > bucketUs / 2 || total > 0x80000) break;
            // Counts what a write added beyond what played meanwhile, at 0.9 of the real rate to
            // stay on the low side. An instant write of 16384 bytes adds about 14746.
            total += (bucketUs - writeUs) / 1e6 * rateBytes;
            if (total >= ceiling) {
                total = ceiling;
                break;
            }
        }
        // Asks the driver to drop the test silence before the next attempt or the real samples.
        askDriver(PM_REQ_DISCARD, nullptr);
        if (total >= 2.0 * aq.bucketSize) {
            result = static_cast<int32_t>(total);
            break;
        }
        // After the fourth attempt the size is assumed rather than measured: two buckets, the
        // least that audioQueueSetup accepts as a device queue.
        if (attempt == 4) {
            ctlMessage(MSG_ERROR, LV_NOISY, "Can't estimate audio queue length");
            aq.bucketSize = aq.frameSize << bits;
            result = 2 * aq.bucketSize;
            break;
        }
        ctlMessage(MSG_WARNING, LV_DEBUG, "Retry to estimate audio queue length (%d times)", attempt);
        // Halves the bucket for a finer measurement and rounds down to whole frames; the next line
        // keeps at least one frame.
        aq.bucketSize = aq.bucketSize / 2 / aq.frameSize * aq.frameSize;
        if (aq.bucketSize < aq.frameSize) aq.bucketSize = aq.frameSize;
    }
    free(silence);
    return result;
}

// Reads a decimal number (digits, optional fraction) without depending on
// the locale; `*end` is set after it.
double parseNumber(const char *s, const char **end) {
    while (*s == ' ' || *s == '\t') s++;
    double sign = 1;
    if (*s == '-' || *s == '+') {
        if (*s == '-') sign = -1;
        s++;
    }
    // Text without digits gives 0, with `*end` at the first character that was not used.
    double v = 0;
    while (*s >= '0' && *s <= '9') v = v * 10 + (*s++ - '0');
    if (*s == '.') {
        s++;
        double scale = 0.1;
        while (*s >= '0' && *s <= '9') {
            v += (*s++ - '0') * scale;
            scale /= 10;
        }
    }
    *end = s;
    return sign * v;
}

}  // namespace

// ---- set-up ----------------------------------------------------------------------

void audioQueueSetup() {
    AudioQueue &aq = queue();
    aq.driver = play_mode();
    if (!aq.driver) return;
    const uint32_t enc = aq.driver->encoding;
    const int32_t bits = fragmentBits();
    aq.rate = aq.driver->rate;
    aq.frameSize = encodingFrameBytes(enc);
    {
        // Converts one zero frame to learn what silence looks like in this encoding, since it is
        // not zero bytes in every format.
        int32_t zero[2] = {0, 0};
        convertSamples(zero, 1, enc);
        std::memcpy(aq.silence, zero, static_cast<size_t>(aq.frameSize));
    }
    int32_t preferred = 0;
    // The driver's wish is rounded down to whole frames: 4098 bytes become 4096 with 4-byte
    // frames. If it has none, or one smaller than a frame, the fragment setting decides.
    if (askDriver(PM_REQ_BUCKETSIZE, &preferred) != -1 && preferred >= aq.frameSize)
        aq.bucketSize = preferred / aq.frameSize * aq.frameSize;
    else
        aq.bucketSize = aq.frameSize << bits;
    aq.realtime = (aq.driver->flags & (ODF_PCM | ODF_DEVICE_QUEUE)) == (ODF_PCM | ODF_DEVICE_QUEUE);

    aq.deviceQueue = 0;
    if (aq.realtime && aq.rate > 0) {
        int32_t q = 0;
        if (askDriver(PM_REQ_GETQSIZ, &q) == -1) q = measureDeviceQueue(bits);
        // A queue of less than two buckets leaves deviceQueue at 0, which makes audioQueueOffer
        // bypass the soft buffer and write directly.
        if (q < 2 * aq.bucketSize) {
            ctlMessage(MSG_WARNING, LV_VERBOSE, "Warning: Audio buffer is too small.");
        } else {
            aq.deviceQueue = q / aq.frameSize * aq.frameSize;
            ctlMessage(MSG_INFO, LV_DEBUG, "Audio device queue size: %d bytes", aq.deviceQueue);
        }
    }
    // Computed only now because the measurement above may have changed the bucket size.
    aq.bucketTime = aq.rate > 0 ? static_cast<double>(aq.bucketSize) / aq.frameSize / aq.rate : 0;
    if (aq.deviceQueue > 0)
        ctlMessage(MSG_INFO, LV_DEBUG, "Write bucket size: %d bytes (%d msec)", aq.bucketSize,
                   static_cast<int32_t>(1000 * aq.bucketTime + 0.5));
    // Buckets of another size, or a driver that never uses them, leave the
    // soft buffer empty until it is sized again.
    if (aq.deviceQueue == 0 || aq.allocatedBucketSize != aq.bucketSize) {
        freeBuckets();
        aq.threshold = 0;
    }
    resetQueue();
}

void audioQueueSetSoftBuffer(double maxSeconds, double fillSeconds) {
    AudioQueue &aq = queue();
    // A negative argument keeps the earlier setting.
    if (maxSeconds >= 0) aq.maxSeconds = maxSeconds;
    if (fillSeconds >= 0) aq.fillSeconds = fillSeconds;
    int64_t n = 0;
    // Only a device with a queue of its own is fed through buckets.
    if (aq.realtime && aq.deviceQueue > 0 && aq.bucketTime > 0) {
        // The length in buckets: 5 seconds at about 92.9 ms each is 53.8, rounded down to 53.
        double q = aq.maxSeconds / aq.bucketTime;
        uint64_t cap = kMaxSoftBufferBytes / static_cast<uint64_t>(aq.bucketSize);
        // A hair of tolerance so that an exact quotient is not lost to rounding.
        n = q >= static_cast<double>(cap) ? static_cast<int64_t>(cap) : static_cast<int64_t>(std::floor(q + 1e-9));
    }
    // Without buckets there is nothing to fill first, so the threshold must be 0.
    aq.threshold = n > 0 ? std::llround(aq.fillSeconds * aq.rate) : 0;
    aq.filling = aq.threshold > 0;
    // When number and size are unchanged, the buckets and the samples in them are kept; otherwise
    // queued samples are dropped with the old memory.
    if (n != aq.bucketCount || (n > 0 && aq.allocatedBucketSize != aq.bucketSize)) {
        allocateBuckets(static_cast<int32_t>(n));
        resetQueue();
    }
}

double audioQueueBufferSeconds(const char *text, bool isMaximum) {
    AudioQueue &aq = queue();
    const char *end = nullptr;
    double v = parseNumber(text, &end);
    if (*end != '%') return v;
    double deviceSeconds = aq.rate > 0 ? static_cast<double>(audioQueueDeviceFrames()) / aq.rate : 0;
    // A percentage refers to the device queue. As a maximum it includes the device itself, so only
    // the part above 100 is left for the soft buffer: 250% of a 0.4 s device gives 0.6 s, and 100%
    // or less gives 0. As a fill level, 50% gives 0.2 s.
    if (!isMaximum) return v * deviceSeconds / 100;
    double s = (v - 100) * deviceSeconds / 100;
    return s < 0 ? 0 : s;
}

void audioQueueApplyBufferSettings(const char *maxText, const char *fillText) {
    double maxSeconds = audioQueueBufferSeconds(maxText ? maxText : "5.0", true);
    double fillSeconds = audioQueueBufferSeconds(fillText ? fillText : "100%", false);
    audioQueueSetSoftBuffer(maxSeconds, fillSeconds);
}

// ---- adding ------------------------------------------------------------------------

bool audioQueueTakesSamples() {
    AudioQueue &aq = queue();
    return aq.driver && (aq.driver->flags & ODF_PCM);
}

// Leaves what did not fit in `rest`. The caller then has to make room, for example by writing the
// head bucket, and pass it to audioQueueOfferRest.
int32_t audioQueueOffer(int32_t *buf, int32_t frames, AudioQueueChunk *rest) {
    AudioQueue &aq = queue();
    *rest = AudioQueueChunk{};
    if (!audioQueueTakesSamples() || frames <= 0) return 0;
    aq.added += frames;
    // Converts in place, so `rest` points into the caller's buffer, which must stay untouched
    // until the rest has been taken.
    const int32_t n = convertSamples(buf, frames, aq.driver->encoding);
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(buf);

    if (aq.deviceQueue == 0) return writeToDriver(bytes, n);

    // Filling lasts until more frames than the threshold have been added. With a threshold of
    // 22050 and blocks of 4096, the fifth block (20480) is still held back and the sixth (24576)
    // starts the device.
    aq.filling = aq.threshold >= aq.added;
    if (!aq.filling && moveFullBuckets() == -1) return -1;
    if (aq.bucketCount == 0) return writeToDriver(bytes, n);

    const int32_t done = putInBuckets(bytes, n);
    rest->bytes = bytes + done;
    rest->left = n - done;
    return 0;
}

void audioQueueOfferRest(AudioQueueChunk *rest) {
    AudioQueue &aq = queue();
    // There is a rest only when the buckets are full, so the device has to be fed now even if the
    // threshold was not reached.
    aq.filling = false;
    const int32_t done = putInBuckets(rest->bytes, rest->left);
    rest->bytes += done;
    rest->left -= done;
}

// Does nothing while filling, so a short pause in the data does not start the device early.
int32_t audioQueueEndOfData() {
    AudioQueue &aq = queue();
    if (!audioQueueTakesSamples() || aq.filling) return 0;
    return moveFullBuckets();
}

int32_t audioQueueMoveFullBuckets() { return moveFullBuckets(); }

bool audioQueueHasBuckets() { return queue().head != nullptr; }

int32_t audioQueueWriteHeadBucket() { return queue().head ? writeHeadBucket() : 0; }

void audioQueuePadTail() { padTail(); }

// ---- flushing ------------------------------------------------------------------------

bool audioQueueHasDriver() { return queue().driver != nullptr; }

bool audioQueueRealtime() { return queue().realtime; }

int32_t audioQueueRate() { return queue().rate; }

// Restarts the count, so the next offer measures the fill threshold from 0 again.
void audioQueueForgetAdded() { queue().added = 0; }

// If the driver refuses, the buckets and the clock stay as they are. audioQueueDrop, in contrast,
// resets them whatever the driver answers.
bool audioQueueDiscard() {
    if (askDriver(PM_REQ_DISCARD, nullptr) == -1) return false;
    resetQueue();
    return true;
}

void audioQueueDrop() {
    askDriver(PM_REQ_DISCARD, nullptr);
    resetQueue();
}

// Resets only the play clock; the buckets are not touched.
void audioQueueFlushFile() {
    askDriver(PM_REQ_FLUSH, nullptr);
    clockReset();
}

void audioQueueFinishWriting() { askDriver(PM_REQ_OUTPUT_FINISH, nullptr); }

void audioQueueFinishDrain() {
    askDriver(PM_REQ_FLUSH, nullptr);
    resetQueue();
}

void audioQueueSleepUs(uint64_t us) { sleepUs(us); }

uint64_t audioQueueNowUs() { return nowUs(); }

// ---- clock queries ---------------------------------------------------------------

int32_t audioQueuePlayedFrames() {
    AudioQueue &aq = queue();
    if (!aq.driver) return -1;
    int32_t n = 0;
    if (askDriver(PM_REQ_GETSAMPLES, &n) != -1) {
        // A position from the driver replaces the estimate, and the pending frames are settled
        // with it.
        if (aq.pending > 0) {
            aq.playBase = n;
            aq.pending = 0;
            aq.stampUs = nowUs();
        }
        return n;
    }
    // Without a device playing in real time, elapsed time says nothing about the position, so the
    // answer is -1, unknown.
    if (!aq.realtime) return -1;
    return static_cast<int32_t>(clockUpdate(nowUs()));
}

int32_t audioQueueFramesInDevice() {
    AudioQueue &aq = queue();
    if (!aq.driver) return 0;
    int32_t n = 0;
    if (askDriver(PM_REQ_GETFILLED, &n) != -1) return n;
    if (!aq.realtime) return 0;
    uint64_t now = nowUs();
    // With 8192 frames pending and 100 ms gone at 44100 Hz, 8192 - 4410 = 3782 are still in the
    // device.
    int64_t r = aq.pending - elapsedFrames(now);
    if (r > 0) return static_cast<int32_t>(r);
    clockUpdate(now);
    return 0;
}

int32_t audioQueueFramesFillable() {
    AudioQueue &aq = queue();
    int32_t n = 0;
    if (aq.driver && askDriver(PM_REQ_GETFILLABLE, &n) != -1) return n;
    // Falls back on queue size minus estimated content. It is cut at 0, since a driver's own fill
    // count may exceed the size assumed here.
    int32_t r = audioQueueDeviceFrames() - audioQueueFramesInDevice();
    return r > 0 ? r : 0;
}

double audioQueueFillRatio() {
    AudioQueue &aq = queue();
    // Without a known device queue the ratio reads as full, which also avoids dividing by zero.
    if (aq.deviceQueue == 0) return 1.0;
    double r = static_cast<double>(audioQueueFramesInDevice()) * aq.frameSize / aq.deviceQueue;
    return r > 1.0 ? 1.0 : r;
}

int32_t audioQueueDeviceFrames() {
    AudioQueue &aq = queue();
    return aq.frameSize > 0 ? aq.deviceQueue / aq.frameSize : 0;
}

int32_t audioQueueSoftBufferFrames() {
    AudioQueue &aq = queue();
    return aq.frameSize > 0 ? softBufferBytes() / aq.frameSize : 0;
}

bool audioQueueFilling() { return queue().filling; }

int32_t audioQueueComputeFragmentSize(OutputDriver *driver, int32_t bits) {
    if (bits < 0) bits = 0;
    if (bits > 20) bits = 20;
    const int32_t frame = encodingFrameBytes(driver->encoding);
    // A power-of-two multiple of the frame, so the halving below always leaves whole frames.
    int32_t size = frame << bits;
    const double rate = driver->rate;
    // Shortens the fragment to at most 0.2 seconds. At 44100 Hz with 4-byte frames, 14 bits give
    // 65536 bytes or 0.37 s, halved once to 32768 bytes or 0.19 s.
    if (rate > 0) {
        while (size > frame && 2.0 * size > 2.0 * rate * frame) size /= 2;
        while (size > frame && static_cast<double>(size) / frame / rate > 0.2) size /= 2;
    }
    // The size is also stored in the driver, so this call is more than a calculation.
    driver->extra[1] = size;
    return size;
}

// Releases the buckets but keeps the queue object, its driver and the requested lengths, so
// audioQueueSetSoftBuffer can allocate again later.
void audioQueueFree() {
    AudioQueue &aq = queue();
    freeBuckets();
    aq.threshold = 0;
    aq.filling = false;
}

AudioQueueInfo audioQueueInfo() {
    AudioQueue &aq = queue();
    return AudioQueueInfo{aq.frameSize, aq.bucketSize, aq.deviceQueue, aq.bucketCount, aq.threshold, aq.maxSeconds,
                          aq.fillSeconds};
}

// ---- the run's start and end ----------------------------------------------------

int32_t audioQueueFragmentSizeForRun() { return play_mode() ? audioQueueComputeFragmentSize(play_mode(), fragmentBits()) : 0; }

void audioQueueSetupForRun() {
    // Has to run first: percentages in the buffer settings are taken from the device queue size it
    // finds.
    audioQueueSetup();
    audioQueueApplyBufferSettings(playerSettings().audioBufferMax, playerSettings().audioBufferFill);
}

AudioQueueClock &audioQueueClock() { return queue().clock; }
