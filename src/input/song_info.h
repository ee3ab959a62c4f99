// Per-file song information, kept by file name until the player shuts down.
#pragma once

#include <cstdint>

#include "core/drum_channel_set.h"
#include "input/loop_points.h"

// File kinds recorded in SongInfo::kindCode.
enum {
    SONG_KIND_UNKNOWN = 0,
    SONG_KIND_SMF = 101,
};

struct SongInfo {
    int32_t loaded;
    char *fileName;      // exactly as given by the caller
    char *sequenceName;  // first track name of the first track, blanks normalised
    char *karaokeTitle;  // the "@T" lines of a karaoke file, joined with one blank
    char *firstText;     // first text event of the first track, blanks normalised
    uint8_t manufacturerId;   // first byte of the first system-exclusive message; 0 = none yet
    int16_t firstTrackOffset;  // stream position just after the header chunk; -1 unknown
    int16_t format;
    int16_t trackCount;
    int32_t division;  // ticks per quarter note
    int32_t timeSigNumerator;  // -1 = no time signature read
    int32_t timeSigDenominator;
    int32_t timeSigClocks;
    int32_t timeSig32nds;
    DrumChannelSet drums;  // the song's drum channels, and those it may not change
    int32_t lengthSamples;
    int32_t highestChannel;  // after channel folding
    SongInfo *next;
    int32_t kindCode;
    int32_t pcmMode;
    char *pcmFileName;  // malloc'd; freed with the record
    // The loop of the song last read under this name; its samples are in the
    // units of lengthSamples.
    SongLoop loop;
};

// Finds the record of `name`; with `create` set a missing one is made (and
// put at the front of the list).
SongInfo *find_song_info(const char *name, int create);
void free_song_infos();
// The title to show for a song, or null.
const char *song_title(const SongInfo *info);

// The loop of a read song in output samples: false (and -1 in both) when it
// has none. `end` may exceed lengthSamples (a loopEnd marker after the last event).
bool song_loop_samples(const SongInfo *info, int32_t *start, int32_t *end);

// The record of the song being read (set by read_song; readers fill it).
SongInfo *&currentSongInfo();

