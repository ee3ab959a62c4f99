// The song input's part of a player: the song being read, its texts and information records.
#pragma once

#include <cstdint>

#include "common/string_list.h"
#include "core/player_parts.h"
#include "input/drum_channels.h"
#include "input/event_array.h"
#include "input/event_list.h"
#include "input/gs_effects.h"
#include "input/loop_points.h"
#include "input/read_song.h"
#include "input/seq_event.h"
#include "input/smf_reader.h"
#include "input/song_info.h"

struct InputState {
    InputState() = default;
    // Frees what a song left behind when the run's end did not (a player a
    // host or a test made and dropped).
    ~InputState();
    InputState(const InputState &) = delete;
    InputState &operator=(const InputState &) = delete;

    // The collected events of the song being read.
    EventCollector collector;
    bool eventPoolReady = false;
    // The event texts: a string list while reading, an array while playing.
    StringList textTable;
    bool textTableReady = false;
    char **texts = nullptr;
    int32_t textCount = 0;
    // The SongInfo records by file name, newest first, and the current song's.
    SongInfo *songInfos = nullptr;
    SongInfo *currentSong = nullptr;
    // What one read of a Standard MIDI File needs beyond the collector.
    SmfReadState smf;
    // The loop marks met so far in the song being read.
    LoopMarks loopMarks;
    CompatMode compatMode = COMPAT_PLAIN;
    DrumChannelSet drums = {};
    // The drum source set of the next user-drum copy, remembered between messages.
    int userDrumSourceSet = 0;
    GsReverbParams gsReverb = {};
    GsChorusParams gsChorus = {};
    GsDelayParams gsDelay = {};
    SamplesPerTick tickLength = {0, 0};
    // Readers of the kinds above song input, installed by the wiring.
    SongReaderHooks readerHooks = {};
};

// The calling thread's player's part.
inline InputState &inputState() { return *currentPlayer().input; }
