// The WRD script scanner: lines of at most 255 bytes, text lines, and command
// lines split into '@' and '^' commands, separators and line ends, with the
// line-end quirks of MIMPI that scripts written for it rely on.
#include <cstring>

#include "common/byte_reader.h"
#include "common/message.h"
#include "wrd/script_state.h"

namespace {

constexpr uint8_t kEndOfFile = 0x1A;  // DOS end-of-file mark
// Shift_JIS ideographic space.
constexpr uint8_t kWideSpaceLead = 0x81;
constexpr uint8_t kWideSpaceTrail = 0x40;

// These must match the numbers codeOfName returns and wrdAtCommand switches on.
enum { CODE_STARTUP = 34, CODE_REST = 31, CODE_WAIT = 38, CODE_WMODE = 39, CODE_REM = 29 };

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Reading p[1] is valid at each position before the line's NUL.
bool isWideSpace(const char *p) {
    return static_cast<uint8_t>(p[0]) == kWideSpaceLead && static_cast<uint8_t>(p[1]) == kWideSpaceTrail;
}

// The command code of an upper-case name; 0 for a name no rule matches.
int codeOfName(const char *n) {
    // Names are told apart by a few letters, so short and misspelled forms match as well: "C" and
    // "COLOUR" both give 5. A new name must be checked against each branch of its first letter.
    const size_t len = strlen(n);
    // Positions past the end read as NUL, so a short name takes the last choice of its branch: "F"
    // gives 42.
    auto at = [&](size_t i) { return i < len ? n[i] : '\0'; };
    switch (n[0]) {
    case 'C': return 5;
    case 'E': return at(1) == 'N' ? 6 : at(1) == 'S' ? 7 : 8;
    case 'F':
        if (at(1) == 'A') return 9;
        if (at(4) == 'M') return 40;
        if (at(4) == 'P') return 41;
        return 42;
    case 'G':
        if (at(1) == 'O') return 16;
        if (at(1) == 'S') return at(3) == 'R' ? 17 : 43;
        switch (at(3)) {
        case 'R': return 10;
        case 'S': return 11;
        case 'I': return 12;
        case 'N': return 13;
        case 'D': return 14;
        default: return 15;
        }
    case 'I': return 18;
    case 'L': return at(2) == 'C' ? 19 : at(2) == 'N' ? 44 : 20;
    case 'M': return at(1) == 'A' ? 21 : 22;
    case 'O': return 23;
    case 'P':
        // Length decides first: any three-letter name with 'P' in front is 24, before its other
        // letters are looked at.
        if (len == 3) return 24;
        if (at(1) == 'L') return 28;
        if (at(2) == 'T') return 27;
        if (at(3) == 'C') return 25;
        return 26;
    case 'R':
        if (at(2) == 'G') return 46;
        if (at(2) == 'S') return 31;
        if (at(3) == 'A') return 30;
        return 29;
    case 'S':
        if (at(3) == 'E') return 32;
        if (at(3) == 'O') return 33;
        if (at(3) == 'R') return 34;
        return 35;
    case 'T':
        switch (at(1)) {
        case 'C': return 36;
        case 'E': return 48;
        case 'M': return 49;
        case 'O': return 37;
        default: return 50;
        }
    case 'V': return at(2) == 'O' ? 51 : at(2) == 'G' ? 52 : 53;
    case 'W': return at(1) == 'A' ? 38 : 39;
    case 'X': return 54;
    default: return 0;
    }
}

// Reads the next line into the scanner: false at the end of the script.
bool readLine(WrdScript &s) {
    WrdScanner &sc = s.scanner;
    sc.haveLine = false;
    if (sc.ended) return false;
    int n = 0;
    bool sawEnd = false, sawLineEnd = false;  // 0x1A, LF
    // What exceeds the limit stays in the stream and is read as the next line, which also raises
    // lineNumber.
    while (n < kWrdLineBytes) {
        const int c = sc.in->byte();
        if (c < 0) {
            // Bytes read before the end still form a last line; the next call then returns false
            // through sc.ended.
            sc.ended = true;
            break;
        }
        if (c == kEndOfFile) {
            sc.ended = true;
            sawEnd = true;
            break;
        }
        sc.line[n++] = static_cast<char>(c);
        if (c == '\n') {
            sawLineEnd = true;
            break;
        }
    }
    if (n == 0) return false;
    sc.lineNumber++;
    // has(1) leaves out a last line that just fills the limit with nothing after it.
    if (!sawLineEnd && !sawEnd && !sc.ended && sc.in->has(1) && !sc.longLineReported) {
        sc.longLineReported = true;
        ctlMessage(MSG_WARNING, LV_VERBOSE, "WRD: Line %d is longer than %d bytes: read in pieces", sc.lineNumber,
                   kWrdLineBytes);
    }
    // A NUL ends the line's text, as it ends every text of the format.
    const void *nul = memchr(sc.line, '\0', static_cast<size_t>(n));
    // The bytes after the NUL, the LF among them, are cut off. If the NUL comes first, n is 0 and
    // the line becomes an empty one.
    if (nul) {
        n = static_cast<int>(static_cast<const char *>(nul) - sc.line);
        if (!sc.binaryReported) {
            sc.binaryReported = true;
            ctlMessage(MSG_WARNING, LV_VERBOSE, "WRD: NUL byte at line %d (the rest of the line is ignored)",
                       sc.lineNumber);
        }
    } else if (n >= 2 && sc.line[n - 2] == '\r' && sc.line[n - 1] == '\n') {
        // "ab\r\n" shrinks from 4 to 3 bytes as "ab\n".
        n--;
        sc.line[n - 1] = '\n';
    }
    // Everything below relies on the final '\n' to stop its loops. The buffer needs kWrdLineBytes
    // + 3 bytes: this '\n', the ';' markLine may add, and the NUL.
    if (n == 0 || sc.line[n - 1] != '\n') sc.line[n++] = '\n';
    sc.line[n] = '\0';
    sc.length = n;
    sc.pos = 0;
    sc.haveLine = true;
    return true;
}

// Puts a ';' before the line end so that it is swallowed, as MIMPI did after
// some timing commands.
void markLine(WrdScript &s) {
    WrdScanner &sc = s.scanner;
    // An existing ';' is enough, so a line grows by one byte at most, however often it is marked.
    if (sc.length < 2 || sc.line[sc.length - 2] == ';') return;
    // "@WAIT(5)\n" becomes "@WAIT(5);\n". Only the end moves, so sc.pos stays valid: if it stood
    // on the '\n' it now stands on the ';'.
    sc.line[sc.length - 1] = ';';
    sc.line[sc.length] = '\n';
    sc.line[++sc.length] = '\0';
    reportMimpiBug(s);
}

// The quirks run after every command scanned (a lone '@' or '^' has code -1).
void applyLineEndQuirks(WrdScript &s, int code) {
    WrdScanner &sc = s.scanner;
    // A positive STARTUP number turns these quirks off and drops one still pending.
    if (s.bugLevel <= 0 || s.startup > 0) {
        sc.pendingQuirk = 0;
        return;
    }
    // What the previous command left pending acts first, on the line of the present command; only
    // then may this command leave its own.
    switch (sc.pendingQuirk) {
    case CODE_WAIT:
        // At level 1 only a following WMODE triggers this; from level 2 on any command does, even
        // a lone '@'.
        if (s.bugLevel >= 2 || code == CODE_WMODE) markLine(s);
        break;
    case CODE_WMODE:
        // A lone '@', with code -1, does not trigger the WMODE quirk but still uses it up.
        if (code > 0) markLine(s);
        break;
    case CODE_REST:
        markLine(s);
        break;
    default:
        break;
    }
    sc.pendingQuirk = 0;
    // WAIT marks its own line from level 1 and REST from level 2. WMODE, from level 8, leaves its
    // own line alone and affects only the next command's.
    if (code == CODE_WAIT) {
        markLine(s);
        sc.pendingQuirk = CODE_WAIT;
    } else if (code == CODE_REST && s.bugLevel >= 2) {
        markLine(s);
        sc.pendingQuirk = CODE_REST;
    } else if (code == CODE_WMODE && s.bugLevel >= 8) {
        sc.pendingQuirk = CODE_WMODE;
    }
}

void copyText(WrdToken *t, const char *from, int length) {
    // Longer text is cut without a message. mag and gscreen size their buffers by this limit.
    if (length > kWrdTokenText) length = kWrdTokenText;
    if (length < 0) length = 0;
    memcpy(t->text, from, static_cast<size_t>(length));
    t->text[length] = '\0';
}

// A command at the current position ('@' or '^' there).
void scanCommand(WrdScript &s, WrdToken *t) {
    WrdScanner &sc = s.scanner;
    const char *line = sc.line;
    t->kind = line[sc.pos] == '@' ? WRD_TOKEN_AT : WRD_TOKEN_CARET;
    int p = sc.pos + 1;
    // The letters cannot overrun name: they come from one line, whose '@' or '^' is not copied and
    // whose '\n' ends the loop.
    char name[kWrdLineBytes + 1];
    int n = 0;
    while (isLetter(line[p])) name[n++] = upper(line[p++]);
    name[n] = '\0';
    int code = codeOfName(name);
    if (t->kind == WRD_TOKEN_CARET) {
        // PAL and SCROLL exist for both signs, and the name table knows only their '@' codes.
        if (code == 24) code = 45;
        if (code == 33) code = 47;
    }
    const int lineEnd = sc.length - 1;
    if (line[p] == '(' && code != 0) {
        // Without a ')' the argument runs to the line end. With one, the scan goes on behind it,
        // so more commands can follow on the line.
        const int start = ++p;
        while (p < lineEnd && line[p] != ')') p++;
        copyText(t, line + start, p - start);
        if (line[p] == ')') p++;
    } else if (code == 0) {
        // An unknown name turns the rest of the line into a remark. After '^' the kind stays
        // caret, and wrdCaretCommand then warns.
        code = CODE_REM;
        copyText(t, line + p, lineEnd - p);
        p = lineEnd;
    } else {
        while (line[p] == ' ') p++;
        const int start = p;
        // Without parentheses STARTUP ends at a blank or '@', leaving room for a command behind
        // it. Other commands take the whole rest, so "@COLOR 3 @TON(1)" is one command with the
        // text "3 @TON(1)".
        if (code == CODE_STARTUP)
            while (p < lineEnd && line[p] != '@' && line[p] != ' ') p++;
        else
            p = lineEnd;
        copyText(t, line + start, p - start);
    }
    t->code = code;
    sc.pos = p;
}

}  // namespace

void reportMimpiBug(const WrdScript &s) {
    ctlMessage(MSG_WARNING, LV_NOISY, "WRD: Try to emulate bug of MIMPI at line %d", s.scanner.lineNumber);
}

void resetWrdScanner(WrdScript &s, ByteReader *in) {
    s.scanner = WrdScanner();
    s.scanner.in = in;
}

int next_wrd_token(WrdScript &s, WrdToken *t) {
    WrdScanner &sc = s.scanner;
    for (;;) {
        if (!sc.haveLine || sc.pos >= sc.length) {
            if (!readLine(s)) {
                t->kind = WRD_TOKEN_EOF;
                t->code = 0;
                t->text[0] = '\0';
                return 0;
            }
            if (sc.line[0] != '@' && sc.line[0] != '^') {
                t->kind = WRD_TOKEN_TEXT;
                t->code = 0;
                copyText(t, sc.line, sc.length - 1);
                // The whole line is consumed with its '\n', so no line-end token follows; textLine
                // handles the end of a text line itself.
                sc.pos = sc.length;
                return 1;
            }
            // Only command lines are changed; text lines keep their tabs.
            for (int i = 0; i < sc.length; i++)
                if (sc.line[i] == '\t') sc.line[i] = ' ';
        }
        const char *p = sc.line + sc.pos;
        const char c = *p;
        if (c == ' ') {
            sc.pos++;
            continue;
        }
        if (isWideSpace(p)) {
            sc.pos += 2;
            continue;
        }
        if (c == '\n') {
            sc.pos++;
            t->kind = WRD_TOKEN_LINE_END;
            t->code = 0;
            t->text[0] = '\0';
            return 1;
        }
        // Elsewhere in the line ';' merely separates commands.
        if (c == ';') {
            // A ';' right before the line end swallows it: no step for this line.
            sc.pos += p[1] == '\n' ? 2 : 1;
            continue;
        }
        if (c == '@' || c == '^') {
            const char next = p[1];
            if (next == ' ' || next == '\n' || next == ';' || static_cast<uint8_t>(next) == kEndOfFile ||
                isWideSpace(p + 1)) {
                // A lone sign yields no token but still counts as a command for the quirks.
                sc.pos++;
                applyLineEndQuirks(s, -1);
                continue;
            }
            scanCommand(s, t);
            // Runs after the text has been copied, so an inserted ';' does not end up in the
            // argument.
            applyLineEndQuirks(s, t->code);
            return 1;
        }
        // Skipping the ':' lets the commands behind it run; at level 0 the rest of the line
        // becomes a remark.
        if (c == ':' && s.bugLevel >= 1) {
            reportMimpiBug(s);
            sc.pos++;
            continue;
        }
        // Anything else is a remark to the end of the line.
        t->kind = WRD_TOKEN_AT;
        t->code = CODE_REM;
        copyText(t, p, sc.length - 1 - sc.pos);
        // Stops on the '\n' instead of behind it, so the line end still gives its own token and
        // step unless a quirk swallows it.
        sc.pos = sc.length - 1;
        applyLineEndQuirks(s, CODE_REM);
        return 1;
    }
}
