// PlayerSettings: a player's run settings. Options and configuration
// change them; they persist from one run to the next of that player,
// except for what the start of every run sets again (see initialiseRun in
// host/main_sequence.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/drum_channel_set.h"
#include "core/player_parts.h"

constexpr int kChannelCount = 32;        // two ports of 16
constexpr int kMaxVoices = 256;
constexpr int kNameBufferSize = 256;     // program name, default instrument file

// Channel sets: bit c-1 stands for channel c (1..32).
inline uint32_t channelBit(int channel) { return 1u << (channel - 1); }

// The fragment size exponent without -B, and for every run whose driver takes
// no fragment settings (files): 4096-frame blocks.
constexpr int32_t kDefaultFragmentBits = 12;
// The largest fragment-size exponent -B takes.
constexpr int32_t kMaxFragmentBits = 12;

struct PlayerSettings {
    int32_t amplification = 70;       // percent, 0..800
    int32_t controlRatioOption = 0;   // -C: output samples per control step; 0 = derive from the rate
    int32_t controlRatio = 0;         // in force for the run: -C, or derived from the output rate when opening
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
    int32_t defaultManufacturerId = 0;  // -E m; 0 = none
    int32_t forcedManufacturerId = 0;   // -E M; 0 = none
    int32_t defaultToneBank = 0;        // -E b
    int32_t forcedToneBank = -1;        // -E B; -1 = off
    int32_t reverbMode = 1;             // -EFreverb: 0, 1, 2, or -level
    int32_t chorusMode = 1;             // -EFchorus: 0, 1, or -level
    bool chorusSurround = true;
    int32_t delayMode = -1;   // -EFdelay: -1 off, 0 left, 1 right, 2 rotate
    int32_t delayTime = 25;   // ms
    int32_t noiseShaping = 0;  // -EFns, 0..4

    // Option sets, edited by -D and -Q (the drum channels are rebuilt at the
    // start of every run; the fixed ones, which the user fixed with -D, are
    // kept from run to run).
    DrumChannelSet drums{};
    uint32_t quietChannels = 0;  // -Q
    // Working sets of the run, copied from the option sets when the settings
    // are finished; song records and the channel state start from these.
    DrumChannelSet runDrums{};
    uint32_t runQuietChannels = 0;

    int32_t defaultProgram[kChannelCount] = {};    // -I; -1 = the default instrument plays every program
    char defaultInstrumentFile[kNameBufferSize] = {};  // -P and the configuration's "default"
    int32_t releaseOverride = 0;       // ms, 0 = off (-R)
    int32_t cacheSize = 2097152;       // bytes (-S); <= 0 disables the pre-resampling cache
    double moduleTempoFactor = 1.0;    // -T: 100 / n
    bool unloadAfterSong = false;      // -U
    bool loadWhilePlaying = false;     // -j
    int32_t reduceVoiceQueueMs = -1;   // -k; negative = automatic
    int32_t minSustainDecayMs = 0;     // -m
    bool raisePriority = false;        // -e
    int32_t outputRate = 0;            // -s; 0 = the driver's own
    char *outputFileName = nullptr;    // -o ("-" = standard output)
    char *pcmFileName = nullptr;       // -M ("auto", "none" or a file)
    char *outputTextCode = nullptr;    // -t; "SJIS" when unset
    char *audioBufferMax = nullptr;    // -q, "5.0" when unset
    char *audioBufferFill = nullptr;   // -q, "100%" when unset
    int32_t bufferFragments = -1;      // -B n; -1 = unset
    int32_t fragmentBits = kDefaultFragmentBits;  // -B ,m: fragment size 2^m frames

    // Note frequencies in milli-Hz (note 60 = 261626), built in; -Z replaces
    // the leading entries with those its file gives.
    int32_t freqTable[128];
    bool freqTableFromFile = false;

    char *wrdTracerOptions = nullptr;             // -W: the text after the tracer letter
    std::vector<std::string> wrdReaderOptions;    // -WR: texts for the WRD reader

    char programName[kNameBufferSize] = "KESTRUNE";  // used in messages and the help text

    PlayerSettings();
};

// The calling thread's player's settings.
inline PlayerSettings &playerSettings() { return *currentPlayer().settings; }

// The built-in note-frequency table (the integer nearest to
// 440000 * 2^((n - 69) / 12)), fixed so every build computes the same pitches.
extern const int32_t kBuiltinFreqTable[128];

// The fragment-size exponent of the run, within 0..kMaxFragmentBits: the
// play driver's blocks and the audio queue's buckets are 2^bits frames.
int32_t fragmentBits();

// Replaces a text setting by a copy of `text` (null clears it).
void setSettingText(char **slot, const char *text);
// Frees the texts the settings own (their fields are left null).
void freeSettingTexts(PlayerSettings &s);

// Puts every setting back to its initial value (tests).
void resetPlayerSettings();
