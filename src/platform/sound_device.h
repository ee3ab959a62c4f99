// The sound device: a small wave-out style interface. On Windows it is winmm;
// on Linux it runs on ALSA's default PCM, completing buffers from a thread of
// its own, so the wave-out driver above it is the same code on both systems.
#pragma once

#include <cstdint>

namespace platform {

// Result codes (the multimedia system's numbering).
enum {
    WAVE_OK = 0,
    WAVE_ERR_ERROR = 1,
    WAVE_ERR_BADDEVICEID = 2,
    WAVE_ERR_ALLOCATED = 4,
    WAVE_ERR_INVALHANDLE = 5,
    WAVE_ERR_NODRIVER = 6,
    WAVE_ERR_NOMEM = 7,
    WAVE_ERR_INVALPARAM = 11,
    WAVE_ERR_BADFORMAT = 32,
    WAVE_ERR_STILLPLAYING = 33,
    WAVE_ERR_UNPREPARED = 34,
};

// Callback messages.
enum { WAVE_MSG_OPEN = 0x3BB, WAVE_MSG_CLOSE = 0x3BC, WAVE_MSG_DONE = 0x3BD };

struct WaveFormat {
    int channels;       // 1 or 2
    int rate;           // Hz
    int bitsPerSample;  // 8 (unsigned) or 16 (signed, little-endian)
};

struct WaveCaps {
    int deviceId;
    int manufacturerId;
    int productId;
    int driverVersion;
    char productName[32];
    uint32_t formats;
    int channels;
    uint32_t support;
};

// One device buffer. The header storage belongs to the platform; the caller
// owns the data and sets data, length and user before preparing.
struct WaveBuffer {
    char *data;
    uint32_t length;
    uintptr_t user;
    alignas(8) unsigned char header[64];
};

struct WaveDevice;
// Called on the device's thread. `buffer` is set for WAVE_MSG_DONE only. The
// callback must not call back into the device.
using WaveCallback = void (*)(void *context, uint32_t message, WaveBuffer *buffer);

int waveDeviceCount();
int waveOpen(WaveDevice **device, const WaveFormat &format, WaveCallback callback, void *context);
int waveDeviceId(WaveDevice *device, int *id);
int waveCaps(int id, WaveCaps *caps);
int wavePrepare(WaveDevice *device, WaveBuffer *buffer);
int waveUnprepare(WaveDevice *device, WaveBuffer *buffer);
int waveWrite(WaveDevice *device, WaveBuffer *buffer);
// Stops playback and returns every queued buffer through the callback.
int waveReset(WaveDevice *device);
int waveClose(WaveDevice *device);

// Allocation for device memory (global memory blocks on Windows).
void *deviceAlloc(uint32_t bytes);
void deviceFree(void *p);

// The debugger channel (OutputDebugString on Windows; nothing elsewhere
// unless KESTRUNE_DEBUG_OUTPUT is set, then standard error).
void debugOutput(const char *text);

}  // namespace platform
