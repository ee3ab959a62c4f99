// The pending notes of a Recomposer track and their note offs.
#include "input/recomposer_notes.h"

#include <cstdint>

#include "common/message.h"
#include "input/event_list.h"

namespace {

// Keeps the sounding notes of a track in a linked list and turns their gate times into note off
// events. queue_note emits the note on and links a node. advance and flush_notes then step the
// tick from one gate end to the next, so emitEnded stamps each note off with the tick its gate
// reached zero. init_note_queue must come first, and release_note_queue drops pending notes
// without emitting their note offs.
void emitNoteOff(const RcpNoteQueue *queue, const RcpNoteNode *n) {
    SeqEvent ev = {queue->tick, ME_NOTEOFF, n->channel, n->note, 0};
    collect_event(ev);
}

// Emits and recycles the notes whose gate has run out.
void emitEnded(RcpNoteQueue *queue, bool withTick) {
    // Points at the link rather than the node, so the first node unlinks like the others.
    RcpNoteNode **link = &queue->pending;
    while (*link) {
        RcpNoteNode *n = *link;
        if (n->gate > 0) {
            link = &n->next;
            continue;
        }
        emitNoteOff(queue, n);
        if (withTick)
            ctlMessage(MSG_INFO, LV_DEBUG_SILLY, "NoteOff %d at %d", n->note, queue->tick);
        else
            ctlMessage(MSG_INFO, LV_DEBUG_SILLY, "NoteOff %d", n->note);
        *link = n->next;
        n->next = queue->spare;
        queue->spare = n;
    }
}

int32_t smallestGate(const RcpNoteQueue *queue) {
    int32_t least = INT32_MAX;
    for (const RcpNoteNode *n = queue->pending; n; n = n->next)
        if (n->gate < least) least = n->gate;
    return least;
}

void shrinkGates(RcpNoteQueue *queue, int32_t d) {
    for (RcpNoteNode *n = queue->pending; n; n = n->next) n->gate -= d;
}

}  // namespace

void init_note_queue(RcpNoteQueue *queue, int32_t tick) {
    queue->pending = nullptr;
    queue->spare = nullptr;
    initBlockPool(&queue->pool);
    queue->tick = tick;
}

void release_note_queue(RcpNoteQueue *queue) {
    reuseBlockPool(&queue->pool);
    queue->pending = nullptr;
    queue->spare = nullptr;
}

void queue_note(RcpNoteQueue *queue, int channel, int note, int velocity, int32_t gate) {
    for (RcpNoteNode *n = queue->pending; n; n = n->next) {
        if (n->channel == channel && n->note == note) {
            // A repeated key only restarts the gate from the current tick: no second note on is
            // emitted and the new velocity is dropped.
            n->gate = gate;
            return;
        }
    }
    SeqEvent ev = {queue->tick, ME_NOTEON, static_cast<uint8_t>(channel), static_cast<uint8_t>(note),
                   static_cast<uint8_t>(velocity)};
    collect_event(ev);
    RcpNoteNode *n = queue->spare;
    if (n)
        queue->spare = n->next;
    else
        n = static_cast<RcpNoteNode *>(newSegment(&queue->pool, sizeof(RcpNoteNode)));
    n->gate = gate;
    n->channel = static_cast<uint8_t>(channel);
    n->note = static_cast<uint8_t>(note);
    n->next = queue->pending;
    queue->pending = n;
}

void advance(RcpNoteQueue *queue, int32_t ticks) {
    // Moving back lengthens the gates by the same amount, so notes still end at the same absolute
    // tick.
    if (ticks < 0) {
        queue->tick += ticks;
        shrinkGates(queue, ticks);
        return;
    }
    for (;;) {
        if (!queue->pending) {
            queue->tick += ticks;
            return;
        }
        // Runs even when ticks is 0, so gates already at zero end at the current tick.
        emitEnded(queue, true);
        if (ticks == 0 || !queue->pending) {
            queue->tick += ticks;
            return;
        }
        // With gates 10 and 30 and ticks 24, the steps are 10, where the first note ends, then 14,
        // leaving a gate of 16 - 10 = 6.
        int32_t d = smallestGate(queue);
        if (d > ticks) d = ticks;
        queue->tick += d;
        ticks -= d;
        shrinkGates(queue, d);
    }
}

void flush_notes(RcpNoteQueue *queue) {
    while (queue->pending) {
        emitEnded(queue, false);
        if (!queue->pending) break;
        int32_t d = smallestGate(queue);
        // A gate of 600 runs out in steps of 256, 256 and 88.
        if (d > 256) d = 256;
        queue->tick += d;
        shrinkGates(queue, d);
    }
}
