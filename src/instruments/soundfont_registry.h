// The list of SoundFont files the configuration named, with their options and
// the preset exclusions and loading orders given for them. The SoundFont
// loader extends the records with what it reads from each file.
#pragma once

#include <cstdint>

#include "common/block_pool.h"
#include "instruments/font_presets.h"

struct OpenedFile;

// One {bank, preset, key[, order]} rule; preset or key −1 = any.
struct FontPresetRule {
    int32_t bank;
    int32_t preset;
    int32_t key;
    int32_t order;  // orders list only
    FontPresetRule *next;
};

struct SoundFontEntry {
    OpenedFile *file;   // the open file, or null
    char *fileName;     // null once the file has been removed
    int8_t order;       // 0 before patch files, 1 after them, 2 only for "%font" slots
    int8_t cutoffOn;    // apply the filter cutoff generators
    int8_t resoOn;      // apply the filter resonance generator
    bool built;         // opened and parsed: the preset tables below stand
    int16_t version, minor;
    int32_t sampleDataPos, sampleDataSize;  // where the sample data lies in the file
    FontPresetEntry *presets[kFontPresetBuckets];
    int presetNameCount;
    char **presetNames;  // by preset index
    double amp;          // gain multiplier
    FontPresetRule *exclusions;  // newest first
    FontPresetRule *orders;      // newest first
    BlockPool pool;              // the preset tables and names
    SoundFontEntry *next;
};

// The calling thread's player's list, newest first.
SoundFontEntry *&soundFontList();

// Registers a file, or updates one already registered; each value −1 when not
// given (amp is in percent). The file becomes the current file.
SoundFontEntry *addSoundFont(const char *file, int order, int cutoff, int reso, int amp);
// Adds a rule to the current file; 1 when there is no current file, else 0.
int excludeFontPreset(int bank, int preset, int key);
int setFontPresetOrder(int bank, int preset, int key, int order);
// Closes the stream, frees the lists, the tables and the name; the record
// stays in the list, unused, for a later addSoundFont to take.
void removeSoundFont(const char *file);
void removeSoundFontEntry(SoundFontEntry *e);
// Closes the file and drops the preset tables, keeping the registration.
void closeSoundFontEntry(SoundFontEntry *e);
SoundFontEntry *findSoundFont(const char *file);
SoundFontEntry *currentSoundFont();
// The file the next rules go to (opening a file makes it current).
void setCurrentSoundFont(SoundFontEntry *e);

// Frees the whole list: the end of a run (its configuration registered the
// files and will again for the next run), and tests.
void freeSoundFontRegistry();
