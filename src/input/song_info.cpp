// The list of SongInfo records, newest first, found by exact file name.
#include "input/song_info.h"

#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "core/settings.h"

#include "input/input_state.h"

// Keeps one record per song file in a linked list held by the shared input state, so what is
// learnt about a song can be looked up again by name. find_song_info makes a record with its
// fields marked unread, and song_title and song_loop_samples answer from whatever has been filled
// in since. Pointers to records stay usable until free_song_infos empties the list.
SongInfo *&currentSongInfo() { return inputState().currentSong; }

namespace {
// True for an empty string too, as the loop then never runs.
bool onlyBlanks(const char *text) {
    for (; *text; ++text)
        if (*text != ' ') return false;
    return true;
}
}  // namespace

SongInfo *find_song_info(const char *name, int create) {
    InputState &S = inputState();
    if (!name) return nullptr;
    for (SongInfo *p = S.songInfos; p; p = p->next)
        if (strcmp(p->fileName, name) == 0) return p;
    if (!create) return nullptr;
    HeldBlock<char> fileName(safe_strdup(name));
    SongInfo *p = static_cast<SongInfo *>(safe_malloc(sizeof(SongInfo)));
    // Zeroed pointers let free_song_infos free texts that were never set.
    memset(p, 0, sizeof *p);
    p->fileName = fileName.release();
    // Zero can be a real value, such as format 0, so -1 marks what is unread.
    p->firstTrackOffset = -1;
    p->format = -1;
    p->trackCount = -1;
    p->division = -1;
    p->timeSigNumerator = -1;
    p->timeSigDenominator = -1;
    p->timeSigClocks = -1;
    p->timeSig32nds = -1;
    p->drums = playerSettings().drums;
    p->lengthSamples = -1;
    p->highestChannel = -1;
    p->loop = kNoLoop;
    p->next = S.songInfos;
    S.songInfos = p;
    return p;
}

void free_song_infos() {
    InputState &S = inputState();
    while (S.songInfos) {
        SongInfo *p = S.songInfos;
        S.songInfos = p->next;
        free(p->fileName);
        free(p->sequenceName);
        // Both fields may hold the same block, which must be freed only once.
        if (p->karaokeTitle != p->firstText) free(p->karaokeTitle);
        free(p->firstText);
        free(p->pcmFileName);
        if (currentSongInfo() == p) currentSongInfo() = nullptr;
        free(p);
    }
}

const char *song_title(const SongInfo *info) {
    if (!info || (info->format != 0 && info->format != 1)) return nullptr;
    const char *candidates[] = {info->sequenceName, info->karaokeTitle, info->firstText};
    for (const char *t : candidates)
        if (t) return onlyBlanks(t) ? nullptr : t;
    return nullptr;
}


bool song_loop_samples(const SongInfo *info, int32_t *start, int32_t *end) {
    const bool loops = info && info->loaded && info->loop.source != LOOP_NONE;
    if (start) *start = loops ? info->loop.startSample : -1;
    if (end) *end = loops ? info->loop.endSample : -1;
    return loops;
}
