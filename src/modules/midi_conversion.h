// Module to MIDI file conversion: the state of one conversion, the sample map
// (how each module sample is played by a General MIDI instrument) and the
// passes that turn a module song's event array into a format-1 SMF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "input/seq_event.h"

constexpr int kMidiTracks = 34;
constexpr int kDrumTrack = 9;
constexpr int kSecondDrumTrack = 25;
constexpr int kMidiDivision = 480;
constexpr int kSampleSettingCount = 256;

struct ModuleSampleSettings {
    int program;  // General MIDI program; for a drum sample the drum note
    int bank;     // bank select; for a drum sample the drum channel's program
    int transpose;
    int fineTune;  // pitch-wheel offset in output wheel units
    int volumePercent;
    int chord;  // -1 none, else 3 * type + root position
    bool isDrum;
    bool isSkipped;
};

struct MidiTrack {
    bool used;
    bool hasNotes;
    int currentSample;
    int lastNote;        // last note written on the track; -1 none
    int lastSourceNote;  // last note of the track's own voice; -1 none
    int lastExpression;  // last expression written; -1 none yet
    int receivedExpression;
    int program;  // -1 none yet
    int bank;
    int32_t lastTime;  // output ticks of the last event written
    uint8_t *data;
    size_t length;
    size_t capacity;
    int slideTranspose;
    int wheelOffset;
    // One early note-off (time in samples; 0 = none).
    int32_t pendingTime;
    int pendingNote;
    int pendingVelocity;
    int pendingTrack;
};

struct MidiConversion {
    ModuleSampleSettings samples[kSampleSettingCount];
    MidiTrack tracks[kMidiTracks];
    int usedTracks;
    int32_t tempo;  // µs per quarter note
    int bendRange;  // semitones
    int dataEntryValue;
    float wheelUnitsPerSemitone;
    float semitonesPerWheelUnit;
    int rpnLsb, rpnMsb;
    int firstUsedTrack;
    int refugeeTrack;
    bool refugeeNeeded;
    long killedEarly;
    long slidesBeyond2Octaves;
    long slidesBeyond4Octaves;
    int32_t earliestPending;  // the earliest pending early note-off; INT32_MAX none
    int32_t outputRate;
    int32_t division;  // the song's ticks per quarter note
    std::string midiFileName;
    std::string mapFileName;
};
// The calling thread's player's conversion.
MidiConversion &midiConversion();

// Back to the start values (settings, tracks, counters); frees track data.
void resetMidiConversion();
void freeMidiTracks();

// The track of an event channel: c for c <= 24, c + 1 above.
inline int trackOfChannel(int c) { return c <= 24 ? c : c + 1; }

// ---- the sample map ---------------------------------------------------------------
// Reads one line of a sample map into the settings; false (nothing changed)
// for comments, empty lines and lines that are malformed or out of range.
bool parseSampleMapLine(const char *line);
// The program field as written: the program and, with a chord, its letter and
// (for positions 1 and 2) its digit.
std::string sampleMapProgramField(int sample);
// Reads the sample map (creating it from estimates when it cannot be opened).
void read_sample_map();
// 1 written, 0 not.
int write_sample_map(const char *name);
// Highest special patch present (1..255), 0 for none.
int highestSpecialPatch();

// ---- the passes -------------------------------------------------------------------
void plan_tracks(const SeqEvent *events);
void translate_events(const SeqEvent *events);
// Writes v as a variable-length quantity into out (4 bytes of room); the byte count.
int write_varlen(uint8_t *out, long v);
void write_midi_file();
// Output names for a song: the MIDI file and the sample map.
void makeMidiOutputNames(const char *songName, const char *outputName);
