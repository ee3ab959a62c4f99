// Output drivers: the record every destination of rendered sound fills in,
// the driver table, the encoding bits and the conversion of the mix buffer.
#pragma once

#include <cstdint>

enum {
    ENC_MONO = 0x01,
    ENC_SIGNED = 0x02,
    ENC_16BIT = 0x04,
    ENC_ULAW = 0x08,
    ENC_ALAW = 0x10,
    ENC_BYTESWAP = 0x20,
};

enum {
    ODF_PCM = 0x01,
    ODF_EVENTS = 0x02,
    ODF_DEVICE_QUEUE = 0x04,
    ODF_FRAGMENTS = 0x08,
    ODF_AUTO_NAME = 0x10,
};

// Control requests.
enum {
    PM_REQ_MIDI = 0,
    PM_REQ_DISCARD = 2,
    PM_REQ_FLUSH = 3,
    PM_REQ_GETQSIZ = 4,
    PM_REQ_GETFILLABLE = 5,
    PM_REQ_BUCKETSIZE = 6,
    PM_REQ_RATE = 7,
    PM_REQ_GETSAMPLES = 8,
};

struct OutputDriver {
    int32_t rate;
    uint32_t encoding;
    uint32_t flags;
    int32_t fd;  // -1 when closed
    int32_t extra[5];
    const char *description;
    int32_t id;
    char *name;  // output file name; null = none given
    int32_t (*openDriver)();
    void (*closeDriver)();
    int32_t (*writeSamples)(const char *bytes, int32_t count);  // null for the event-only driver
    int32_t (*control)(int32_t request, void *arg);
};

// Null-terminated driver list, and the selected driver.
extern OutputDriver *play_mode_list[];
extern OutputDriver *play_mode;

// Selects the driver with this id letter; false when there is none.
bool selectOutputDriver(int id);
