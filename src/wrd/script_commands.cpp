// The '@' and '^' commands of WRD scripts: their arguments become ME_WRD
// events (argument carriers first, then the command with its last argument),
// and the timing commands move the reader's clock.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "common/message.h"
#include "input/event_text.h"
#include "input/seq_event.h"
#include "wrd/script_state.h"
#include "wrd/wrd.h"

namespace {

// Turns one scanned command at a time into events or clock moves. wrdAtCommand and wrdCaretCommand
// choose by code, split the token's text into fields and read them with num, numOr, hex or val,
// which differ mainly in what an empty field yields. Arguments are emitted as carriers before the
// command itself, so the order of the emit calls is the order of the arguments. Timing commands
// work on s.timeline, either changing its settings or moving it by measures and positions. Fields
// point into the text they were split from, which must outlive them.
constexpr int kMaxFields = 32;

// A view into the command's text without a NUL at its end: readers must stop at length.
struct Field {
    const char *text = "";
    int length = 0;
    bool empty() const { return length == 0; }
};

// Fields separated by ',' or ';'; at most `limit` of them, further ones are
// dropped. An empty argument text has no fields; blanks around a field do
// not count.
struct Fields {
    Field f[kMaxFields];
    int count = 0;
    // An index out of range yields an empty field, so handlers can ask for optional arguments
    // without checking count first.
    const Field &operator[](int i) const {
        static const Field none;
        return i >= 0 && i < count ? f[i] : none;
    }
};

Field trimmed(const char *p, int n) {
    while (n > 0 && *p == ' ') {
        p++;
        n--;
    }
    while (n > 0 && p[n - 1] == ' ') n--;
    Field out;
    out.text = p;
    out.length = n;
    return out;
}

// Empty fields count: "1,,3" has three and "1," has two. Handlers that test count for an exact
// number depend on this.
Fields split(const char *text, int limit) {
    Fields out;
    if (!*text) return out;
    if (limit > kMaxFields) limit = kMaxFields;
    const char *start = text;
    for (const char *p = text;; p++) {
        if (*p == ',' || *p == ';' || *p == '\0') {
            // The closing NUL is handled like a separator, which is what stores the last field.
            if (out.count < limit) out.f[out.count++] = trimmed(start, static_cast<int>(p - start));
            if (*p == '\0') break;
            start = p + 1;
        }
    }
    return out;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int32_t saturate(int64_t v) { return static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(v, INT32_MAX))); }

// Digits from `i` on, saturating: no file can make the value wrap.
int64_t digitsFrom(const Field &f, int i, int base) {
    int64_t v = 0;
    for (; i < f.length; i++) {
        const int d = base == 10 ? (isDigit(f.text[i]) ? f.text[i] - '0' : -1) : hexDigit(f.text[i]);
        if (d < 0) break;
        // The cap 2^40 lies above INT32_MAX, so saturate still gives the 32-bit limit, and even
        // sixteen times the cap fits in 64 bits.
        v = std::min<int64_t>(v * base + d, INT64_C(1) << 40);
    }
    return v;
}

// The decimal value (a sign allowed); 0 when empty.
int32_t num(const Field &f) {
    // The sign counts only as the first character, and reading stops at the first non-digit:
    // "-12x" gives -12, "x7" gives 0.
    int i = 0;
    bool negative = false;
    if (i < f.length && (f.text[i] == '-' || f.text[i] == '+')) negative = f.text[i++] == '-';
    const int64_t v = digitsFrom(f, i, 10);
    return saturate(negative ? -v : v);
}

// The first run of digits anywhere in the field, or `d` when there is none.
int32_t numOr(const Field &f, int32_t d) {
    // Signs and other characters before the digits are skipped: "-5" gives 5 and "x7" gives 7. A
    // written "0" is a value and does not become the default.
    for (int i = 0; i < f.length; i++)
        if (isDigit(f.text[i])) return saturate(digitsFrom(f, i, 10));
    return d;
}

// Hexadecimal with an optional '-'; `whenEmpty` for an empty field.
int32_t hex(const Field &f, int32_t whenEmpty = kWrdNoValue) {
    if (f.empty()) return whenEmpty;
    int i = 0;
    const bool negative = f.text[0] == '-';
    if (negative) i++;
    const int64_t v = digitsFrom(f, i, 16);
    return saturate(negative ? -v : v);
}

// Empty: no value; "$..." hexadecimal; otherwise decimal.
int32_t val(const Field &f) {
    if (f.empty()) return kWrdNoValue;
    // "$1F" gives 31, while "1F" without the '$' is read as decimal and gives 1.
    if (f.text[0] == '$') return saturate(digitsFrom(f, 1, 16));
    return num(f);
}

// deliver_wrd_event collects these values in order until an event with another code closes the
// list.
void carrier(WrdScript &s, int32_t v) { wrdEmit(s, WRD_ARGUMENT, v); }

// A command whose text is its argument.
void textCommand(WrdScript &s, int code, const char *text) {
    SeqEvent e = {};
    add_event_text(ME_WRD, text, &e, 0);
    // Packs the event's two data values into one argument, data2 eight bits above data1: 5 and 2
    // give 5 + 2 * 256 = 517.
    wrdEmit(s, code, e.data1 | e.data2 << 8);
}

// `n` values: carriers for all but the last, then the command with the last.
template <typename Value>
void valuesCommand(WrdScript &s, int code, int n, Value value) {
    // With n = 4, values 0 to 2 go out as carriers and value 3 travels with the command. n must be
    // at least 1, as value(n - 1) is read in any case.
    for (int i = 0; i + 1 < n; i++) carrier(s, value(i));
    wrdEmit(s, code, value(n - 1));
}

void fade(WrdScript &s, const Fields &f) {
    WrdTimeline &t = s.timeline;
    carrier(s, num(f[0]));
    carrier(s, num(f[1]));
    const int32_t steps = numOr(f[2], 1);
    wrdEmit(s, 9, steps);
    // Zero steps send the command alone, with no scheduled fade.
    if (steps <= 0) return;
    constexpr int kFadeSteps = 12;
    // With division 480 and steps 11 the fade lasts 12 * 480 / 24 = 240 ticks, so its twelve parts
    // lie 20 ticks apart.
    const int64_t total = (static_cast<int64_t>(steps) + 1) * t.division / 24;
    for (int i = 1; i < kFadeSteps; i++) {
        // Multiplying before dividing keeps rounding errors from adding up: a total of 50 puts
        // part 6 at 25 and part 11 at 45.
        const int64_t at = i * total / kFadeSteps;
        // Each part is a pair, the carrier with its number and then the event with the number of
        // parts. Swapping the two calls would attach the number to the wrong command.
        wrd_schedule(s, at, WRD_ARGUMENT, i);
        wrd_schedule(s, at, WRD_FADE_STEP, kFadeSteps);
    }
    wrd_schedule(s, total, WRD_ARGUMENT, kFadeSteps);
    wrd_schedule(s, total, WRD_FADE_STEP, kFadeSteps);
}

void gscreen(WrdScript &s, const char *text) {
    // The dots are replaced in a copy because the token's text is const.
    char fixed[kWrdTokenText + 1];
    const size_t n = strnlen(text, sizeof fixed - 1);
    memcpy(fixed, text, n);
    fixed[n] = '\0';
    // MIMPI read "1.2" as two arguments.
    if (s.bugLevel > 0) {
        for (char *p = fixed; *p; p++) {
            if (*p == '.') {
                *p = ',';
                reportMimpiBug(s);
            }
        }
    }
    const Fields f = split(fixed, kMaxFields);
    // At bug level 0 "1.2" stays one field, so the command is dropped here.
    if (f.count != 2) return;
    carrier(s, num(f[0]));
    wrdEmit(s, 17, num(f[1]));
}

void inkey(WrdScript &s, const Fields &f) {
    WrdTimeline &t = s.timeline;
    const int32_t v = num(f[0]);
    // A measure already passed starts no wait at all. The present measure does, with a delay of 0.
    if (v < t.measure) return;
    wrdEmit(s, 18, kWrdNoValue);
    // For measure 5, seen from measure 3 with a measureLength of 1920, the end is scheduled with
    // (5 - 3) * 1920 = 3840 ticks.
    wrd_schedule(s, (static_cast<int64_t>(v) - t.measure) * t.measureLength, WRD_KEY_WAIT_END, kWrdNoValue);
}

void locate(WrdScript &s, const char *text, const Fields &f) {
    if (f.count != 2) return;
    int32_t x = num(f[0]), y = num(f[1]);
    // With ';' the row comes first: "3;10" gives x = 10 and y = 3, as "10,3" does.
    if (strchr(text, ';')) std::swap(x, y);
    carrier(s, x);
    wrdEmit(s, 19, y);
}

void mag(WrdScript &s, const Fields &f) {
    if (f[0].empty()) return;
    char name[kWrdTokenText + 1];
    // The name needs its own NUL for add_event_text. It fits because copyText cuts a token's text
    // at kWrdTokenText.
    memcpy(name, f[0].text, static_cast<size_t>(f[0].length));
    name[f[0].length] = '\0';
    SeqEvent e = {};
    add_event_text(ME_WRD, name, &e, 0);
    carrier(s, e.data1 | e.data2 << 8);
    // An absent second or third field is sent as kWrdNoValue, so it differs from a written 0. The
    // fourth defaults to 1 and the fifth to 0.
    carrier(s, numOr(f[1], kWrdNoValue));
    carrier(s, numOr(f[2], kWrdNoValue));
    carrier(s, numOr(f[3], 1));
    wrdEmit(s, 21, num(f[4]));
}

void palette(WrdScript &s, const Fields &f) {
    int first;
    // Sixteen fields are all colours and get palette number 0; with seventeen the first is the
    // number, with or without '#'. Either way seventeen values go out, and any other count is
    // ignored.
    if (f.count == 16) {
        carrier(s, 0);
        first = 0;
    } else if (f.count == 17) {
        Field number = f[0];
        if (number.length > 0 && number.text[0] == '#') {
            // number is a copy, so stepping over the '#' leaves f as it was.
            number.text++;
            number.length--;
        }
        carrier(s, num(number));
        first = 1;
    } else {
        return;
    }
    for (int i = first; i < f.count - 1; i++) carrier(s, hex(f[i], 0));
    wrdEmit(s, 24, hex(f[f.count - 1], 0));
}

void rest(WrdScript &s, const Fields &f) {
    int32_t n = num(f[0]);
    const int32_t sixteenths = num(f[1]);
    if (s.bugLevel > 8 && n == 5 && s.timeline.wmodeA == 1) {
        n = 4;
        reportMimpiBug(s);
    }
    wrdForwardMeasures(s, n, INT64_MAX);
    // The second field counts forty-eighths of the division: 12 at division 480 moves to 480 * 12
    // / 48 = 120 ticks.
    wrdToPosition(s, static_cast<int64_t>(s.timeline.division) * sixteenths / 48);
}

void wait(WrdScript &s, const Fields &f) {
    WrdTimeline &t = s.timeline;
    // Script measures count from 1 and the timeline's from 0: "5" with offset 0 aims at measure 4.
    const int64_t target = static_cast<int64_t>(num(f[0])) + t.measureOffset - 1;
    const int32_t sixteenths = num(f[1]);
    // From level 2 on, a target behind the clock is reported and the measure kept; below that
    // level the clock goes back.
    if (s.bugLevel >= 2 && target < t.measure)
        reportMimpiBug(s);
    else if (t.measure > target)
        wrdBackMeasures(s, t.measure - target);
    // t.measure is read again here, after the possible move back. The position within the measure
    // is then set in each case, even after a mere report.
    if (t.measure < target) wrdForwardMeasures(s, target - t.measure, INT64_MAX);
    wrdToPosition(s, static_cast<int64_t>(t.division) * sixteenths / 48);
}

void wmode(WrdScript &s, const Fields &f) {
    WrdTimeline &t = s.timeline;
    t.wmodeA = numOr(f[0], t.wmodeA);
    t.wmodeB = numOr(f[1], t.wmodeB);
    // The old step must be saved before it is overwritten below: lineEnd may still use it for the
    // line this command stands on.
    if (s.bugLevel > 0 && (s.startup <= 0 || s.startup == 400)) t.pendingStep = t.step;
    // A lone 0 means a whole measure per step and is no error. "0,1" has two fields and falls to
    // the warning, which sets the same step.
    if (f.count <= 1 && t.wmodeA == 0) {
        t.step = t.measureLength;
    } else if (t.wmodeA < 1 || t.wmodeA > 255) {
        ctlMessage(MSG_WARNING, LV_NORMAL, "WRD: Out of value range: @WMODE(%d,%d) at line %d", t.wmodeA, t.wmodeB,
                   s.scanner.lineNumber);
        t.step = t.measureLength;
    } else {
        // wmodeA 3 at division 480 gives 4 * 480 / 24 = 80 ticks.
        t.step = static_cast<int32_t>((static_cast<int64_t>(t.wmodeA) + 1) * t.division / 24);
    }
}

}  // namespace

void wrdAtCommand(WrdScript &s, const WrdToken &token) {
    WrdTimeline &t = s.timeline;
    const char *text = token.text;
    switch (token.code) {
    case 5:   // COLOR
    case 11:  // GCLS
    case 14:  // GMODE
    case 16:  // GON
    case 26:  // PALREV
    case 37:  // TON
        wrdEmit(s, token.code, num(split(text, 1)[0]));
        break;
    case 6:  // the end of the song: whole measures until it is reached
        // The measure count is unlimited, so endTick is what ends the move.
        wrdForwardMeasures(s, INT64_MAX, t.endTick);
        break;
    case 7:   // ESC
    case 8:   // EXEC
    case 25:  // PALCHG
    case 27:  // PATH
    case 28:  // PLOAD
    case 29:  // REM
    case 30:  // REMARK
        textCommand(s, token.code, text);
        break;
    case 9:
        fade(s, split(text, 3));
        break;
    case 10: {  // GCIRCLE
        const Fields f = split(text, 6);
        // Five fields are enough and the sixth then reads as 0; six values are sent regardless.
        // GLINE and GMOVE fill up their optional fields in the same way.
        if (f.count >= 5) valuesCommand(s, 10, 6, [&](int i) { return num(f[i]); });
        break;
    }
    case 12:
        wrdEmit(s, 12, 0);
        break;
    case 13: {  // GLINE
        const Fields f = split(text, 7);
        if (f.count >= 4) valuesCommand(s, 13, 7, [&](int i) { return num(f[i]); });
        break;
    }
    case 15: {  // GMOVE
        const Fields f = split(text, 9);
        if (f.count >= 6) valuesCommand(s, 15, 9, [&](int i) { return num(f[i]); });
        break;
    }
    case 17:
        gscreen(s, text);
        break;
    case 18:
        inkey(s, split(text, 1));
        break;
    case 19:
        // Splitting without a limit of 2 lets locate see a third field and reject the command.
        // palette below needs the full count for the same reason.
        locate(s, text, split(text, kMaxFields));
        break;
    case 21:
        mag(s, split(text, 5));
        break;
    case 22: {  // MIDI: the bytes to send, in hexadecimal
        const Fields f = split(text, kMaxFields);
        // All bytes travel as carriers and the command adds a closing 0, so the last value a
        // tracer gets is not a byte to send. An empty field is sent as kWrdNoValue.
        for (int i = 0; i < f.count; i++) carrier(s, hex(f[i]));
        wrdEmit(s, 22, 0);
        break;
    }
    case 23:
        // Sends no event: the offset takes effect through the target computed in wait.
        t.measureOffset = num(split(text, 1)[0]);
        break;
    case 24:
        palette(s, split(text, kMaxFields));
        break;
    case 31:
        rest(s, split(text, 2));
        break;
    case 33: {  // SCROLL
        const Fields f = split(text, 7);
        static const int32_t kDefaults[7] = {1, 1, 80, 25, 0, 0, 32};
        valuesCommand(s, 33, 7, [&](int i) { return numOr(f[i], kDefaults[i]); });
        break;
    }
    case 34:
        // Kept in the state as well as sent, because the quirks of the scanner, of wmode and of
        // textPieces depend on it.
        s.startup = num(split(text, 1)[0]);
        wrdEmit(s, 34, s.startup);
        break;
    case 35:
        wrdEmitEnd(s);
        break;
    case 36: {  // TCLS
        const Fields f = split(text, 6);
        static const int32_t kDefaults[6] = {1, 1, 80, 25, 0, 32};
        valuesCommand(s, 36, 6, [&](int i) {
            const int32_t v = numOr(f[i], kDefaults[i]);
            // A written 0 in the last field becomes 32, the same as leaving it out.
            return i == 5 && v == 0 ? 32 : v;
        });
        break;
    }
    case 38:
        wait(s, split(text, 2));
        break;
    case 39:
        wmode(s, split(text, 2));
        break;
    default:  // 20, 32 and names of no '@' command
        break;
    }
}

void wrdCaretCommand(WrdScript &s, const WrdToken &token) {
    const Fields f = split(token.text, kMaxFields);
    // Empty or absent fields become kWrdNoValue, so a tracer can tell an omitted argument from 0.
    auto value = [&](int i) { return val(f[i]); };
    const int code = token.code;
    switch (code) {
    case 40:  // FONTM
    case 43:  // GSC
    case 44:  // LINE
    case 48:  // TEXTDOT
    case 49:  // TMODE
    case 50:  // TSCRL
        wrdEmit(s, code, value(0));
        break;
    case 41:  // FONTP
        if (f.count == 4) valuesCommand(s, code, 4, value);
        break;
    case 42:  // FONTR
        if (f.count == 17) valuesCommand(s, code, 17, value);
        break;
    case 45:  // PAL
    case 47:  // SCROLL
        if (f.count == 2) valuesCommand(s, code, 2, value);
        break;
    case 46:  // REGSAVE
        // Two fields are enough, yet 17 values are sent, the absent ones as kWrdNoValue. VSGE and
        // XCOPY likewise fill up to 4 and 14.
        if (f.count > 1) valuesCommand(s, code, 17, value);
        break;
    case 51:  // VCOPY
        if (f.count == 9) valuesCommand(s, code, 9, value);
        break;
    case 52:  // VSGE
        if (f.count >= 1) valuesCommand(s, code, 4, value);
        break;
    case 53:  // VSRES
        wrdEmit(s, code, kWrdNoValue);
        break;
    case 54:  // XCOPY
        if (f.count > 8) valuesCommand(s, code, 14, value);
        break;
    default:
        // Names valid only after '@' also land here, since both kinds share one name table:
        // "^WAIT" arrives with code 38. So do names the table does not know, which carry the code
        // of REM.
        ctlMessage(MSG_WARNING, LV_NORMAL, "WRD: Unknown WRD command at line %d (Ignored)", s.scanner.lineNumber);
        break;
    }
}
