// The wave-out device driver. The play thread takes free slots from the pool,
// copies audio into them and queues them to the device; the device's callback
// thread only puts finished slots back. The free list and the in-use count are
// the only state the two threads share, and they change under one lock.
#include "output/waveout_driver.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/control.h"
#include "platform/platform.h"

namespace {

using platform::WaveBuffer;
using platform::WaveDevice;

struct Slot {
    int index;
    int prepared;
    Slot *next;
    char *data;          // kWaveOutBufferBytes of device memory
    WaveBuffer *header;  // the device header, in device memory
};

// One opened device's buffers. The callback's context: a pool the device
// would not give back at close stays allocated and reachable (never reused),
// so a late callback from that device touches only its own pool.
struct Pool {
    Slot *slots;
    int count;
    Slot *freeList;  // guarded by the lock
    int inUse;       // guarded by the lock
    Pool *nextAbandoned;
    platform::Mutex *lock;  // the player's lock, which outlives the pool's device
};

WaveOutDeviceOps platformDevice() {
    return WaveOutDeviceOps{
        platform::waveDeviceCount, platform::waveOpen,      platform::waveDeviceId, platform::waveCaps,
        platform::wavePrepare,     platform::waveUnprepare, platform::waveWrite,    platform::waveReset,
        platform::waveClose,       platform::sleepMs,       platform::tickCountMs,
    };
}

}  // namespace

// A player's device: the open device, its pool and the lock, the pools a
// device kept at close, and the device calls.
struct WaveOutState {
    WaveDevice *device = nullptr;
    Pool *pool = nullptr;
    uint32_t waitMs = 0;
    uint32_t stallLimitMs = 0;
    platform::Mutex *lock = nullptr;
    Pool *abandoned = nullptr;
    WaveOutDeviceOps ops = platformDevice();

    ~WaveOutState();
};

void OutputPartFree::operator()(WaveOutState *p) const { delete p; }

namespace {

// Pools that a device still held when its player went away: the device may
// write into them and call back into their lock later, so they stay for the
// rest of the process, reachable from here.
struct KeptPools {
    platform::Mutex lock;
    Pool *pools = nullptr;
    std::vector<platform::Mutex *> locks;
};

KeptPools &keptPools() {
    static KeptPools kept;
    return kept;
}

}  // namespace

WaveOutState::~WaveOutState() {
    if (!device && !abandoned) {
        delete lock;
        return;
    }
    KeptPools &kept = keptPools();
    platform::LockGuard g(kept.lock);
    for (Pool *p = abandoned; p;) {
        Pool *next = p->nextAbandoned;
        p->nextAbandoned = kept.pools;
        kept.pools = p;
        p = next;
    }
    if (pool) {
        pool->nextAbandoned = kept.pools;
        kept.pools = pool;
    }
    kept.locks.push_back(lock);
}

namespace {

WaveOutState &state() {
    OutputPart<WaveOutState> &part = outputState().waveOut;
    if (!part) part.reset(new WaveOutState);
    return *part;
}

// No buffer for this long means the device has stopped; twice the buffer time
// is added so that long buffers at low rates are never mistaken for a stall.
constexpr uint32_t kStallBaseMs = 10000;

void debugLine(const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
void debugLine(const char *fmt, ...) {
    char line[128];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    platform::debugOutput(line);
}

int inUseNow() {
    WaveOutState &S = state();
    platform::LockGuard g(*S.lock);
    return S.pool->inUse;
}

void reportError(const char *what, int code) {
    char buf[48];
    ctlMessage(MSG_ERROR, LV_NORMAL, "%s: %s", what, waveOutErrorText(code, buf, sizeof buf));
}

// Runs on the device's thread. It takes the lock, gives the slot back and
// leaves; anything more (messages, device calls) could stall the device.
void deviceCallback(void *context, uint32_t message, WaveBuffer *buffer) {
    if (message != platform::WAVE_MSG_DONE || !buffer) return;
    auto *pool = static_cast<Pool *>(context);
    pool->lock->lock();
    if (buffer->user < static_cast<uintptr_t>(pool->count)) {
        Slot *s = &pool->slots[buffer->user];
        s->next = pool->freeList;
        pool->freeList = s;
        pool->inUse--;
    }
    pool->lock->unlock();
}

Slot *takeSlot() {
    WaveOutState &S = state();
    Pool *pool = S.pool;
    debugLine("%2d: Getting buffer...\n", inUseNow());
    Slot *s;
    int inUse;
    {
        platform::LockGuard g(*S.lock);
        s = pool->freeList;
        if (s) {
            pool->freeList = s->next;
            pool->inUse++;
        }
        inUse = pool->inUse;
    }
    if (!s) return nullptr;
    // Only this thread touches a slot that is off the free list, so the header
    // is unprepared here and never in the callback.
    if (s->prepared) {
        S.ops.unprepare(S.device, s->header);
        s->prepared = 0;
    }
    debugLine("%2d: Got buffer.\n", inUse);
    return s;
}

// Puts back a slot that was taken but never reached the device.
void returnUnqueuedSlot(Slot *s) {
    WaveOutState &S = state();
    Pool *pool = S.pool;
    platform::LockGuard g(*S.lock);
    s->next = pool->freeList;
    pool->freeList = s;
    pool->inUse--;
}

void waitOnce(uint32_t ms) {
    WaveOutState &S = state();
    debugLine("%2d: Waiting %dms...\n", inUseNow(), static_cast<int>(ms));
    S.ops.sleepMs(ms);
    debugLine("%2d: Wait finished.\n", inUseNow());
}

void resetDevice() {
    WaveOutState &S = state();
    debugLine("Resetting audio device.\n");
    S.ops.reset(S.device);
    debugLine("Audio device reset.\n");
}

void reportStall(uint32_t ms) {
    ctlMessage(MSG_ERROR, LV_NORMAL, "Audio device returned no buffer for %u ms (%d in use): resetting it",
               static_cast<unsigned>(ms), inUseNow());
}

// Waits until no slot is in use, looking every W milliseconds. Gives up and
// returns false when none comes back within `limitMs`.
bool waitAllReturned(uint32_t limitMs) {
    WaveOutState &S = state();
    int last = inUseNow();
    uint32_t since = S.ops.tickMs();
    while (last > 0) {
        if (S.ops.tickMs() - since >= limitMs) return false;
        waitOnce(S.waitMs);
        int n = inUseNow();
        if (n < last) since = S.ops.tickMs();
        last = n;
    }
    return true;
}

// All slots free in index order, none prepared. The caller has unprepared
// the headers with the device.
void resetPool() {
    WaveOutState &S = state();
    Pool *pool = S.pool;
    debugLine("Resetting buffer pool...\n");
    platform::LockGuard g(*S.lock);
    pool->freeList = nullptr;
    for (int i = pool->count - 1; i >= 0; i--) {
        Slot *s = &pool->slots[i];
        s->next = pool->freeList;
        pool->freeList = s;
        s->prepared = 0;
    }
    pool->inUse = 0;
    debugLine("Buffer pool reset.\n");
}

void unprepareAll() {
    WaveOutState &S = state();
    Pool *pool = S.pool;
    for (int i = 0; i < pool->count; i++) {
        Slot *s = &pool->slots[i];
        if (s->prepared) {
            S.ops.unprepare(S.device, s->header);
            s->prepared = 0;
        }
    }
}

void freePool(Pool *pool) {
    if (!pool) return;
    for (int i = 0; i < pool->count; i++) {
        platform::deviceFree(pool->slots[i].data);
        platform::deviceFree(pool->slots[i].header);
    }
    free(pool->slots);
    free(pool);
}

// Device memory for `count` slots; false when it is not available (the pool
// then holds what was made, for freePool).
bool allocateSlots(Pool *pool, int count) {
    WaveOutState &S = state();
    auto *slots = static_cast<Slot *>(calloc(static_cast<size_t>(count), sizeof(Slot)));
    if (!slots) return false;
    bool ok = true;
    int made = 0;
    while (ok && made < count) {
        Slot &s = slots[made++];
        s.index = made - 1;
        s.data = static_cast<char *>(platform::deviceAlloc(kWaveOutBufferBytes));
        s.header = static_cast<WaveBuffer *>(platform::deviceAlloc(sizeof(WaveBuffer)));
        ok = s.data && s.header;
    }
    platform::LockGuard g(*S.lock);
    pool->slots = slots;
    pool->count = made;
    return ok;
}

void reportDevice() {
    WaveOutState &S = state();
    int id = 0;
    S.ops.deviceId(S.device, &id);
    ctlMessage(MSG_INFO, LV_DEBUG, "Device ID: %d", id);
    platform::WaveCaps caps;
    memset(&caps, 0, sizeof caps);
    if (S.ops.caps(id, &caps) != platform::WAVE_OK) return;
    caps.productName[sizeof caps.productName - 1] = '\0';
    ctlMessage(MSG_INFO, LV_DEBUG, "Manufacture ID: %d", caps.manufacturerId);
    ctlMessage(MSG_INFO, LV_DEBUG, "Product ID: %d", caps.productId);
    ctlMessage(MSG_INFO, LV_DEBUG, "Driver version: %d", caps.driverVersion);
    ctlMessage(MSG_INFO, LV_DEBUG, "Product name: %s", caps.productName);
    ctlMessage(MSG_INFO, LV_DEBUG, "Formats supported: 0x%08X", static_cast<unsigned>(caps.formats));
    ctlMessage(MSG_INFO, LV_DEBUG, "Max. channels: %d", caps.channels);
    ctlMessage(MSG_INFO, LV_DEBUG, "Supported features: 0x%08X", static_cast<unsigned>(caps.support));
}

int32_t openDriver() {
    WaveOutState &S = state();
    OutputDriver &drv = waveOutDriver();
    if (drv.fd != -1) drv.closeDriver();
    waveOutCreateLock();

    if (drv.extra[0] < 8) {
        ctlMessage(MSG_WARNING, LV_NORMAL, "Too small -B option: %d", drv.extra[0]);
        drv.extra[0] = 8;
    }
    int count = drv.extra[0];

    if (S.ops.deviceCount() == 0) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "No audio devices present!");
        return -1;
    }

    // The device takes 16-bit signed or 8-bit unsigned linear samples in the
    // machine's byte order.
    uint32_t enc = drv.encoding & ~static_cast<uint32_t>(ENC_ULAW | ENC_ALAW | ENC_BYTESWAP);
    if (enc & ENC_16BIT)
        enc |= ENC_SIGNED;
    else
        enc &= ~static_cast<uint32_t>(ENC_SIGNED);
    drv.encoding = enc;

    int channels = (enc & ENC_MONO) ? 1 : 2;
    int sampleBytes = (enc & ENC_16BIT) ? 2 : 1;
    platform::WaveFormat format{channels, drv.rate, sampleBytes * 8};

    auto *pool = static_cast<Pool *>(calloc(1, sizeof(Pool)));
    if (!pool) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "Can't allocate %d audio buffers", count);
        return -1;
    }
    pool->lock = S.lock;
    debugLine("Opening device...\n");
    WaveDevice *device = nullptr;
    int r = drv.rate > 0 ? S.ops.open(&device, format, deviceCallback, pool) : platform::WAVE_ERR_BADFORMAT;
    if (r != platform::WAVE_OK) {
        free(pool);
        char buf[48];
        ctlMessage(MSG_ERROR, LV_NORMAL, "Can't open audio device: encoding=<%s>, rate=<%d>, ch=<%d>: %s",
                   encodingName(enc), drv.rate, channels, waveOutErrorText(r, buf, sizeof buf));
        return -1;
    }
    debugLine("Device opened.\n");
    S.device = device;
    S.pool = pool;
    reportDevice();

    uint32_t frameBytes = static_cast<uint32_t>(channels * sampleBytes);
    uint32_t rate = static_cast<uint32_t>(drv.rate);
    uint32_t w = 4096u * frameBytes * 1000u / rate;
    S.waitMs = w > 0 ? w : 1;
    uint32_t bufferMs = static_cast<uint32_t>(kWaveOutBufferBytes) * 1000u / (rate * frameBytes) + 1u;
    S.stallLimitMs = kStallBaseMs + 2u * bufferMs;

    if (!allocateSlots(pool, count)) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "Can't allocate %d audio buffers", count);
        S.ops.close(device);
        freePool(pool);
        S.device = nullptr;
        S.pool = nullptr;
        return -1;
    }
    resetPool();
    drv.fd = 1;
    return 0;
}

void closeDriver() {
    WaveOutState &S = state();
    OutputDriver &drv = waveOutDriver();
    if (drv.fd == -1) return;
    debugLine("%2d: Waiting for all buffers to be dequeued...\n", inUseNow());
    if (!waitAllReturned(S.stallLimitMs)) {
        reportStall(S.stallLimitMs);
        resetDevice();
        // A reset hands every buffer back; give it one more bound to do so.
        waitAllReturned(S.stallLimitMs);
    }
    int left = inUseNow();
    debugLine("%2d: All buffers dequeued.\n", left);
    if (left == 0) {
        unprepareAll();
        resetPool();
    }

    debugLine("Closing device...\n");
    int r = S.ops.close(S.device);
    debugLine("Device closed.\n");
    Pool *pool = S.pool;
    if (left == 0 && r == platform::WAVE_OK) {
        freePool(pool);
    } else {
        // The device may still write into or report these buffers.
        if (left > 0) ctlMessage(MSG_ERROR, LV_NORMAL, "Audio device kept %d buffers at close", left);
        if (r != platform::WAVE_OK) reportError("waveOutClose()", r);
        pool->nextAbandoned = S.abandoned;
        S.abandoned = pool;
    }
    S.pool = nullptr;
    S.device = nullptr;
    drv.fd = -1;
}

int32_t writeSamples(const char *bytes, int32_t count) {
    WaveOutState &S = state();
    if (waveOutDriver().fd == -1) return -1;
    bool waiting = false;
    uint32_t waitingSince = 0;
    while (count > 0) {
        Slot *s = takeSlot();
        if (!s) {
            uint32_t now = S.ops.tickMs();
            if (!waiting) {
                waiting = true;
                waitingSince = now;
            } else if (now - waitingSince >= S.stallLimitMs) {
                reportStall(now - waitingSince);
                resetDevice();
                return -1;
            }
            waitOnce((ctl() && ctl()->trace) ? 0 : S.waitMs);
            continue;
        }
        waiting = false;
        int32_t n = count < kWaveOutBufferBytes ? count : kWaveOutBufferBytes;
        memcpy(s->data, bytes, static_cast<size_t>(n));
        s->header->data = s->data;
        s->header->length = static_cast<uint32_t>(n);
        s->header->user = static_cast<uintptr_t>(s->index);

        int inUse = inUseNow();
        debugLine("%2d: Preparing buffer %d...\n", inUse, s->index);
        int r = S.ops.prepare(S.device, s->header);
        if (r != platform::WAVE_OK) {
            returnUnqueuedSlot(s);
            reportError("waveOutPrepareHeader()", r);
            return -1;
        }
        s->prepared = 1;
        debugLine("%2d: Buffer %d prepared.\n", inUse, s->index);

        debugLine("%2d: Queueing buffer %d...\n", inUse, s->index);
        r = S.ops.write(S.device, s->header);
        if (r != platform::WAVE_OK) {
            returnUnqueuedSlot(s);
            reportError("waveOutWrite()", r);
            return -1;
        }
        debugLine("%2d: Buffer %d queued.\n", inUseNow(), s->index);
        bytes += n;
        count -= n;
    }
    return 0;
}

int32_t control(int32_t request, void *arg) {
    OutputDriver &drv = waveOutDriver();
    switch (request) {
    case PM_REQ_DISCARD:
        if (drv.fd != -1) resetDevice();
        closeDriver();
        return openDriver();
    case PM_REQ_FLUSH:
        closeDriver();
        return openDriver();
    case PM_REQ_GETQSIZ: {
        if (!arg) return -1;
        int32_t buffers = drv.extra[0] < 8 ? 8 : drv.extra[0];
        int32_t frameBytes = ((drv.encoding & ENC_MONO) ? 1 : 2) * ((drv.encoding & ENC_16BIT) ? 2 : 1);
        *static_cast<int32_t *>(arg) = (buffers - 1) * 4096 * frameBytes;
        return 0;
    }
    default:
        return -1;
    }
}

}  // namespace

const OutputDriver kWaveOutRecord = {33075,
                              ENC_16BIT | ENC_SIGNED,
                              ODF_PCM | ODF_DEVICE_QUEUE | ODF_FRAGMENTS,
                              -1,
                              {32, 0, 0, 0, 0},
                              "Windows audio driver",
                              'd',
                              nullptr,
                              openDriver,
                              closeDriver,
                              writeSamples,
                              control};

void waveOutCreateLock() {
    WaveOutState &S = state();
    if (!S.lock) S.lock = new platform::Mutex;
}

void waveOutDeleteLock() {
    WaveOutState &S = state();
    // A device that kept buffers may still call back into the lock.
    if (!S.lock || waveOutDriver().fd != -1 || S.abandoned) return;
    delete S.lock;
    S.lock = nullptr;
}

const char *waveOutErrorText(int code, char *buf, size_t size) {
    static const char kSystemErrors[][28] = {
        "no error",
        "unspecified error",
        "device ID out of range",
        "driver failed enable",
        "device already allocated",
        "device handle is invalid",
        "no device driver present",
        "memory allocation error",
        "function isn't supported",
        "error value out of range",
        "invalid flag passed",
        "invalid parameter passed",
        "handle being used",
    };
    static const char kWaveErrors[][28] = {
        "unsupported wave format",
        "still something playing",
        "header not prepared",
        "device is synchronous",
    };
    if (code >= 0 && code <= 12) return kSystemErrors[code];
    if (code >= 32 && code <= 35) return kWaveErrors[code - 32];
    if (code < 32)
        snprintf(buf, size, "Unknown multimedia error %d", code);
    else
        snprintf(buf, size, "Unknown wave error %d", code - 32);
    return buf;
}

void waveOutSetDeviceOps(const WaveOutDeviceOps *ops) {
    if (waveOutDriver().fd != -1) return;
    state().ops = ops ? *ops : platformDevice();
}

uint32_t waveOutStallLimitMs() { return state().stallLimitMs; }
