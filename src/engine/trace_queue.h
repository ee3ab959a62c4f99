// The play-time trace queue: calls stamped with the render position that run
// when the listener hears that moment. The renderer is ahead of the sound by
// the length of the audio queue, so displays, lyrics and WRD scripts wait
// here until the audio queue's play clock reaches them.
#pragma once

#include <cstdint>

#include "core/control.h"

// How an entry's function is called.
enum {
    TRACE_CALL0 = 0,   // function()
    TRACE_CALL1 = 1,   // function(a)
    TRACE_CALL2 = 2,   // function(a, b)
    TRACE_CALL1B = 3,  // function(a), a second one-argument form
    TRACE_EVENT = 4,   // function(pointer to the copied ControlEvent)
};

struct TraceEntry {
    int32_t time;  // render sample position at which the call is due; -1 = now
    int32_t kind;
    union {
        int32_t value[2];
        ControlEvent event;
    } args;
    union {
        void (*call0)();
        void (*call1)(int32_t a);
        void (*call2)(int32_t a, int32_t b);
        void (*event)(ControlEvent *ev);
    } function;
    // The event's text, copied when it was queued: the label it came from
    // (an instrument's name) may be freed before the entry runs.
    char *text;
    int32_t textParam;  // which parameter (1..4) carries the text; 0 = none
    TraceEntry *next;
};

// Empties the state and prepares the entry pool (once, at start-up; a later
// call drops whatever is queued without running it).
void traceInit();
// Queues one entry, or runs it at once when tracing is off or its time is
// negative. The entry is copied; a text it carries is copied too.
void tracePush(const TraceEntry *entry);
// Builds an entry at the current render position and pushes it.
void traceCall1(void (*function)(int32_t), int32_t a);
void traceCall2(void (*function)(int32_t, int32_t), int32_t a, int32_t b);
void traceEvent(void (*function)(ControlEvent *), const ControlEvent *ev);
// Runs every entry that is due; 1 when entries remain, 0 when the queue is empty.
int32_t traceRunDue();
// Runs everything at once, in order, and empties the queue.
void traceFlush();
// The render position at which the audio queue's play clock started.
void traceSetOffset(int32_t sample);
int32_t traceOffset();
// traceOffset + the frames the audio queue has played, or -1 when it cannot tell.
int32_t audiblePosition();
// Frames until the head entry is due: -1 for an empty queue, 0 when the
// audible position is unknown.
int32_t traceTimeToNext();
// Entries waiting (tests and diagnostics).
int32_t tracePendingCount();

// The render position a new entry gets: the current sample when the output
// driver can report its play position, else -1 (run at once).
int32_t traceRenderPosition();

// An ME_WRD command (or argument carrier) and an ME_SHERRY event, handed to
// the WRD delivery when the listener hears them. A flush hands (61, 32767)
// and (62, 32767) around what it runs (skip start, skip end).
void traceWrdEvent(int32_t code, int32_t arg);
void traceSherryEvent(int32_t value);

// Deferred control events from the control channel end up here (its defer hook).
void traceDeferEvent(const ControlEvent *ev);
