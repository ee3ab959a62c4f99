// The two tracers that draw on the screen with ANSI escape sequences: the
// terminal tracer ('t') and the Windows console tracer ('w'), which differ
// in how they map colours, how loud they report and how lyrics are written.
#include <algorithm>
#include <string>

#include "common/message.h"
#include "platform/console.h"
#include "wrd/tracer_output.h"
#include "wrd/tracers.h"
#include "wrd/wrd_state.h"

namespace {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

struct ScreenStyle {
    int reportLevel;
    bool interpretLyricEscapes;  // the console: lyrics unconverted, escapes consumed
    bool usesConsole;
};

// PC-98 text colours 16..23 (black, red, blue, magenta, green, yellow, cyan,
// white) as ANSI foreground colours.
int ttyColour(int c) {
    static const int kAnsi[8] = {0, 1, 4, 5, 2, 3, 6, 7};
    return c >= 16 && c <= 23 ? 30 + kAnsi[c - 16] : c;
}
int consoleColour(int c) { return c >= 17 && c <= 29 ? c + 14 : c; }

const ScreenStyle kTtyStyle = {LV_DEBUG, false, false};
const ScreenStyle kConsoleStyle = {LV_VERBOSE, true, true};

// How the style maps PC-98 colours: the console and the terminal differ.
int mapColour(const ScreenStyle &style, int c) { return style.usesConsole ? consoleColour(c) : ttyColour(c); }

WrdScreenState &stateOf(const ScreenStyle &style) {
    WrdState &S = wrdState();
    return style.usesConsole ? S.consoleScreen : S.ttyScreen;
}

void report(const ScreenStyle &style, const std::string &line) {
    ctlMessage(MSG_INFO, style.reportLevel, "%s", line.c_str());
}

// What of a script's text may reach the terminal; once a song, a note that something did not.
std::string safeText(const ScreenStyle &style, const std::string &text) {
    bool dropped = false;
    std::string safe = wrdTerminalSafe(text, &dropped);
    WrdScreenState &st = stateOf(style);
    if (dropped && !st.escapesReported) {
        st.escapesReported = true;
        ctlMessage(MSG_WARNING, LV_VERBOSE, "WRD: Control sequences of the script not sent to the terminal");
    }
    return safe;
}

int clampTo(int v, int high, WrdScreenState &st) {
    const int c = std::min(std::max(v, 1), high);
    if (c != v && !st.clampReported) {
        st.clampReported = true;
        ctlMessage(MSG_WARNING, LV_VERBOSE, "WRD: Screen position %d outside the %dx%d screen", v, kScreenColumns,
                   kScreenRows);
    }
    return c;
}

void lyric(const ScreenStyle &style, int32_t index) {
    const std::string text = wrdArgumentText(index);
    if (style.interpretLyricEscapes)
        wrdScreenWrite(wrdConsoleLyric(text));
    else
        wrdScreenWrite(wrdConvertText(safeText(style, text), true));
    wrdScreenFlush();
}

// Clears a text area with a character: the area lies within the screen.
void clearArea(const ScreenStyle &style, int32_t count, const int32_t *values) {
    WrdScreenState &st = stateOf(style);
    const int x1 = clampTo(wrdValue(count, values, 0), kScreenColumns, st);
    const int y1 = clampTo(wrdValue(count, values, 1), kScreenRows, st);
    const int x2 = clampTo(wrdValue(count, values, 2), kScreenColumns, st);
    const int y2 = clampTo(wrdValue(count, values, 3), kScreenRows, st);
    const int c = wrdValue(count, values, 4);
    int fill = wrdValue(count, values, 5);
    if (fill < 0x20 || fill > 0x7E) fill = ' ';
    const std::string row(static_cast<size_t>(std::max(x2 - x1, 0)), static_cast<char>(fill));
    wrdScreenWrite("\x1b" "7");
    wrdScreenPrintf("\x1b[%dm", c < 8 ? c + 30 : c + 32);
    for (int y = y1; y <= y2; y++) {
        wrdScreenPrintf("\x1b[%d;%dH", y, x1);
        wrdScreenWrite(row);
    }
    wrdScreenWrite("\x1b" "8");
    wrdScreenPrintf("\x1b[%dm", st.colour);
    wrdScreenFlush();
}

void apply(const ScreenStyle &style, int32_t code, int32_t count, int32_t *values) {
    WrdScreenState &st = stateOf(style);
    std::string line;
    switch (code) {
    case WRD_TEXT:
        lyric(style, wrdValue(count, values, 0));
        break;
    case 5:
        st.colour = mapColour(style, wrdValue(count, values, 0));
        wrdScreenPrintf("\x1b[%dm", st.colour);
        break;
    case 7:
        wrdScreenWrite(safeText(style, "\x1b[" + wrdArgumentText(wrdValue(count, values, 0))));
        break;
    case 18:
        st.keyWait = true;
        report(style, "@INKEY - begin");
        break;
    case 19: {
        const int x = clampTo(wrdValue(count, values, 0), kScreenColumns, st);
        const int y = clampTo(wrdValue(count, values, 1), kScreenRows, st);
        wrdScreenPrintf("\x1b[%d;%dH", y, x);
        break;
    }
    case 34:
        st.keyWait = false;
        wrdCommandLine(code, count, values, &line);
        report(style, line);
        wrdScreenWrite("\x1b[0m\x1b[H\x1b[J");
        wrdScreenFlush();
        break;
    case 36:
        clearArea(style, count, values);
        break;
    case WRD_KEY_WAIT_END:
        st.keyWait = false;
        report(style, "@INKEY - end");
        break;
    case WRD_LINE_END:
        wrdScreenWrite("\n");
        break;
    default:
        // Graphics, palettes and the rest are reported, never drawn.
        if (((code >= 8 && code <= 37) || code == WRD_FADE_STEP) && wrdCommandLine(code, count, values, &line))
            report(style, line);
        break;
    }
    // A colour or a cursor move shows when it is due, not with the next text.
    wrdScreenFlush();
}

int32_t open(const ScreenStyle &style) {
    if (style.usesConsole) platform::beginConsoleOutput();
    wrdt()->opened = 1;
    stateOf(style).keyWait = false;
    return 0;
}

void endSong(const ScreenStyle &style) {
    WrdScreenState &st = stateOf(style);
    wrdScreenWrite("\x1b[0m\n");
    wrdScreenFlush();
    st.keyWait = false;
    st.escapesReported = false;
    st.clampReported = false;
}

void close(const ScreenStyle &style) {
    wrdScreenWrite("\x1b[0m");
    wrdScreenFlush();
    if (style.usesConsole) platform::endConsoleOutput();
    wrdt()->opened = 0;
    stateOf(style).keyWait = false;
}

void nothing() {}

int32_t ttyOpen(const char *) { return open(kTtyStyle); }
void ttyApply(int32_t code, int32_t count, int32_t *values) { apply(kTtyStyle, code, count, values); }
void ttyEndSong() { endSong(kTtyStyle); }
void ttyClose() { close(kTtyStyle); }

int32_t consoleOpen(const char *) { return open(kConsoleStyle); }
void consoleApply(int32_t code, int32_t count, int32_t *values) { apply(kConsoleStyle, code, count, values); }
void consoleEndSong() { endSong(kConsoleStyle); }
void consoleClose() { close(kConsoleStyle); }

}  // namespace

const WrdTracer wrdTtyTracer = {"TTY WRD tracer", 't', 0, ttyOpen, ttyApply, nullptr, nothing, nullptr, ttyEndSong,
                          ttyClose};
const WrdTracer wrdConsoleTracer = {"Windows Console WRD tracer", 'w', 0, consoleOpen, consoleApply, nullptr, nothing,
                              nullptr, consoleEndSong, consoleClose};

void resetScreenTracerState() {
    WrdState &S = wrdState();
    S.ttyScreen = WrdScreenState();
    S.consoleScreen = WrdScreenState();
}
