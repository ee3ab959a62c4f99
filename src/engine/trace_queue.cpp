// The play-time trace queue: a FIFO of calls in render-time order, run by the
// audio queue once its play clock shows the listener hears their moment.
#include "engine/trace_queue.h"

#include <climits>
#include <cstring>

#include "common/block_pool.h"
#include "engine/engine_parts.h"
#include "engine/engine_state.h"
#include "output/audio_queue.h"
#include "output/output.h"
#include "wrd/wrd.h"

namespace {

constexpr int32_t kWrdSkipStart = 61;
constexpr int32_t kWrdSkipEnd = 62;
constexpr int32_t kWrdSkipArg = 32767;
// Host texts hold at most 255 characters; a longer label is cut there.
constexpr size_t kMaxTextLength = 255;

}  // namespace

// Entries and their copied texts both live in the pool, so head, tail and freeList are valid only
// until the pool is reset. An entry is either in the pending list or in the free list, both
// chained through next.
struct TraceQueue {
    BlockPool pool;
    TraceEntry *head = nullptr;
    TraceEntry *tail = nullptr;
    TraceEntry *freeList = nullptr;
    int32_t offset = 0;
    int32_t lastNow = -1;
    int32_t pending = 0;
};

namespace {

// The calling thread's player's queue.
TraceQueue &queue() { return *engineParts().traceQueue; }

bool tracing() { return ctl() && ctl()->trace; }

// The parameter of an event that points to a text, 0 when none does.
int32_t textParamOf(int32_t type) {
    switch (type) {
    case EV_FILE_LOADING: return 1;
    case EV_PROGRAM_CHANGE: return 3;
    default: return 0;
    }
}

// Returns a pointer into the event itself, so that callers can read the parameter or replace it.
intptr_t *eventParam(ControlEvent *ev, int32_t n) {
    switch (n) {
    case 1: return &ev->param1;
    case 2: return &ev->param2;
    case 3: return &ev->param3;
    default: return &ev->param4;
    }
}

// Without an opened interface the call is dropped, whatever its kind, yet its entry still counts
// as run.
void runEntry(TraceEntry *e) {
    if (!ctl() || !ctl()->opened) return;
    switch (e->kind) {
    case TRACE_CALL0:
        if (e->function.call0) e->function.call0();
        break;
    case TRACE_CALL1:
    case TRACE_CALL1B:
        if (e->function.call1) e->function.call1(e->args.value[0]);
        break;
    case TRACE_CALL2:
        if (e->function.call2) e->function.call2(e->args.value[0], e->args.value[1]);
        break;
    case TRACE_EVENT: {
        if (!e->function.event) break;
        ControlEvent ev = e->args.event;
        // The event gets the queue's own copy of the text, since the pointer given at push time
        // may no longer be valid by now.
        if (e->textParam) *eventParam(&ev, e->textParam) = reinterpret_cast<intptr_t>(e->text);
        e->function.event(&ev);
        break;
    }
    default:
        break;
    }
}

void runImmediately(const TraceEntry *entry) {
    TraceEntry copy = *entry;
    runEntry(&copy);
}

// Reuses a finished entry before taking pool memory. Either way the contents are stale or unset,
// so the caller must overwrite the whole entry.
TraceEntry *takeEntry() {
    TraceEntry *e = queue().freeList;
    if (e) {
        queue().freeList = e->next;
        return e;
    }
    return static_cast<TraceEntry *>(newSegment(&queue().pool, sizeof(TraceEntry)));
}

// Copies the text the entry's event points to into the queue's own pool.
void keepText(TraceEntry *e) {
    e->text = nullptr;
    e->textParam = 0;
    if (e->kind != TRACE_EVENT) return;
    int32_t n = textParamOf(e->args.event.type);
    if (n == 0) return;
    const char *text = reinterpret_cast<const char *>(*eventParam(&e->args.event, n));
    e->textParam = n;
    if (!text) return;
    // At most 255 characters are examined, so a 300-character text is stored as 255 plus the
    // terminator. The copy is not recycled with its entry; it stays in the pool until the next
    // reset.
    size_t length = strnlen(text, kMaxTextLength);
    e->text = static_cast<char *>(newSegment(&queue().pool, length + 1));
    memcpy(e->text, text, length);
    e->text[length] = '\0';
}

// The list must not be empty. This overwrites next and offers the entry for reuse, so callers copy
// it first.
void unlinkHead() {
    TraceEntry *e = queue().head;
    queue().head = e->next;
    if (!queue().head) queue().tail = nullptr;
    e->next = queue().freeList;
    queue().freeList = e;
    queue().pending--;
}

void wrdCommand(int32_t code, int32_t arg) { deliver_wrd_event(code, arg); }

// INT32_MAX makes every pending entry due, which empties the queue when the play clock is unknown
// or tracing is off.
int32_t nowForRun() {
    int32_t now = audiblePosition();
    if (now == -1 || !tracing()) now = INT32_MAX;
    return now;
}

}  // namespace

// The handler is fetched when the event is pushed, not when it is run.
void traceDeferEvent(const ControlEvent *ev) { traceEvent(ctl()->event, ev); }

void traceWrdEvent(int32_t code, int32_t arg) { traceCall2(deliver_wrd_event, code, arg); }

void traceSherryEvent(int32_t value) { traceCall1(deliver_sherry_event, value); }

// Pending entries are discarded without being run, unlike in traceFlush.
void traceInit() {
    reuseBlockPool(&queue().pool);
    initBlockPool(&queue().pool);
    queue().head = queue().tail = queue().freeList = nullptr;
    queue().offset = 0;
    queue().lastNow = -1;
    queue().pending = 0;
}

// The -1 given without a device queue makes tracePush run the call at once.
int32_t traceRenderPosition() {
    return play_mode() && (play_mode()->flags & ODF_DEVICE_QUEUE) ? engineParts().playState.currentSample : -1;
}

// Entries are appended without sorting by time, so callers must push in render order: a late head
// holds back everything behind it.
void tracePush(const TraceEntry *entry) {
    if (!tracing() || entry->time < 0) {
        runImmediately(entry);
        return;
    }
    TraceEntry *e = takeEntry();
    *e = *entry;
    // Must follow the assignment above, which would otherwise overwrite the text fields set here.
    keepText(e);
    e->next = nullptr;
    if (queue().tail)
        queue().tail->next = e;
    else
        queue().head = e;
    queue().tail = e;
    queue().pending++;
}

void traceCall1(void (*function)(int32_t), int32_t a) {
    TraceEntry e{};
    e.time = traceRenderPosition();
    e.kind = TRACE_CALL1;
    e.args.value[0] = a;
    e.function.call1 = function;
    tracePush(&e);
}

void traceCall2(void (*function)(int32_t, int32_t), int32_t a, int32_t b) {
    TraceEntry e{};
    e.time = traceRenderPosition();
    e.kind = TRACE_CALL2;
    e.args.value[0] = a;
    e.args.value[1] = b;
    e.function.call2 = function;
    tracePush(&e);
}

void traceEvent(void (*function)(ControlEvent *), const ControlEvent *ev) {
    TraceEntry e{};
    e.time = traceRenderPosition();
    e.kind = TRACE_EVENT;
    e.args.event = *ev;
    e.function.event = function;
    tracePush(&e);
}

// Returns 1 while entries remain and 0 once the queue is empty. The refresh is sent once for the
// whole batch, not per event.
int32_t traceRunDue() {
    if (!queue().head) return 0;
    const int32_t now = nowForRun();
    bool ranEvent = false;
    while (queue().head && queue().head->time <= now && now > 0) {
        // Unlinked (and copied) first: the call may push new entries, which
        // reuse the freed one.
        TraceEntry e = *queue().head;
        unlinkHead();
        if (e.kind == TRACE_EVENT) ranEvent = true;
        runEntry(&e);
    }
    if (ranEvent) ctlSendEvent(EV_REFRESH, 0, 0, 0);
    if (!queue().head) {
        queue().tail = nullptr;
        return 0;
    }
    // With the head at 5000 and the clock stuck at 4990, the first call records 4990, the next ten
    // lower the time to 4990, and the one after runs the entry.
    if (!ranEvent) {
        // A play clock that stands still must not hold the head back forever.
        if (now == queue().lastNow) queue().head->time--;
        queue().lastNow = now;
    }
    return 1;
}

// Runs everything pending regardless of its time, between the skip marks. The head is read afresh
// each round, so entries pushed by the calls themselves are run too.
void traceFlush() {
    wrdCommand(kWrdSkipStart, kWrdSkipArg);
    while (queue().head) {
        TraceEntry e = *queue().head;
        unlinkHead();
        runEntry(&e);
    }
    wrdCommand(kWrdSkipEnd, kWrdSkipArg);
    reuseBlockPool(&queue().pool);
    initBlockPool(&queue().pool);
    // These pointers led into the pool just reset and must be cleared before the next push. The
    // offset is left alone; seekToSample sets it once its replay is done.
    queue().freeList = queue().head = queue().tail = nullptr;
    queue().pending = 0;
    ctlSendEvent(EV_REFRESH, 0, 0, 0);
}

void traceSetOffset(int32_t sample) { queue().offset = sample; }

int32_t traceOffset() { return queue().offset; }

// The queue's frame count is relative to the last offset: with offset 44100 and 1000 frames
// played, the listener is at sample 45100. An unknown count is passed on as -1.
int32_t audiblePosition() {
    int32_t played = audioQueuePlayedFrames();
    if (played == -1) return -1;
    return queue().offset + played;
}

// Gives -1 for an empty queue and 0 when the head is due or the clock is unknown. A head at 5000
// heard from 4200 gives 800 samples.
int32_t traceTimeToNext() {
    if (!queue().head) return -1;
    int32_t now = audiblePosition();
    if (now == -1) return 0;
    int32_t r = queue().head->time - now;
    return r > 0 ? r : 0;
}

int32_t tracePendingCount() { return queue().pending; }

TraceQueue *makeTraceQueue() { return new TraceQueue(); }
// The pool's blocks are given back before the queue that holds them is deleted; calls still
// pending are not run.
void EnginePartFree::operator()(TraceQueue *p) const {
    if (!p) return;
    reuseBlockPool(&p->pool);
    delete p;
}
