// The state of one WRD script being read: the scanner's line, the reader's
// clock (the timeline) and the delayed events. Shared by the scanner, the
// timeline and the command handlers; inside the WRD subsystem only.
#pragma once

#include <cstdint>
#include <vector>

class ByteReader;
struct UrlStream;

// Token kinds.
enum { WRD_TOKEN_AT = 0, WRD_TOKEN_CARET = 1, WRD_TOKEN_LINE_END = 2, WRD_TOKEN_TEXT = 3, WRD_TOKEN_EOF = 4 };

constexpr int kWrdLineBytes = 255;   // a longer line is read as several
constexpr int kWrdTokenText = 255;

struct WrdToken {
    int kind = WRD_TOKEN_EOF;
    int code = 0;
    char text[kWrdTokenText + 2] = {};
};

struct WrdScanner {
    ByteReader *in = nullptr;
    // The current line with its line end: room for the ';' a quirk puts in.
    char line[kWrdLineBytes + 4] = {};
    int length = 0;
    int pos = 0;
    bool haveLine = false;
    bool ended = false;
    int32_t lineNumber = 0;
    int pendingQuirk = 0;  // the command whose line-end quirk waits for the next command
    bool longLineReported = false;
    bool binaryReported = false;
};

struct WrdTimeSignature {
    int32_t tick;
    int32_t numerator;
    int32_t denominator;
};

// An event the clock delivers later: kept ordered by due tick, then by the
// order of scheduling.
struct WrdDelayed {
    int64_t due;
    uint64_t order;
    int32_t code;
    int32_t argument;
};

constexpr int kWrdMaxTimeSignatures = 255;
// More delayed events than the collector can ever take end the reading.
constexpr size_t kWrdMaxDelayed = 0x7FFFF;

struct WrdTimeline {
    int32_t tick = 0;
    int32_t endTick = 0;    // the last song event
    int32_t limitTick = 0;  // the clock never goes past the song's end plus one measure
    int32_t step = 0;       // ticks per WRD step
    int32_t measure = 0;
    int32_t position = 0;   // ticks into the measure
    int32_t measureLength = 0;
    // The table ends with an entry at tick 0x7FFFFFFF that is never in force.
    WrdTimeSignature signatures[kWrdMaxTimeSignatures + 2] = {};
    int signatureCount = 0;  // the final entry included
    int signatureIndex = 0;
    int32_t division = 0;
    int32_t measureOffset = 0;
    int32_t wmodeA = 0;
    int32_t wmodeB = 0;
    int32_t pendingStep = -1;  // a step the next line end takes instead (MIMPI emulation); -1 none
    std::vector<WrdDelayed> delayed;  // a heap on (due, order)
    uint64_t scheduled = 0;
    bool clampReported = false;
    bool delayedFull = false;
};

struct WrdScript {
    int32_t bugLevel = 1;
    int32_t startup = -1;  // the STARTUP value; -1 until one was seen
    int32_t lastStamp = 0;
    WrdScanner scanner;
    WrdTimeline timeline;
};

// Reads a script from `stream` into the event collector, after the song's
// events (the song's division; the MIMPI bug-emulation level); 1.
int readWrdStream(UrlStream *stream, int32_t division, int32_t bugLevel);

// ---- scanner ----
// Starts reading from `in` at line 0.
void resetWrdScanner(WrdScript &s, ByteReader *in);
// The next token; 0 at the end of the script.
int next_wrd_token(WrdScript &s, WrdToken *token);
// "WRD: Try to emulate bug of MIMPI at line %d" for the current line.
void reportMimpiBug(const WrdScript &s);

// ---- events ----
// One ME_WRD event at the current tick, through the stamp rule of the bug level.
void wrdEmit(WrdScript &s, int32_t code, int32_t argument);
void wrdEmitAt(WrdScript &s, int32_t tick, int32_t code, int32_t argument);
// Stores the first `length` bytes of `text` and collects the text event.
void wrd_text_event(WrdScript &s, const char *text, int length);
// The stop command: the song ends here.
void wrdEmitEnd(WrdScript &s);

// ---- timeline ----
// Builds the time-signature table from the collected song events, the
// measure length, the step and the song's end.
void setupWrdTimeline(WrdScript &s, int32_t division);
void wrd_advance(WrdScript &s, int64_t ticks);
void wrd_schedule(WrdScript &s, int64_t delay, int32_t code, int32_t argument);
void wrdToNextMeasure(WrdScript &s);
void wrdToPosition(WrdScript &s, int64_t position);
// Moves forward a measure at a time, `count` times or until the tick reaches
// `untilTick`, whichever comes first.
void wrdForwardMeasures(WrdScript &s, int64_t count, int64_t untilTick);
// Moves back a measure at a time, `count` times (never before measure 0).
void wrdBackMeasures(WrdScript &s, int64_t count);
// Delivers every delayed event still queued, at its own tick.
void wrdDeliverAllDelayed(WrdScript &s);
bool wrdReadingStopped(const WrdScript &s);

// ---- commands ----
void wrdAtCommand(WrdScript &s, const WrdToken &token);
void wrdCaretCommand(WrdScript &s, const WrdToken &token);
