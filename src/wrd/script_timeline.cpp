// The WRD reader's clock: ticks, measures and positions under the song's time
// signatures, the events it delivers later, and the ME_WRD events it stamps.
#include <algorithm>
#include <climits>
#include <cstring>

#include "common/message.h"
#include "input/event_list.h"
#include "input/event_text.h"
#include "wrd/script_state.h"
#include "wrd/wrd.h"

namespace {

// Keeps the script's clock and stamps the events it produces. setupWrdTimeline must run first: it
// builds the signature table and the limit from the collected song events. Every later move here
// goes through wrd_advance, which holds the tick between 0 and the limit, delivers the delayed
// events it passes and then lets movePosition bring measure, position and signature into line with
// the tick. Events leave through wrdEmitAt or wrdEmitEnd, which share the last stamp.
constexpr int32_t kEndOfTable = 0x7FFFFFFF;
constexpr int kMaxDenominator = 128;  // 2^7: the largest a time signature can give

// The earliest due first; among equal dues the one scheduled first.
struct LaterFirst {
    bool operator()(const WrdDelayed &a, const WrdDelayed &b) const {
        return a.due != b.due ? a.due > b.due : a.order > b.order;
    }
};

// v & (v - 1) clears the lowest set bit: 8 & 7 is 0, 6 & 5 leaves 4. Zero would pass that test and
// is ruled out first.
bool isPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

int32_t lengthOf(const WrdTimeline &t, const WrdTimeSignature &sig) {
    // The division counts ticks per quarter note: at 480, both 3/4 and 6/8 give 1440. The product
    // is formed in 64 bits, and the result is at least 1 because movePosition divides by it.
    const int64_t len = static_cast<int64_t>(sig.numerator) * t.division * 4 / sig.denominator;
    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(len, 1), INT32_MAX));
}

// The entry in force may move only over real entries, never onto the end mark.
void moveSignatureForward(WrdTimeline &t) {
    // The count includes the end mark, so the last real entry is at count - 2: of three entries,
    // index 1 is the furthest.
    while (t.signatureIndex + 2 < t.signatureCount && t.signatures[t.signatureIndex + 1].tick <= t.tick)
        t.signatureIndex++;
}
void moveSignatureBack(WrdTimeline &t) {
    while (t.signatureIndex > 0 && t.signatures[t.signatureIndex].tick > t.tick) t.signatureIndex--;
}

void addSignature(WrdTimeline &t, int32_t tick, int numerator, int denominator, int *fromSong) {
    if (t.signatureCount > 0) {
        WrdTimeSignature &last = t.signatures[t.signatureCount - 1];
        // Of several signatures on one tick the last one wins.
        if (last.tick == tick) {
            last.numerator = numerator;
            last.denominator = denominator;
            return;
        }
        if (last.numerator == numerator && last.denominator == denominator) return;
    }
    // Only entries from the song are counted here; the two extra places of the table are for the
    // leading 4/4 and the end mark.
    if (*fromSong >= kWrdMaxTimeSignatures) return;
    (*fromSong)++;
    t.signatures[t.signatureCount++] = WrdTimeSignature{tick, numerator, denominator};
}

void buildSignatureTable(WrdTimeline &t) {
    int fromSong = 0;
    t.signatureCount = 0;
    for (const EventNode *n = eventCollector().head; n; n = n->next) {
        const SeqEvent &e = n->event;
        if (e.code != ME_TIMESIG || e.chan != 0) continue;
        const int numerator = e.data1, denominator = e.data2;
        if (numerator < 1 || !isPowerOfTwo(denominator) || denominator > kMaxDenominator) {
            ctlMessage(MSG_INFO, LV_DEBUG, "WRD: time signature %d/%d ignored", numerator, denominator);
            continue;
        }
        // A song whose first signature comes later plays in 4/4 until then. It also makes the
        // table start at tick 0, so that a search from the front finds an entry in force.
        if (t.signatureCount == 0 && e.stamp > 0) t.signatures[t.signatureCount++] = WrdTimeSignature{0, 4, 4};
        addSignature(t, e.stamp, numerator, denominator, &fromSong);
    }
    if (t.signatureCount == 0) t.signatures[t.signatureCount++] = WrdTimeSignature{0, 4, 4};
    t.signatures[t.signatureCount++] = WrdTimeSignature{kEndOfTable, 4, 4};
}

// The signature in force at `tick`.
const WrdTimeSignature &signatureAt(const WrdTimeline &t, int32_t tick) {
    int i = 0;
    while (i + 2 < t.signatureCount && t.signatures[i + 1].tick <= tick) i++;
    return t.signatures[i];
}

// The position in the measure after the clock moved by `n`: it wraps into
// the next (or previous) measures, and the signature in force follows the tick.
void movePosition(WrdTimeline &t, int64_t n) {
    // The tick must already have its new value, as the signature is looked up by it. The first
    // wrap uses the length of the measure being left, later ones the new length. From position
    // 1440 of a 1920 measure, a move of 3840 into measures of 1440 leaves 5280 - 1920 = 3360,
    // which is two more measures and position 480.
    int64_t pos = t.position + n;
    int64_t len = t.measureLength;
    if (pos >= len) {
        pos -= len;
        t.measure++;
        // The signature is looked up only on a wrap, so a change in the middle of a measure does
        // not alter that measure's length.
        moveSignatureForward(t);
        len = lengthOf(t, t.signatures[t.signatureIndex]);
        // The tick does not change while wrapping: every further wrap keeps this length.
        if (pos >= len) {
            t.measure += static_cast<int32_t>(pos / len);
            pos %= len;
        }
    } else if (pos < 0) {
        pos += len;
        t.measure--;
        moveSignatureBack(t);
        len = lengthOf(t, t.signatures[t.signatureIndex]);
        if (pos < 0) {
            // Rounded up, so that the position ends at 0 or more: -2000 with a length of 1920
            // needs 2 measures and gives 1840.
            const int64_t k = (-pos + len - 1) / len;
            pos += k * len;
            t.measure -= static_cast<int32_t>(k);
        }
    }
    t.position = static_cast<int32_t>(pos);
    t.measureLength = static_cast<int32_t>(len);
}

// The first move goes to the start of the current measure, the second a measure further back. From
// measure 2, position 480, under one signature this ends at the start of measure 1, not at
// position 480 of it.
void backOneMeasure(WrdScript &s) {
    if (s.timeline.measure <= 0) return;
    wrd_advance(s, -static_cast<int64_t>(s.timeline.position));
    wrd_advance(s, -static_cast<int64_t>(s.timeline.measureLength));
}

}  // namespace

void wrdEmitAt(WrdScript &s, int32_t tick, int32_t code, int32_t argument) {
    int32_t stamp = tick;
    // Above level 0 stamps never fall: after an event at 960, one at tick 480 is stamped 960 as
    // well. At level 0 the stamp follows the clock back, and the last stamp with it.
    if (s.bugLevel > 0 && stamp < s.lastStamp)
        stamp = s.lastStamp;
    else
        s.lastStamp = stamp;
    // Only the low 16 bits of the argument survive, low byte first: 0x1234 is carried as 0x34 and
    // 0x12.
    const SeqEvent e = {stamp, ME_WRD, static_cast<uint8_t>(code), static_cast<uint8_t>(argument & 0xFF),
                        static_cast<uint8_t>((argument >> 8) & 0xFF)};
    collect_event(e);
}

void wrdEmit(WrdScript &s, int32_t code, int32_t argument) { wrdEmitAt(s, s.timeline.tick, code, argument); }

void wrd_text_event(WrdScript &s, const char *text, int length) {
    char copy[kWrdTokenText + 1];
    // The text need not end with a zero at length, so it is copied and closed here; the limit
    // leaves room for that zero.
    if (length > kWrdTokenText) length = kWrdTokenText;
    if (length < 0) length = 0;
    memcpy(copy, text, static_cast<size_t>(length));
    copy[length] = '\0';
    SeqEvent e = {};
    add_event_text(ME_WRD, copy, &e, 0);
    // The two data bytes identify the stored text. They are joined low byte first, the order in
    // which wrdEmitAt splits them again.
    wrdEmit(s, WRD_TEXT, e.data1 | e.data2 << 8);
}

void wrdEmitEnd(WrdScript &s) {
    int32_t stamp = s.timeline.tick;
    if (s.bugLevel > 0 && stamp < s.lastStamp)
        stamp = s.lastStamp;
    else
        s.lastStamp = stamp;
    const SeqEvent e = {stamp, ME_EOT, 0, 0, 0};
    collect_event(e);
}

void setupWrdTimeline(WrdScript &s, int32_t division) {
    WrdTimeline &t = s.timeline;
    t = WrdTimeline();
    t.division = division > 0 ? division : 1;
    buildSignatureTable(t);
    t.measureLength = lengthOf(t, t.signatures[0]);
    t.step = t.measureLength;
    t.endTick = begin_track(0, 0);
    if (t.endTick < 0) t.endTick = 0;
    // The extra measure has the length in force at the song's end: an end at 10000 in measures of
    // 1920 gives a limit of 11920.
    const int64_t limit = static_cast<int64_t>(t.endTick) + lengthOf(t, signatureAt(t, t.endTick));
    t.limitTick = static_cast<int32_t>(std::min<int64_t>(limit, INT32_MAX));
    begin_track(0, 1);
}

// Moves the clock by n ticks, back if n is negative. Each delayed event on the way is stamped at
// its due tick: from 100 by 100 with one due at 150, the clock goes to 150, emits, then goes on to
// 200.
void wrd_advance(WrdScript &s, int64_t n) {
    WrdTimeline &t = s.timeline;
    int64_t target = t.tick + n;
    if (target > t.limitTick) {
        target = t.limitTick;
        if (!t.clampReported) {
            t.clampReported = true;
            ctlMessage(MSG_WARNING, LV_NORMAL, "WRD: Time moves beyond the end of the song at line %d (held at its end)",
                       s.scanner.lineNumber);
        }
    }
    if (target < 0) target = 0;
    // The distance really moved after the limits; movePosition needs this one, or the position
    // would no longer match the tick.
    n = target - t.tick;
    int64_t left = n;
    // The body runs once even for a move of 0, so an event scheduled without delay goes out on the
    // next call. A backward move is made in one piece, as the smaller value is then the negative
    // remainder.
    do {
        if (t.delayed.empty()) {
            t.tick = static_cast<int32_t>(t.tick + left);
            break;
        }
        const int64_t d = std::min<int64_t>(t.delayed.front().due - t.tick, left);
        t.tick = static_cast<int32_t>(t.tick + d);
        while (!t.delayed.empty() && t.delayed.front().due <= t.tick) {
            const WrdDelayed due = t.delayed.front();
            std::pop_heap(t.delayed.begin(), t.delayed.end(), LaterFirst());
            t.delayed.pop_back();
            wrdEmitAt(s, t.tick, due.code, due.argument);
        }
        left -= d;
    } while (left > 0);
    movePosition(t, n);
}

void wrd_schedule(WrdScript &s, int64_t delay, int32_t code, int32_t argument) {
    WrdTimeline &t = s.timeline;
    if (t.delayedFull) return;
    if (t.delayed.size() >= kWrdMaxDelayed) {
        // This flag also makes wrdReadingStopped end the reading of tokens.
        t.delayedFull = true;
        ctlMessage(MSG_ERROR, LV_NORMAL, "WRD: Too many delayed events at line %d", s.scanner.lineNumber);
        return;
    }
    if (delay < 0) delay = 0;
    // Held to the limit, because the clock could never reach a later tick to deliver the event.
    const int64_t due = std::min<int64_t>(t.tick + delay, t.limitTick);
    // The running number keeps events of the same tick in the order they were scheduled.
    t.delayed.push_back(WrdDelayed{due, t.scheduled++, code, argument});
    std::push_heap(t.delayed.begin(), t.delayed.end(), LaterFirst());
}

void wrdToNextMeasure(WrdScript &s) {
    wrd_advance(s, static_cast<int64_t>(s.timeline.measureLength) - s.timeline.position);
}

// A position past the measure's end means the start of the next measure: 3000 in a measure of 1920
// moves to 1920. A position before the current one moves the clock back.
void wrdToPosition(WrdScript &s, int64_t p) {
    wrd_advance(s, std::min<int64_t>(p, s.timeline.measureLength) - s.timeline.position);
}

// Whole measures inside one time signature are crossed in one move: the
// result is the one of crossing them one by one, without the loop a script
// asking for millions of measures would make.
void wrdForwardMeasures(WrdScript &s, int64_t count, int64_t untilTick) {
    WrdTimeline &t = s.timeline;
    bool first = true;
    while (count > 0 && t.tick < untilTick) {
        const int32_t before = t.tick;
        // The jump needs a start on a measure boundary; the single move made first gets there and
        // brings the signature up to date.
        if (!first && t.position == 0) {
            const int64_t len = t.measureLength;
            const int64_t next = t.signatureIndex + 2 < t.signatureCount
                                     ? static_cast<int64_t>(t.signatures[t.signatureIndex + 1].tick)
                                     : INT64_MAX;
            // The jump ends before the next signature's tick, so that a single move crosses the
            // change. From 1920 with a change at 9600 and a length of 1920, room is 7679 and j is
            // 3: the clock stops at 7680.
            const int64_t room = next - 1 - t.tick;
            int64_t j = room >= 0 ? room / len : 0;
            j = std::min(j, count);
            // Rounded up, since the tick has to reach untilTick: from 1920 to 5000 takes 2
            // measures and ends at 5760.
            if (untilTick != INT64_MAX) j = std::min(j, (untilTick - t.tick + len - 1) / len);
            if (j >= 2) {
                wrd_advance(s, j * len);
                count -= j;
                if (t.tick == before) break;
                continue;
            }
        }
        first = false;
        wrdToNextMeasure(s);
        count--;
        if (t.tick == before) break;  // held at the end of the song
    }
}

void wrdBackMeasures(WrdScript &s, int64_t count) {
    WrdTimeline &t = s.timeline;
    bool first = true;
    while (count > 0 && t.measure > 0) {
        const int32_t before = t.tick, beforeMeasure = t.measure;
        if (!first && t.position == 0) {
            const int64_t len = t.measureLength;
            // Counts the whole measures back to where the signature in force began, so the jump
            // never leaves it: from 13440 to a signature at 3840 there are 5 measures of 1920.
            int64_t j = (static_cast<int64_t>(t.tick) - t.signatures[t.signatureIndex].tick) / len;
            j = std::min({j, count, static_cast<int64_t>(t.measure)});
            if (j >= 2) {
                wrd_advance(s, -j * len);
                count -= j;
                continue;
            }
        }
        first = false;
        backOneMeasure(s);
        count--;
        if (t.tick == before && t.measure == beforeMeasure) break;
    }
}

void wrdDeliverAllDelayed(WrdScript &s) {
    WrdTimeline &t = s.timeline;
    if (t.delayed.empty()) return;
    int64_t last = t.tick;
    for (const WrdDelayed &d : t.delayed) last = std::max(last, d.due);
    // A move to the latest due tick empties the queue in order. No due lies past the limit, so the
    // move is not cut short.
    wrd_advance(s, last - t.tick);
}

bool wrdReadingStopped(const WrdScript &s) { return eventCollector().overflowed || s.timeline.delayedFull; }
