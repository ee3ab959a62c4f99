// Reading the WRD script beside a song: it is found like the song, scanned
// into tokens and turned into ME_WRD events collected with the song's own.
#include <cstring>

#include "common/byte_reader.h"
#include "stream/file_search.h"
#include "common/message.h"
#include "input/song_info.h"
#include "wrd/reader_options.h"
#include "wrd/script_state.h"
#include "wrd/wrd.h"

namespace {

// Drives the reading of one script. read_wrd_script chooses the file and looks up the song's
// division; readWrdStream then pulls tokens from the scanner, passes commands to their handlers
// and treats text and line ends here. All of them work on one WrdScript that lives for a single
// reading. Events are stamped with the clock's current tick, so what is emitted before a step
// belongs to the tick before it. The song's own events must be collected already, because the
// timeline is built from them.
constexpr int kStartupCode = 34;

// A Shift_JIS lead byte: its letter takes two bytes.
bool isLeadByte(char c) {
    const int b = static_cast<uint8_t>(c);
    const int low = b & 0x7F;
    // With the high bit taken off, the ranges stand for 0x81 to 0x9F and 0xE0 to 0xFC. A byte such
    // as 0xB1 gives 49 and is a letter of its own.
    return (b & 0x80) && ((low >= 1 && low <= 31) || (low >= 96 && low <= 124));
}

// A lead byte at the very end counts as one byte, so the caller's index never passes the length.
int charLength(const char *text, int i, int length) { return isLeadByte(text[i]) && i + 1 < length ? 2 : 1; }

struct FileCloser {
    OpenedFile *file;
    ~FileCloser() { closeFile(file); }
};

// A forced file rules out the song's own script even when it can't be opened; the fallback is
// tried after either has failed.
OpenedFile *openScript(const char *songFileName) {
    WrdReaderOptions &o = wrdReaderOptions();
    OpenedFile *f = nullptr;
    if (!o.forcedFile.empty()) {
        f = openFile(o.forcedFile.c_str(), 1, 1);
    } else {
        const std::string own = wrdScriptNameFor(songFileName);
        if (!own.empty()) f = openFile(own.c_str(), 1, 1);
    }
    if (!f && !o.fallbackFile.empty()) f = openFile(o.fallbackFile.c_str(), 1, 1);
    return f;
}

void step(WrdScript &s) { wrd_advance(s, s.timeline.step); }

// A line end of a command line: one step, or the step MIMPI kept from
// before the last WMODE.
void lineEnd(WrdScript &s) {
    WrdTimeline &t = s.timeline;
    int64_t ticks = t.step;
    // The kept step counts only if neither it nor the current step is a whole measure. With a
    // measure of 1920, a step of 480 and a kept 240, this line end moves 240 and the next one 480.
    if (t.pendingStep >= 0 && t.pendingStep != t.measureLength && t.step != t.measureLength) {
        if (t.pendingStep != t.step) reportMimpiBug(s);
        ticks = t.pendingStep;
    }
    // Cleared even when it was not used: a kept step is good for one line end at most.
    t.pendingStep = -1;
    wrd_advance(s, ticks);
}

// Piece by piece: every letter, '\'-quoted letter and |group| is one step.
void textPieces(WrdScript &s, const char *text, int length) {
    int groups = 0;
    int i = 0;
    for (;;) {
        if (i >= length) {
            wrdEmit(s, WRD_LINE_END, kWrdNoValue);
            step(s);
            return;
        }
        const char c = text[i];
        // A closing ';' leaves out the line end and its step: "ab" takes three steps, "ab;" two.
        if (c == ';' && i == length - 1) return;
        // The quoted letter is written whatever it is, so a quoted ';', '|' or '_' loses its
        // special meaning. A '\' at the end of the line writes nothing but still takes its step.
        if (c == '\\') {
            i++;
            if (i < length) {
                const int n = charLength(text, i, length);
                wrd_text_event(s, text + i, n);
                i += n;
            }
            step(s);
            continue;
        }
        if (c == '|') {
            const int start = ++i;
            while (i < length && text[i] != '|') i++;
            wrd_text_event(s, text + start, i - start);
            if (i < length) i++;
            // Under these conditions "|ab|" takes one step, the one of the line end; otherwise the
            // group and the line end take one each.
            if (s.bugLevel > 1 && s.startup == 427 && groups == 0 && i >= length) {
                // MIMPI took no step for a line that is one group.
                reportMimpiBug(s);
                wrdEmit(s, WRD_LINE_END, kWrdNoValue);
                step(s);
                return;
            }
            groups++;
            step(s);
            continue;
        }
        const int n = charLength(text, i, length);
        // '_' is a silent step: the clock moves and no text is written.
        if (c != '_') wrd_text_event(s, text + i, n);
        i += n;
        step(s);
    }
}

void textLine(WrdScript &s, const char *text) {
    const int length = static_cast<int>(strlen(text));
    if (s.timeline.wmodeB != 0) {
        textPieces(s, text, length);
        return;
    }
    // A trailing ';' keeps the clock where it is.
    if (length > 0 && text[length - 1] == ';') {
        wrd_text_event(s, text, length - 1);
        return;
    }
    wrd_text_event(s, text, length);
    wrdEmit(s, WRD_LINE_END, kWrdNoValue);
    step(s);
}

}  // namespace

int readWrdStream(UrlStream *stream, int32_t division, int32_t bugLevel) {
    ByteReader in(stream);
    WrdScript s;
    s.bugLevel = bugLevel;
    resetWrdScanner(s, &in);
    setupWrdTimeline(s, division);

    WrdToken token;
    bool first = true;
    while (!wrdReadingStopped(s) && next_wrd_token(s, &token)) {
        if (first) {
            first = false;
            // The substitute goes out before the first token is handled, so its event precedes
            // those of that token.
            if (s.startup == -1 && !(token.kind == WRD_TOKEN_AT && token.code == kStartupCode)) {
                ctlMessage(MSG_WARNING, LV_VERBOSE, "WRD: No @STARTUP");
                s.startup = 0;
                wrdEmit(s, kStartupCode, 0);
            }
        }
        switch (token.kind) {
        case WRD_TOKEN_AT:
            if (token.code >= 5 && token.code <= 39) wrdAtCommand(s, token);
            break;
        case WRD_TOKEN_CARET:
            wrdCaretCommand(s, token);
            break;
        case WRD_TOKEN_LINE_END:
            lineEnd(s);
            break;
        case WRD_TOKEN_TEXT:
            textLine(s, token.text);
            break;
        default:
            break;
        }
    }
    // Events due after the last token would otherwise stay in the queue and never be collected.
    wrdDeliverAllDelayed(s);
    return 1;
}

int read_wrd_script(const char *songFileName) {
    WrdReaderOptions &o = wrdReaderOptions();
    parseWrdReaderOptions();
    rebuildWrdSearchPath(songFileName);
    OpenedFile *file = openScript(songFileName);
    if (!file) {
        // The options still count as parsed, so both names stay forgotten for later songs until
        // the options are reset.
        o.forcedFile.clear();
        o.fallbackFile.clear();
        return 0;
    }
    FileCloser closer{file};
    const SongInfo *info = songFileName ? find_song_info(songFileName, 0) : nullptr;
    // Without song information the division is 0, which setupWrdTimeline replaces by 1.
    return readWrdStream(file->url, info ? info->division : 0, o.bugLevel);
}
