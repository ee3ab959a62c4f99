// The wave-out device driver ('d'): a fixed pool of 16 KiB device buffers that
// the play thread fills and queues, and that the device's completion callback
// hands back. The same code runs over winmm and over the ALSA device layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "output/output.h"
#include "platform/sound_device.h"

// The driver record of the table: "Windows audio driver", 33075 Hz, 16-bit
// signed stereo, 32 buffers; and the calling player's copy of it.
extern const OutputDriver kWaveOutRecord;
OutputDriver &waveOutDriver();

// The critical section that guards the buffer pool. The start of a run
// creates it before the driver opens and deletes it after the driver closed
// (the main sequence); opening without one creates it. Deleting while the driver is open, or after a device
// kept buffers at close, does nothing (the device may still call back).
void waveOutCreateLock();
void waveOutDeleteLock();

// Size of one device buffer.
constexpr int32_t kWaveOutBufferBytes = 16384;

// The text for a wave-out result code ("no error", "unsupported wave format",
// "Unknown wave error %d", ...), written into `buf` when it is not a fixed text.
const char *waveOutErrorText(int code, char *buf, size_t size);

// The device calls the driver makes, and its clock. The platform's sound
// device by default; tests substitute a device of their own.
struct WaveOutDeviceOps {
    int (*deviceCount)();
    int (*open)(platform::WaveDevice **device, const platform::WaveFormat &format, platform::WaveCallback callback,
                void *context);
    int (*deviceId)(platform::WaveDevice *device, int *id);
    int (*caps)(int id, platform::WaveCaps *caps);
    int (*prepare)(platform::WaveDevice *device, platform::WaveBuffer *buffer);
    int (*unprepare)(platform::WaveDevice *device, platform::WaveBuffer *buffer);
    int (*write)(platform::WaveDevice *device, platform::WaveBuffer *buffer);
    int (*reset)(platform::WaveDevice *device);
    int (*close)(platform::WaveDevice *device);
    void (*sleepMs)(uint32_t ms);
    uint32_t (*tickMs)();
};
// Installs `ops` (null: the platform's device). Only while the driver is closed.
void waveOutSetDeviceOps(const WaveOutDeviceOps *ops);

// How long a write or close waits with no buffer coming back before it resets
// the device and gives up, for the open driver's format.
uint32_t waveOutStallLimitMs();
