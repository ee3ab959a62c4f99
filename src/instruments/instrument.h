// The instrument model: samples, instruments, tone-bank slots and banks.
#pragma once

#include <cstdint>

// Sample mode bits (the GUS patch mode byte; also produced for SoundFonts).
enum {
    SMODE_WIDE = 0x01,
    SMODE_UNSIGNED = 0x02,
    SMODE_LOOP = 0x04,
    SMODE_BIDIR = 0x08,
    SMODE_BACKWARD = 0x10,
    SMODE_HOLD = 0x20,
    SMODE_ENVELOPE = 0x40,
    SMODE_CLAMP = 0x80,
};

constexpr int kFracBits = 12;  // sample positions and steps are 20.12 fixed point
constexpr int32_t kEnvFullScale = 255 << 22;

// One sample region; after loading the data is always signed 16-bit, forward.
struct Sample {
    int32_t loopBegin;     // 20.12
    int32_t loopEnd;       // 20.12
    int32_t dataEnd;       // 20.12, just after the last sample
    int32_t recordedRate;  // Hz
    int32_t freqLow;       // milli-Hz
    int32_t freqHigh;      // milli-Hz
    int32_t freqRoot;      // milli-Hz
    int8_t pan;            // 0 left, 64 centre, 127 right
    int8_t fixedNote;      // 0 = play the received note
    int32_t envRate[6];
    int32_t envLevel[6];
    double gain;
    int16_t *pcm;  // (dataEnd >> 12) samples plus one guard sample
    int32_t tremSweepStep;
    int32_t tremPhaseStep;
    int32_t vibSweepStep;
    int32_t vibStepSamples;
    uint8_t tremDepth;
    uint8_t vibDepth;
    uint8_t modeFlags;
    int8_t ownsPcm;
    int8_t velLow;
    int8_t velHigh;
    // A SoundFont percussion layer's exclusive class (0 = none) and the kit
    // it belongs to (one number per preset of one loaded bank): a note of the
    // class cuts the notes of the same class and kit on its channel.
    int16_t exclusiveClass;
    int32_t exclusiveKit;
};

enum { INSTR_PATCH = 0, INSTR_FONT = 1 };

struct Instrument {
    int kind;
    int sampleCount;
    Sample *samples;
    char *title;  // SoundFont preset name; null for patches
};

// Slot markers stored in ToneBankEntry::loaded.
#define INSTR_TO_LOAD (reinterpret_cast<Instrument *>(static_cast<intptr_t>(-1)))
#define INSTR_FAILED (reinterpret_cast<Instrument *>(static_cast<intptr_t>(-2)))
inline bool isRealInstrument(const Instrument *ip) { return ip && ip != INSTR_TO_LOAD && ip != INSTR_FAILED; }

struct ToneBankEntry {
    char *fileName;
    char *label;
    Instrument *loaded;
    int8_t noteOverride;
    int8_t panOverride;
    int8_t loopStrip;
    int8_t envStrip;
    int8_t tailStrip;
    int8_t loopLimit;
    int8_t sfPreset;
    uint8_t sfBank;
    int8_t source;  // 0 patch file, 1 SoundFont preset
    int16_t ampOverride;
};

struct AltAssignGroup {
    uint32_t noteBits[4];
    AltAssignGroup *next;
};

struct ToneBank {
    ToneBankEntry slots[128];
    AltAssignGroup *exclusiveGroups;
};

// Frees the pcm of every sample that owns its data, the sample array and the
// record. Markers and null are ignored. `title` is not owned (it points into
// the SoundFont's name store).
void freeInstrument(Instrument *ip);
