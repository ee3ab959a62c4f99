// The sound device on Windows: winmm wave-out.
#include <windows.h>
#include <mmsystem.h>

#include <cstring>
#include <new>

#include "platform/sound_device.h"

namespace platform {

// Plays sound through winmm by keeping a WAVEHDR inside each WaveBuffer's header storage. A buffer
// goes through wavePrepare and waveWrite, comes back through waveProc to the device's callback,
// and is then released with waveUnprepare. The WaveDevice pointer is given to winmm as callback
// data, so the object must stay in place until the device is closed. Most calls return winmm's
// result code unchanged as an int.
static_assert(sizeof(WAVEHDR) <= sizeof(WaveBuffer::header), "header storage");

struct WaveDevice {
    HWAVEOUT handle;
    WaveCallback callback;
    void *context;
};

namespace {

WAVEHDR *hdr(WaveBuffer *b) { return reinterpret_cast<WAVEHDR *>(b->header); }

void CALLBACK waveProc(HWAVEOUT, UINT msg, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
    auto *d = reinterpret_cast<WaveDevice *>(instance);
    if (!d || !d->callback) return;
    WaveBuffer *b = nullptr;
    // param1 carries the WAVEHDR only for WOM_DONE; dwUser, set in wavePrepare, leads from it back
    // to the WaveBuffer.
    if (msg == WOM_DONE && param1) b = reinterpret_cast<WaveBuffer *>(reinterpret_cast<WAVEHDR *>(param1)->dwUser);
    d->callback(d->context, msg, b);
}

}  // namespace

int waveDeviceCount() { return static_cast<int>(waveOutGetNumDevs()); }

int waveOpen(WaveDevice **out, const WaveFormat &f, WaveCallback callback, void *context) {
    *out = nullptr;
    // Callback and context are filled in before waveOutOpen, because the open message can arrive
    // before that call returns.
    auto *d = new (std::nothrow) WaveDevice{nullptr, callback, context};
    if (!d) return MMSYSERR_NOMEM;
    WAVEFORMATEX wf;
    memset(&wf, 0, sizeof wf);
    wf.wFormatTag = WAVE_FORMAT_PCM;
    wf.nChannels = static_cast<WORD>(f.channels);
    wf.nSamplesPerSec = static_cast<DWORD>(f.rate);
    wf.wBitsPerSample = static_cast<WORD>(f.bitsPerSample);
    // Bytes per frame: 2 channels of 16 bits give 2 * 16 / 8 = 4, and at 44100 Hz the next line
    // gives 176400 bytes per second.
    wf.nBlockAlign = static_cast<WORD>(f.channels * f.bitsPerSample / 8);
    wf.nAvgBytesPerSec = wf.nSamplesPerSec * wf.nBlockAlign;
    MMRESULT r = waveOutOpen(&d->handle, WAVE_MAPPER, &wf, reinterpret_cast<DWORD_PTR>(waveProc),
                             reinterpret_cast<DWORD_PTR>(d), CALLBACK_FUNCTION | WAVE_ALLOWSYNC);
    if (r != MMSYSERR_NOERROR) {
        delete d;
        return static_cast<int>(r);
    }
    *out = d;
    return 0;
}

int waveDeviceId(WaveDevice *d, int *id) {
    UINT u = 0;
    MMRESULT r = waveOutGetID(d->handle, &u);
    *id = static_cast<int>(u);
    return static_cast<int>(r);
}

int waveCaps(int id, WaveCaps *caps) {
    WAVEOUTCAPSA c;
    MMRESULT r = waveOutGetDevCapsA(static_cast<UINT_PTR>(id), &c, sizeof c);
    if (r != MMSYSERR_NOERROR) return static_cast<int>(r);
    memset(caps, 0, sizeof *caps);
    caps->deviceId = id;
    caps->manufacturerId = c.wMid;
    caps->productId = c.wPid;
    caps->driverVersion = static_cast<int>(c.vDriverVersion);
    // Copies 31 of the 32 bytes; the memset above leaves the last one as terminator.
    memcpy(caps->productName, c.szPname, sizeof caps->productName - 1);
    caps->formats = c.dwFormats;
    caps->channels = c.wChannels;
    caps->support = c.dwSupport;
    return 0;
}

int wavePrepare(WaveDevice *d, WaveBuffer *b) {
    WAVEHDR *h = hdr(b);
    // Clears old flags as well, so this must not run while the buffer is queued. Data pointer and
    // length are captured here, and later changes to them in b are not seen by winmm.
    memset(h, 0, sizeof *h);
    h->lpData = b->data;
    h->dwBufferLength = b->length;
    h->dwUser = reinterpret_cast<DWORD_PTR>(b);
    return static_cast<int>(waveOutPrepareHeader(d->handle, h, sizeof *h));
}

int waveUnprepare(WaveDevice *d, WaveBuffer *b) {
    return static_cast<int>(waveOutUnprepareHeader(d->handle, hdr(b), sizeof(WAVEHDR)));
}

int waveWrite(WaveDevice *d, WaveBuffer *b) { return static_cast<int>(waveOutWrite(d->handle, hdr(b), sizeof(WAVEHDR))); }

int waveReset(WaveDevice *d) { return static_cast<int>(waveOutReset(d->handle)); }

int waveClose(WaveDevice *d) {
    MMRESULT r = waveOutClose(d->handle);
    // With buffers still queued waveOutClose fails and d stays valid, so the caller can reset and
    // close again. After success d is gone.
    if (r == MMSYSERR_NOERROR) delete d;
    return static_cast<int>(r);
}

// GPTR gives fixed, zeroed memory, so the handle is itself the pointer. A size of zero is raised
// to one byte.
void *deviceAlloc(uint32_t bytes) { return reinterpret_cast<void *>(GlobalAlloc(GPTR, bytes ? bytes : 1)); }
void deviceFree(void *p) {
    if (p) GlobalFree(reinterpret_cast<HGLOBAL>(p));
}

void debugOutput(const char *text) { OutputDebugStringA(text); }

}  // namespace platform
