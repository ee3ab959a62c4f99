// PlayerSettings: the process-wide run settings. Options and configuration
// change them; they persist from one run to the next within the library.
#pragma once

#include <cstdint>

struct PlayerSettings {
    int32_t amplification = 70;       // percent, 0..800
    int32_t controlRatio = 0;         // output samples per control step; 0 = derive from the rate
    int32_t voiceLimit = 64;          // 1..256
    bool autoReducePolyphony = true;  // -p a
    bool fastPanning = true;          // -F
    bool fastDecay = false;           // -f
    bool antialiasing = false;        // -a
    bool modulationWheel = true;      // -E w/W
    bool portamento = true;           // -E p/P
    bool nrpnVibrato = true;          // -E v/V
    bool channelPressure = false;     // -E s/S
    bool traceTextMeta = false;       // -E t/T
    bool overlappedVoices = true;     // -E o/O
    int32_t defaultManufacturerId = 0;  // -E m
    int32_t forcedManufacturerId = 0;   // -E M
    int32_t defaultToneBank = 0;        // -E b
    int32_t forcedToneBank = -1;        // -E B
    int32_t reverbMode = 1;             // -EFreverb
    int32_t chorusMode = 1;             // -EFchorus
    bool chorusSurround = true;
    int32_t delayMode = -1;  // -EFdelay
    int32_t delayTime = 25;
    int32_t noiseShaping = 0;         // -EFns, 0..4
    uint32_t defaultDrumChannels = 0;  // bit c = channel c+1; filled at initialisation
    uint32_t fixedDrumChannels = 0;    // channels whose drum status the user fixed (-D)
    uint32_t quietChannels = 0;        // -Q
    int32_t defaultProgram[32] = {};   // -I, -P (-1 = the default instrument)
    char defaultInstrumentFile[256] = {};  // -P
    int32_t releaseOverride = 0;       // ms, 0 = off
    int32_t cacheSize = 2097152;       // bytes
    double moduleTempoFactor = 1.0;    // -T
    bool unloadAfterSong = false;      // -U
    bool loadWhilePlaying = false;     // -j
    int32_t reduceVoiceQueueMs = -1;   // -k
    int32_t minSustainDecayMs = 0;     // -m
    bool raisePriority = false;        // -e
    int32_t outputRate = 0;            // -s; 0 = the driver's own
    char *outputFileName = nullptr;    // -o
    char *pcmFileName = nullptr;       // -M ("auto", "none" or a file)
    char *outputTextCode = nullptr;    // -t; "SJIS" when unset
    char *audioBufferMax = nullptr;    // -q, "5.0" when unset
    char *audioBufferFill = nullptr;   // -q, "100%" when unset
    int32_t bufferFragments = -1;      // -B n
    int32_t fragmentBits = 12;         // -B ,m
    int32_t freqTable[128] = {};       // -Z; built in until a file replaces it
    bool freqTableFromFile = false;
    char programName[256] = "KESTRUNE";
};

extern PlayerSettings playerSettings;
