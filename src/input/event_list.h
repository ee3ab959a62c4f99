// The event collector: readers hand it events stamped in ticks and it keeps
// them in one list ordered by tick, until the event array is built.
#pragma once

#include <cstdint>

#include "common/block_pool.h"
#include "input/seq_event.h"

// Nodes per song, the start entry included.
constexpr int32_t MAX_COLLECTED_EVENTS = 0x7FFFF;

struct EventNode {
    SeqEvent event;
    EventNode *next;
    EventNode *prev;
};

struct EventCollector {
    EventNode *head = nullptr;    // the start entry (tick 0, ME_NONE)
    EventNode *cursor = nullptr;  // the node last inserted
    EventNode *tail = nullptr;    // the last node
    int32_t count = 0;            // nodes, the start entry included
    bool overflowed = false;      // the event limit was hit; readers stop
    // Per-track reading state.
    int32_t trackNumber = 0;
    int32_t port = 0;  // current MIDI port, 0..15
    // Per-song state: karaoke (0 none, 1 "@KMIDI" seen, 2 in the lyric track,
    // 3 after it) and WRD (1 when a WRD script was loaded for the song).
    int32_t karaokeState = 0;
    int32_t wrdState = 0;
    BlockPool pool;
};

// The collector of the song being read.
EventCollector &eventCollector();

// Begins a song: a fresh list with its start entry, an empty text table.
void start_collection();
// Prepares the reading of one track; returns the tick the track starts at
// (0 when merged from the start, the last collected tick otherwise).
int32_t begin_track(int32_t trackNumber, int32_t fromStart);
// Inserts a copy of `event` after every collected event of the same tick;
// null when the event was refused (the limit was reached).
EventNode *collect_event(const SeqEvent &event);
// Adds a beat mark (ME_NOTE_STEP) at every quarter note before the last event.
void add_beat_marks(int32_t division);
// Frees the collected list (a failed read, or after the array was built).
void free_collected_events();

// The printable name of an event type ("Unknown" outside the table).
const char *event_type_name(int code);

// Releases what the last song kept: its collected list and its texts.
void releaseSongData();
