// The tick-ordered list of collected events.
#include "input/event_list.h"

#include <cstring>

#include "common/message.h"
#include "input/event_text.h"
#include "input/gs_effects.h"

#include "input/input_state.h"
#include "input/loop_points.h"

// Keeps one doubly linked list in the shared input state, sorted by tick, with its nodes taken
// from a block pool. start_collection must come first: it creates the start entry, without which
// begin_track returns 0 and collect_event refuses events. For each track begin_track places the
// cursor, and collect_event searches from there in either direction and leaves the cursor on the
// new node, so a track in rising tick order needs only short walks. free_collected_events recycles
// the pool as a whole, which ends the life of each node pointer handed out.
EventCollector &eventCollector() { return inputState().collector; }

namespace {
EventNode *newNode(InputState &S, const SeqEvent &event) {
    // The pool is set up on first use and then reused from song to song; the flag also tells
    // free_collected_events whether there is a pool to recycle.
    if (!S.eventPoolReady) {
        initBlockPool(&S.collector.pool);
        S.eventPoolReady = true;
    }
    EventNode *node = static_cast<EventNode *>(newSegment(&S.collector.pool, sizeof(EventNode)));
    node->event = event;
    node->next = nullptr;
    node->prev = nullptr;
    return node;
}
}  // namespace

void free_collected_events() {
    EventCollector &c = eventCollector();
    if (inputState().eventPoolReady) reuseBlockPool(&c.pool);
    c.head = c.cursor = c.tail = nullptr;
    c.count = 0;
}

void start_collection() {
    InputState &S = inputState();
    EventCollector &c = S.collector;
    free_collected_events();
    // With this entry in place the cursor is not null while a list exists, and since negative
    // stamps are raised to 0, no event sorts ahead of it.
    SeqEvent start = {0, ME_NONE, 0, 0, 0};
    c.head = c.cursor = c.tail = newNode(S, start);
    c.count = 1;
    c.overflowed = false;
    c.trackNumber = 0;
    c.port = 0;
    c.karaokeState = 0;
    c.wrdState = 0;
    reset_loop_marks();
    reset_event_texts();
}

int32_t begin_track(int32_t trackNumber, int32_t fromStart) {
    EventCollector &c = eventCollector();
    c.trackNumber = trackNumber;
    reset_gs_effects();
    // Moves on only if karaoke was detected: state 1 becomes 2 at track 2, and 2 becomes 3 at
    // track 3. Other tracks leave it alone.
    if (c.karaokeState == 1 && trackNumber == 2)
        c.karaokeState = 2;
    else if (c.karaokeState == 2 && trackNumber == 3)
        c.karaokeState = 3;
    c.port = 0;
    if (!c.head) return 0;
    // The head merges the track with those already read; the tail appends it, and the returned
    // stamp is then the tick its times continue from.
    c.cursor = fromStart ? c.head : c.tail;
    return c.cursor->event.stamp;
}

EventNode *collect_event(const SeqEvent &event) {
    InputState &S = inputState();
    EventCollector &c = S.collector;
    if (!c.head) return nullptr;
    // The flag stays set until the next start_collection, so further events are refused without
    // repeating the message.
    if (c.overflowed || c.count >= MAX_COLLECTED_EVENTS) {
        if (!c.overflowed) {
            c.overflowed = true;
            ctlMessage(MSG_ERROR, LV_NORMAL, "Maxmum number of events is exceeded");
        }
        return nullptr;
    }
    EventNode *node = newNode(S, event);
    if (node->event.stamp < 0) node->event.stamp = 0;
    const int32_t t = node->event.stamp;

    EventNode *at = c.cursor;
    // Strictly less here and less-or-equal in the forward walk keep equal ticks in order of
    // arrival. With ticks 0, 10, 10, 20 and the cursor on 20, a new event at 10 goes between the
    // second 10 and 20.
    if (t < at->event.stamp) {
        // Walk back over the nodes later than t; the new node goes before the earliest of them.
        while (at->prev && t < at->prev->event.stamp) at = at->prev;
        node->prev = at->prev;
        node->next = at;
        if (at->prev) at->prev->next = node;
        at->prev = node;
        if (at == c.head) c.head = node;
    } else {
        while (at->next && at->next->event.stamp <= t) at = at->next;
        node->prev = at;
        node->next = at->next;
        if (at->next)
            at->next->prev = node;
        else
            c.tail = node;
        at->next = node;
    }
    c.cursor = node;
    ++c.count;
    return node;
}

void add_beat_marks(int32_t division) {
    EventCollector &c = eventCollector();
    if (!c.tail || division <= 0) return;
    // Taken before the first insertion; marks stay below it, so they do not lengthen the song. A
    // last tick of 1440 with division 480 gives marks at 0, 480 and 960.
    const int64_t last = c.tail->event.stamp;
    // Merged from the start like a track, but no track of the song: the GS
    // effect records keep what the song's tracks left in them, which is what
    // the song plays with.
    c.cursor = c.head;
    for (int64_t n = 0; n * division < last && !c.overflowed; ++n) {
        // The beat number is stored in 16 bits, low byte in data1, and wraps after 65535. The
        // 64-bit product keeps the loop test from overflowing.
        SeqEvent mark = {static_cast<int32_t>(n * division), ME_NOTE_STEP, 0, static_cast<uint8_t>(n & 0xFF),
                         static_cast<uint8_t>((n >> 8) & 0xFF)};
        collect_event(mark);
    }
}

const char *event_type_name(int code) {
    // Fixed-width entries: a table without pointers needs no relocation.
    static constexpr char kNames[][24] = {
        "ME_NONE", "ME_NOTEOFF", "ME_NOTEON", "ME_KEYPRESSURE", "ME_PROGRAM", "ME_CHANNEL_PRESSURE",
        "ME_PITCHWHEEL", "ME_TONE_BANK_MSB", "ME_TONE_BANK_LSB", "ME_MODULATION_WHEEL", "ME_BREATH", "ME_FOOT",
        "ME_MAINVOLUME", "ME_BALANCE", "ME_PAN", "ME_EXPRESSION", "ME_SUSTAIN", "ME_PORTAMENTO_TIME_MSB",
        "ME_PORTAMENTO_TIME_LSB", "ME_PORTAMENTO", "ME_PORTAMENTO_CONTROL", "ME_DATA_ENTRY_MSB",
        "ME_DATA_ENTRY_LSB", "ME_SOSTENUTO", "ME_SOFT_PEDAL", "ME_HARMONIC_CONTENT", "ME_RELEASE_TIME",
        "ME_ATTACK_TIME", "ME_BRIGHTNESS", "ME_REVERB_EFFECT", "ME_TREMOLO_EFFECT", "ME_CHORUS_EFFECT",
        "ME_CELESTE_EFFECT", "ME_PHASER_EFFECT", "ME_RPN_INC", "ME_RPN_DEC", "ME_NRPN_LSB", "ME_NRPN_MSB",
        "ME_RPN_LSB", "ME_RPN_MSB", "ME_ALL_SOUNDS_OFF", "ME_RESET_CONTROLLERS", "ME_ALL_NOTES_OFF", "ME_MONO",
        "ME_POLY", "ME_RANDOM_PAN", "ME_SET_PATCH", "ME_DRUMPART", "ME_KEYSHIFT", "ME_PATCH_OFFS", "ME_TEMPO",
        "ME_CHORUS_TEXT", "ME_LYRIC", "ME_GSLCD", "ME_MARKER", "ME_INSERT_TEXT", "ME_TEXT", "ME_KARAOKE_LYRIC",
        "ME_MASTER_VOLUME", "ME_RESET", "ME_NOTE_STEP", "ME_TIMESIG", "ME_WRD", "ME_SHERRY", "ME_BARMARKER",
        "ME_STEP",
    };
    // The code is used directly as the row number, so names must stand in enum order; this catches
    // a missing row but not a swapped one.
    static_assert(sizeof kNames / sizeof kNames[0] == ME_STEP + 1, "one name per event type");
    if (code >= 0 && code <= ME_STEP) return kNames[code];
    if (code == ME_LAST) return "ME_LAST";
    if (code == ME_EOT) return "ME_EOT";
    return "Unknown";
}

// The end of a run releases what the last song kept: its collected list and its texts.
void releaseSongData() {
    // Either call also works when no song was read, as both test their ready flags.
    free_collected_events();
    reset_event_texts();
}
