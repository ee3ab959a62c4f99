// The records of the engine's state: what a player's engine part holds, and
// what the engine's units read and change of it (the output format as the
// engine sees it, the song, the play position, the channels, the voice
// table, the polyphony control, the play driver's state and hooks).
#pragma once

#include <cstdint>

#include "core/drum_channel_set.h"
#include "engine/block_size.h"
#include "engine/voice_record.h"
#include "input/seq_event.h"
#include "instruments/instrument.h"

struct UrlStream;

// Output format, refreshed from the selected driver and the settings by
// refreshEngineOutput() (called at every full reset of the channels).
struct EngineOutputFormat {
    int32_t rate = 44100;
    bool mono = false;
    int32_t controlRatio = 44;  // R: output samples per control step, 1..255
    int32_t rampWindow = 22;    // W: gain-ramp length, half a millisecond
};

// What the engine needs from the song's information record; the play list
// fills it before a song plays (present = false when there is no record).
struct EngineSong {
    bool present = false;
    DrumChannelSet drums{};  // the song's drum channels, and those it may not change
    int32_t kindCode = 0;
    int32_t pcmMode = 0;  // 1, 2: the song plays from a recorded PCM file
};

// Play position and tempo; the play driver advances them.
struct PlayState {
    int32_t currentSample = 0;
    const SeqEvent *currentEvent = nullptr;
    int32_t currentTempo = 500000;
    int32_t globalTranspose = 0;
    double timeRatio = 1.0;
};

// The compatibility mode is not kept here: the event list owns it
// (input/compat_mode.h) and the engine reads it from there.
struct EngineState {
    DrumChannelSet drums{};  // the channels playing drums now, and those fixed
    int32_t masterVolumeRatio = 65535;
    double masterGain = 0.7;
    bool reverbGroupsStale = false;
    bool prescanning = false;  // the cache prescan runs: no reports, no cache lookups
    // The per-channel reverb buses are mixed dry into the output instead of
    // feeding the reverb (tests that compare dry audio; a run never sets it).
    bool reverbBypassed = false;
};

// The engine's two random generators (seedEngineRandom).
struct EngineRandomState {
    uint32_t voices = 0x2545F491u;
    uint32_t events = 0x2545F491u;
};

// Per-note drum settings, made on first use by a drum parameter.
struct DrumNoteParams {
    int panPosition;    // -1 = use the sample's pan
    int randomPan;      // 1 = a random pan at every note-on
    double levelScale;  // amplitude factor
    int8_t chorusSend;
    int8_t delaySend;
    int8_t playKey;  // 0 = none, else the note whose pitch this drum plays
};

// Parameters reached through data entry (RPN and NRPN addresses).
enum ParamIndex {
    PARAM_VIBRATO_RATE = 0,
    PARAM_VIBRATO_DEPTH = 1,
    PARAM_VIBRATO_DELAY = 2,
    PARAM_FILTER_CUTOFF = 3,
    PARAM_FILTER_RESONANCE = 4,
    PARAM_ATTACK_TIME = 5,
    PARAM_DECAY_TIME = 6,
    PARAM_RELEASE_TIME = 7,
    PARAM_DRUM_14 = 8,
    PARAM_DRUM_15 = 9,
    PARAM_DRUM_ATTACK = 10,
    PARAM_DRUM_DECAY = 11,
    PARAM_DRUM_COARSE_PITCH = 12,
    PARAM_DRUM_FINE_PITCH = 13,
    PARAM_DRUM_LEVEL = 14,
    PARAM_DRUM_PAN = 15,
    PARAM_DRUM_REVERB = 16,
    PARAM_DRUM_CHORUS = 17,
    PARAM_DRUM_DELAY = 18,
    PARAM_BEND_RANGE = 19,
    PARAM_FINE_TUNING = 20,
    PARAM_COARSE_TUNING = 21,
    PARAM_NULL = 22,
    PARAM_RESET = 23,
    PARAM_COUNT = 24,
};

struct ChannelState {
    int8_t bankSelMsb;
    int8_t bankSelLsb;
    int8_t bankNumber;     // effective tone bank, or drum set on a drum channel
    int8_t programNumber;  // -1: the default instrument
    int8_t mainVolume;
    int8_t expressionLevel;
    int8_t damperDown;
    int8_t panPosition;  // -1 = not set
    int8_t monoMode;
    int8_t portamentoOn;
    int8_t modDepth;
    int8_t transpose;
    int8_t chorusSend;
    int8_t reverbSend;  // -1 = default
    int reverbGroup;    // channel whose reverb bus this one shares, -1 = none
    int8_t delaySend;
    uint8_t specialPatch;  // 1..255 in use (modules), 0 = none
    int bendValue;         // 0..16383, centre 8192
    double bendRatio;      // cached ratio of bend and tuning; 0.0 = recompute
    uint8_t portaTimeMsb;
    uint8_t portaTimeLsb;
    int portaInterval;  // output samples between portamento steps; 0 = inactive
    int portaStep;      // 1/256 semitone per step
    int lastNotePitch;  // note << 8 of the last note started, -1 = none
    DrumNoteParams *drumParams[128];
    int vibRateOverride;
    int vibDelayOverride;
    int vibDepthOverride;
    uint8_t paramData[PARAM_COUNT];
    uint8_t paramAddrLsb;
    uint8_t paramAddrMsb;
    int8_t paramKind;  // 0 RPN, 1 NRPN, -1 none
    int paramNullLock;
    int instrumentMap;  // bank map id, 0 = none
    AltAssignGroup *exclusiveGroups;
    int lastActiveSample;
    int randomPan;
};

struct VoiceTable {
    int32_t voiceLimit = 64;  // polyphony limit, 1..256
    int32_t upperVoices = 0;  // one more than the highest slot that may be in use
    uint8_t pairHead[32][128];
    uint8_t pairTail[32][128];
    int32_t notesCut = 0;
    int32_t notesLost = 0;
};

// What the automatic reduction keeps from block to block.
struct PolyphonyState {
    int32_t lastFilled = 0;     // frames in the device at the last call
    int32_t lastRate = -1;      // percent
    int32_t minBadVoices = 1;   // fewest voices seen while the queue ran high
    int32_t maxGoodVoices = 256;  // most voices seen while the queue ran low
    int32_t okVoicesTotal = 32;   // running sum and count behind okVoices
    int32_t okVoicesCount = 1;
    int32_t okVoicesTime = 0;     // sample time of the next halving
    int32_t okVoices = 32;
};

struct PlayDriverState {
    const SeqEvent *eventArray = nullptr;
    int32_t songLength = 0;  // samples
    // Where the next play resumes (pause, reload, output change); while the
    // event loop runs, non-zero means "advance past the dispatched event".
    int32_t resumePosition = 0;
    int32_t paused = 0;
    bool endCheck = false;  // the song may still end early
    bool songFromStdin = false;  // the early poll reads no commands while set
    int32_t lastSeconds = -1;    // last EV_PLAY_TIME sent
    int32_t lastVoices = -1;
    int32_t songCounter = 0;  // every fourth song reports the free pool blocks
    UrlStream *pcmStream = nullptr;  // -M: the song's recorded sound
    // A loop through the song (a renderer's): from loopEnd the song goes on
    // at loopStart, loopPassesLeft more times (-1: forever, 0: no loop).
    int32_t loopStart = 0;
    int32_t loopEnd = 0;
    int32_t loopPassesLeft = 0;
};

// The block being rendered: interleaved 32-bit frames (one value per frame
// for mono output).
struct MixBuffer {
    int32_t data[kMaxBlockFrames * 2];
    int32_t writeFrame = 0;  // frames rendered into the buffer so far
};

// Where subsystems above the engine plug in. Every entry may be null.
struct PlayDriverHooks {
    // The module-to-MIDI writer of the 'm' output; its result ends the song.
    int32_t (*writeMidiFile)(const SeqEvent *events, int32_t length) = nullptr;
};

// The time source of the pause: the main poll sleeps between reads while the
// song is paused. Tests substitute their own.
struct PlayerCommandsClock {
    void (*sleepMs)(uint32_t ms);
};
// The clock a player starts with: a real sleep.
PlayerCommandsClock defaultPlayerCommandsClock();
