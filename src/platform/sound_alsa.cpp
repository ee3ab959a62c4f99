// The sound device on Linux: ALSA's default PCM behind the wave-out style
// interface. Queued buffers are written by a thread of the device's own, which
// reports each one done once ALSA has taken its data; every ALSA call on an
// open device happens on that thread.
#include <alsa/asoundlib.h>
#include <pthread.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>

#include "platform/platform.h"
#include "platform/sound_device.h"

namespace platform {

namespace {

// Frames written per ALSA call: small enough that a reset or close is seen
// within a few tens of milliseconds.
constexpr snd_pcm_uframes_t kChunkFrames = 1024;
constexpr unsigned kLatencyUs = 150000;
// Longest wait for room in the device before the writer looks for requests.
constexpr int kPollMs = 20;

void silentAlsaErrors(const char *, int, const char *, int, const char *, ...) {}

// The library's error handler is one for the whole process: it is set once,
// whichever player opens a device first.
void quietAlsa() {
    static const bool done = (snd_lib_error_set_handler(silentAlsaErrors), true);
    (void)done;
}

struct HeaderState {
    bool prepared;
    bool queued;
};
static_assert(sizeof(HeaderState) <= sizeof(WaveBuffer::header), "header storage");
HeaderState &state(WaveBuffer *b) { return *reinterpret_cast<HeaderState *>(b->header); }

}  // namespace

struct WaveDevice {
    snd_pcm_t *pcm = nullptr;
    WaveFormat format{};
    int frameBytes = 0;
    WaveCallback callback = nullptr;
    void *context = nullptr;
    pthread_t thread{};
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t wake = PTHREAD_COND_INITIALIZER;
    pthread_cond_t acknowledged = PTHREAD_COND_INITIALIZER;
    std::deque<WaveBuffer *> queue;
    bool resetRequested = false;
    unsigned resetSerial = 0;
    unsigned resetDone = 0;
    bool stop = false;
    // The device broke (a sound server that went away): every queued buffer
    // was handed back and further writes are refused.
    bool failed = false;
};

namespace {

void returnBuffers(WaveDevice *d, std::deque<WaveBuffer *> &list) {
    for (WaveBuffer *b : list) {
        state(b).queued = false;
        d->callback(d->context, WAVE_MSG_DONE, b);
    }
    list.clear();
}

// Writes one buffer; stops early when a reset or close is requested. False
// when the device cannot take data any more.
bool writeBuffer(WaveDevice *d, WaveBuffer *b) {
    const char *p = b->data;
    snd_pcm_uframes_t left = b->length / static_cast<uint32_t>(d->frameBytes);
    while (left > 0) {
        pthread_mutex_lock(&d->lock);
        bool interrupted = d->resetRequested || d->stop;
        pthread_mutex_unlock(&d->lock);
        if (interrupted) return true;
        snd_pcm_uframes_t n = left < kChunkFrames ? left : kChunkFrames;
        snd_pcm_sframes_t w = snd_pcm_writei(d->pcm, p, n);
        if (w == -EAGAIN) {
            // The device is full (a sound server may take a second or two
            // before it starts to consume): wait a little, then look at the
            // reset and close requests again.
            snd_pcm_wait(d->pcm, kPollMs);
            continue;
        }
        if (w < 0) {
            if (snd_pcm_recover(d->pcm, static_cast<int>(w), 1) < 0) return false;
            continue;
        }
        p += static_cast<size_t>(w) * static_cast<size_t>(d->frameBytes);
        left -= static_cast<snd_pcm_uframes_t>(w);
    }
    return true;
}

void *deviceThread(void *arg) {
    auto *d = static_cast<WaveDevice *>(arg);
    d->callback(d->context, WAVE_MSG_OPEN, nullptr);
    pthread_mutex_lock(&d->lock);
    for (;;) {
        if (d->resetRequested) {
            std::deque<WaveBuffer *> pending;
            pending.swap(d->queue);
            d->resetRequested = false;
            pthread_mutex_unlock(&d->lock);
            snd_pcm_drop(d->pcm);
            snd_pcm_prepare(d->pcm);
            returnBuffers(d, pending);
            pthread_mutex_lock(&d->lock);
            d->resetDone = d->resetSerial;
            pthread_cond_broadcast(&d->acknowledged);
            continue;
        }
        if (d->queue.empty()) {
            if (d->stop) break;
            pthread_cond_wait(&d->wake, &d->lock);
            continue;
        }
        WaveBuffer *b = d->queue.front();
        pthread_mutex_unlock(&d->lock);
        bool written = writeBuffer(d, b);
        pthread_mutex_lock(&d->lock);
        if (!written) {
            // Hand everything back now, so that nobody waits for buffers this
            // device will never play; waveWrite reports the failure.
            d->failed = true;
            std::deque<WaveBuffer *> pending;
            pending.swap(d->queue);
            pthread_mutex_unlock(&d->lock);
            returnBuffers(d, pending);
            pthread_mutex_lock(&d->lock);
            continue;
        }
        // A reset that came during the write takes this buffer back with the rest.
        if (d->resetRequested) continue;
        if (!d->queue.empty() && d->queue.front() == b) d->queue.pop_front();
        pthread_mutex_unlock(&d->lock);
        state(b).queued = false;
        d->callback(d->context, WAVE_MSG_DONE, b);
        pthread_mutex_lock(&d->lock);
    }
    pthread_mutex_unlock(&d->lock);
    // Let what ALSA still holds play out before the device closes.
    snd_pcm_nonblock(d->pcm, 0);
    snd_pcm_drain(d->pcm);
    d->callback(d->context, WAVE_MSG_CLOSE, nullptr);
    return nullptr;
}

}  // namespace

int waveDeviceCount() {
    quietAlsa();
    snd_pcm_t *h = nullptr;
    if (snd_pcm_open(&h, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return 0;
    snd_pcm_close(h);
    return 1;
}

int waveOpen(WaveDevice **out, const WaveFormat &f, WaveCallback callback, void *context) {
    *out = nullptr;
    quietAlsa();
    if ((f.channels != 1 && f.channels != 2) || (f.bitsPerSample != 8 && f.bitsPerSample != 16) || f.rate <= 0)
        return WAVE_ERR_BADFORMAT;
    auto *d = new (std::nothrow) WaveDevice;
    if (!d) return WAVE_ERR_NOMEM;
    // Non-blocking, so that the writer thread never sits in a write that a
    // reset or close would have to wait for.
    int rc = snd_pcm_open(&d->pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (rc < 0) {
        delete d;
        return rc == -EBUSY ? WAVE_ERR_ALLOCATED : WAVE_ERR_NODRIVER;
    }
    snd_pcm_format_t fmt = f.bitsPerSample == 16 ? SND_PCM_FORMAT_S16_LE : SND_PCM_FORMAT_U8;
    rc = snd_pcm_set_params(d->pcm, fmt, SND_PCM_ACCESS_RW_INTERLEAVED, static_cast<unsigned>(f.channels),
                            static_cast<unsigned>(f.rate), 1, kLatencyUs);
    if (rc < 0) {
        snd_pcm_close(d->pcm);
        delete d;
        return WAVE_ERR_BADFORMAT;
    }
    d->format = f;
    d->frameBytes = f.channels * f.bitsPerSample / 8;
    d->callback = callback;
    d->context = context;
    if (pthread_create(&d->thread, nullptr, deviceThread, d) != 0) {
        snd_pcm_close(d->pcm);
        delete d;
        return WAVE_ERR_NOMEM;
    }
    *out = d;
    return WAVE_OK;
}

int waveDeviceId(WaveDevice *d, int *id) {
    if (!d) return WAVE_ERR_INVALHANDLE;
    *id = 0;
    return WAVE_OK;
}

int waveCaps(int id, WaveCaps *caps) {
    if (id != 0) return WAVE_ERR_BADDEVICEID;
    memset(caps, 0, sizeof *caps);
    caps->manufacturerId = 0;
    caps->productId = 0;
    caps->driverVersion = SND_LIB_MAJOR * 256 + SND_LIB_MINOR;
    snprintf(caps->productName, sizeof caps->productName, "ALSA default");
    caps->formats = 0xFFF;
    caps->channels = 2;
    return WAVE_OK;
}

int wavePrepare(WaveDevice *d, WaveBuffer *b) {
    if (!d) return WAVE_ERR_INVALHANDLE;
    state(b).prepared = true;
    return WAVE_OK;
}

int waveUnprepare(WaveDevice *d, WaveBuffer *b) {
    if (!d) return WAVE_ERR_INVALHANDLE;
    if (state(b).queued) return WAVE_ERR_STILLPLAYING;
    state(b).prepared = false;
    return WAVE_OK;
}

int waveWrite(WaveDevice *d, WaveBuffer *b) {
    if (!d) return WAVE_ERR_INVALHANDLE;
    if (!state(b).prepared) return WAVE_ERR_UNPREPARED;
    pthread_mutex_lock(&d->lock);
    if (d->failed) {
        pthread_mutex_unlock(&d->lock);
        return WAVE_ERR_NODRIVER;
    }
    state(b).queued = true;
    d->queue.push_back(b);
    pthread_cond_broadcast(&d->wake);
    pthread_mutex_unlock(&d->lock);
    return WAVE_OK;
}

int waveReset(WaveDevice *d) {
    if (!d) return WAVE_ERR_INVALHANDLE;
    pthread_mutex_lock(&d->lock);
    unsigned serial = ++d->resetSerial;
    d->resetRequested = true;
    pthread_cond_broadcast(&d->wake);
    while (d->resetDone != serial) pthread_cond_wait(&d->acknowledged, &d->lock);
    pthread_mutex_unlock(&d->lock);
    return WAVE_OK;
}

int waveClose(WaveDevice *d) {
    if (!d) return WAVE_ERR_INVALHANDLE;
    pthread_mutex_lock(&d->lock);
    bool busy = !d->queue.empty();
    if (!busy) {
        d->stop = true;
        pthread_cond_broadcast(&d->wake);
    }
    pthread_mutex_unlock(&d->lock);
    if (busy) return WAVE_ERR_STILLPLAYING;
    pthread_join(d->thread, nullptr);
    snd_pcm_close(d->pcm);
    pthread_mutex_destroy(&d->lock);
    pthread_cond_destroy(&d->wake);
    pthread_cond_destroy(&d->acknowledged);
    delete d;
    return WAVE_OK;
}

void *deviceAlloc(uint32_t bytes) { return calloc(1, bytes ? bytes : 1); }
void deviceFree(void *p) { free(p); }

void debugOutput(const char *text) {
    static const bool on = getenv("KESTRUNE_DEBUG_OUTPUT") != nullptr;
    if (on) fputs(text, stderr);
}

}  // namespace platform
