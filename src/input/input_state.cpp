// What a dropped player's song input still holds is freed with it.
#include "input/input_state.h"

#include "input/event_list.h"
#include "input/song_info.h"

InputState::~InputState() {
    // The release functions work on the calling thread's player: make this
    // part the thread's own for the moment.
    PlayerParts parts;
    parts.input = this;
    PlayerBinding binding(parts);
    free_song_infos();
    releaseSongData();
    if (textTableReady) deleteStringList(&textTable);
}
