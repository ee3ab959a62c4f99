// The play list: turning the names of the command line into the songs to
// play (play-list files expanded, archives opened into their members,
// shuffled or sorted), and the loop that loads, plays and frees each song
// and decides from its result where to go next.
#pragma once

#include <cstdint>

#include "output/output.h"

struct BlockPool;
struct SeqEvent;
struct UrlStream;

// Play lists may name play lists down to this depth.
constexpr int kPlayListMaxDepth = 16;
// Longest line of a play-list file that is read as one name.
constexpr int kPlayListLineLength = 255;

// Expands the `*count` names: play-list files (".m3u", ".pls", ".asx" and
// their upper-case forms, or any name that begins with "@") are replaced by
// the names on their lines, then archives by their members. Returns the new
// list (pointers and texts in one block: freeStringArray(list)) with *count set,
// or null with *count 0 when nothing is left.
char **expandFileList(int *count, char **names);
// True when the name is read as a play-list file; *listName gets the name to
// open (without a leading "@").
bool isPlayListName(const char *name, const char **listName);

// Shuffles in place with the C generator (seeded from the clock at start-up).
void shuffleFileList(int count, char **names);
// Sorts in place: letter case ignored, and the names in a folder before those
// in its subfolders.
void sortFileList(int count, char **names);
// The order sortFileList uses: negative, 0 or positive.
int comparePlayListNames(const char *a, const char *b);

// The play-list loop, the control interface's pass_playing_list. CMD_QUIT
// when a quit ended it; -1 when a song's output failed; else 0.
int32_t passPlayingList(int32_t count, char **names);
// Plays one file: loads it, plays it, frees it; CMD_RELOAD plays it again.
// The result of the song (a CMD_ code, or -1 when it could not be loaded or
// its output failed).
int32_t playMidiFile(const char *name);
// Loads one song into an event array (malloc'd) and its length in samples:
// from the file `name`, or from an open stream when `stream` is not null (the
// caller closes it; `name` then only names the song). 0, -1 when it could not
// be read, or the command that stopped loading.
int32_t loadSong(const char *name, UrlStream *stream, SeqEvent **events, int32_t *samples);
// A song whose play driver steps the caller takes (a renderer's): prepared,
// loaded from the stream or the file, and begun as playMidiFile begins it. 0
// with the events, or -1 (not loaded) or the command that stopped loading.
// closeSongForSteps ends it and frees the events as playMidiFile does.
int32_t openSongForSteps(const char *name, UrlStream *stream, SeqEvent **events, int32_t *samples);
void closeSongForSteps(SeqEvent *events);

// The result of the previous song (kept from song to song and run to run).
int32_t playListLastResult();
void setPlayListLastResult(int32_t rc);
// Name of the song being played, for per-song output files; null between songs.
const char *playListCurrentName();
// Title of the song being played (its sequence name in UTF-8), for the
// comments of encoded files; null when it has none.
const char *playListCurrentTitle();
// Both, for the file writers (their song hook).
PlayingSong playListCurrentSong();
// The pool of allocations that live as long as the current song.
BlockPool *songMemoryPool();

// The end of a run releases what the last song kept: its recorded PCM file,
// the play list's song pool, the collected events and the event texts.
void releaseSongPools();


