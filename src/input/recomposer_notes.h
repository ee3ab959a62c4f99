// The pending notes of a Recomposer track: notes carry gate times, and their
// note offs are emitted as the track's tick moves past them.
#pragma once

#include <cstdint>

#include "common/block_pool.h"

struct RcpNoteNode {
    int32_t gate;  // remaining ticks
    uint8_t channel;
    uint8_t note;
    RcpNoteNode *next;
};

struct RcpNoteQueue {
    RcpNoteNode *pending = nullptr;
    RcpNoteNode *spare = nullptr;  // recycled nodes
    BlockPool pool;
    int32_t tick = 0;
};

// Starts using `queue` at `tick`.
void init_note_queue(RcpNoteQueue *queue, int32_t tick);
// Gives the queue's memory back.
void release_note_queue(RcpNoteQueue *queue);
// Starts a note, or extends the one sounding on the same channel and key.
void queue_note(RcpNoteQueue *queue, int channel, int note, int velocity, int32_t gate);
// Moves the tick forward (or back), emitting the note offs whose gates end.
void advance(RcpNoteQueue *queue, int32_t ticks);
// Emits every pending note off.
void flush_notes(RcpNoteQueue *queue);
