// Noting a song's loop marks while it is read, and choosing its loop.
#include "input/loop_points.h"

#include <cstddef>

#include "common/message.h"
#include "input/input_state.h"

// Collects the loop marks of the song being read and settles on one loop. The note functions write
// into the LoopMarks of the calling thread's player, so it has to be reset before another song is
// read. choose_loop then weighs the marks in ticks, and check_loop_length judges the result after
// the sample positions have been filled in.
LoopMarks &loopMarks() { return inputState().loopMarks; }

void reset_loop_marks() { loopMarks() = LoopMarks(); }

void note_loop_controller(int32_t tick) {
    LoopMarks &m = loopMarks();
    // Keeps the highest tick whatever the order of calls: marks at 960 and then 480 leave 960.
    if (tick > m.controllerTick) m.controllerTick = tick;
    ++m.controllerCount;
}

namespace {

bool isBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// `text` (of `length` bytes) is `word`, letter case ignored.
bool isWord(const uint8_t *text, size_t length, const char *word) {
    // A match has to use up the whole text: "loopstart2" fails at the final length test, and
    // "loop" fails because the word outlasts it.
    size_t i = 0;
    for (; word[i]; ++i) {
        if (i >= length) return false;
        uint8_t a = text[i], b = static_cast<uint8_t>(word[i]);
        if (a >= 'A' && a <= 'Z') a = static_cast<uint8_t>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<uint8_t>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return i == length;
}

}  // namespace

void note_loop_marker(int32_t tick, const uint8_t *text, int32_t length) {
    if (!text || length <= 0) return;
    size_t n = 0;
    while (n < static_cast<size_t>(length) && text[n]) ++n;
    // Blanks are trimmed at the two ends; one inside, as in "loop start", still spoils the match.
    size_t from = 0;
    while (from < n && isBlank(text[from])) ++from;
    while (n > from && isBlank(text[n - 1])) --n;
    LoopMarks &m = loopMarks();
    if (isWord(text + from, n - from, "loopstart")) {
        // The first call fixes the tick and later ones merely count, even if their tick is lower.
        if (m.startMarkerCount++ == 0) m.startMarkerTick = tick;
    } else if (isWord(text + from, n - from, "loopend")) {
        if (m.endMarkerCount++ == 0) m.endMarkerTick = tick;
    }
}

SongLoop choose_loop(const LoopMarks &m) {
    SongLoop loop = kNoLoop;
    if (m.startMarkerCount > 1 || m.endMarkerCount > 1)
        ctlMessage(MSG_INFO, LV_VERBOSE, "Loop: %d loopStart and %d loopEnd markers; the first of each counts",
                   m.startMarkerCount, m.endMarkerCount);
    const bool markers = m.startMarkerCount > 0 || m.endMarkerCount > 0;
    const char *markerFault = nullptr;
    // A start at 480 with an end at 480 is a fault, as the loop would be empty. A lone loopStart
    // is none: it runs to the song's end.
    if (m.endMarkerCount > 0 && m.startMarkerCount == 0)
        markerFault = "a loopEnd marker without a loopStart";
    else if (m.endMarkerCount > 0 && m.endMarkerTick <= m.startMarkerTick)
        markerFault = "the loopEnd marker is not after the loopStart";
    if (markers && !markerFault) {
        loop.source = LOOP_MARKERS;
        loop.startTick = m.startMarkerTick;
        loop.endTick = m.endMarkerCount > 0 ? m.endMarkerTick : -1;
        if (m.controllerCount > 0)
            ctlMessage(MSG_INFO, LV_VERBOSE, "Loop: the loopStart/loopEnd markers count, not controller 111");
        return loop;
    }
    if (markerFault)
        ctlMessage(MSG_WARNING, LV_VERBOSE, "Loop: %s: %s", markerFault,
                   m.controllerCount > 0 ? "controller 111 sets the loop" : "no loop");
    if (m.controllerCount > 0) {
        loop.source = LOOP_CONTROLLER;
        loop.startTick = m.controllerTick;
        loop.endTick = -1;
    }
    return loop;
}

void check_loop_length(SongLoop *loop) {
    if (!loop || loop->source == LOOP_NONE) return;
    // Different ticks can land on the same sample, so a loop that passed choose_loop may still be
    // dropped here.
    if (loop->endSample > loop->startSample) {
        ctlMessage(MSG_INFO, LV_VERBOSE, "Loop: samples %ld to %ld (%s)", static_cast<long>(loop->startSample),
                   static_cast<long>(loop->endSample),
                   loop->source == LOOP_MARKERS ? "loopStart/loopEnd markers" : "controller 111");
        return;
    }
    ctlMessage(MSG_WARNING, LV_VERBOSE, "Loop: the loop has no length: no loop");
    *loop = kNoLoop;
}
