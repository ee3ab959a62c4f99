// The one-line description of a WRD command that the dumb tracer shows and
// the screen tracers report: the command's name and its argument values.
#include <cstdarg>
#include <cstdio>

#include "wrd/tracer_output.h"
#include "wrd/wrd.h"

namespace {

// Builds a printable line for one WRD command from its code and argument values. wrdCommandLine
// switches on the code and hands most commands to a few formatters: decimals for numbers, withText
// for a single text argument and caret for the table-driven "^" commands. Commands with mixed or
// hexadecimal arguments are put together in their own cases. Arguments are read through Values,
// and numbers are formatted by append.
void append(std::string *out, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// The format attribute sits on a separate declaration because GCC does not accept it after the
// parameter list of a definition.
void append(std::string *out, const char *fmt, ...) {
    char buf[64];
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length the text would have had, so a longer piece is clipped to the 63
    // characters that buf really holds. An error or an empty result adds nothing.
    if (n > 0) out->append(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

// Borrows the caller's array. Indexing goes through wrdValue together with the count, so the
// formatters do not touch the array themselves.
struct Values {
    int32_t count;
    const int32_t *values;
    int32_t operator[](int i) const { return wrdValue(count, values, i); }
};

// "@NAME(v,v,...)" with the first `n` values in decimal.
std::string decimals(const char *name, const Values &v, int n) {
    std::string line = name;
    line += '(';
    // Values 10 and 5 under "@LOCATE" give "@LOCATE(10,5)". Unlike caret(), this prints
    // kWrdNoValue as an ordinary number.
    for (int i = 0; i < n; i++) append(&line, i ? ",%d" : "%d", v[i]);
    line += ')';
    return line;
}

std::string withText(const char *name, const Values &v) {
    return std::string(name) + "(" + wrdTerminalSafe(wrdArgumentText(v[0])) + ")";
}

struct CaretCommand {
    char name[8];  // fixed width: no pointers to relocate
    int values;
};
// Indexed by code - 40, so the order is fixed: code 40 is FONTM, 45 is PAL and 54 is XCOPY. Names
// can have at most seven characters, since the NUL takes the eighth.
const CaretCommand kCaretCommands[15] = {
    {"FONTM", 1}, {"FONTP", 4},   {"FONTR", 17}, {"GSC", 1},   {"LINE", 1},  {"PAL", 2},   {"REGSAVE", 17}, {"SCROLL", 2},
    {"TEXTDOT", 1}, {"TMODE", 1}, {"TSCRL", 0},  {"VCOPY", 9}, {"VSGE", 4}, {"VSRES", 0}, {"XCOPY", 14},
};

std::string caret(int32_t code, const Values &v) {
    // The code must be 40 to 54; wrdCommandLine checks this before the call.
    const CaretCommand &c = kCaretCommands[code - 40];
    std::string line = std::string("^") + c.name + "(";
    // A command listed with 0 values still shows its first one, so TSCRL without an argument reads
    // "^TSCRL(*)".
    const int n = c.values > 0 ? c.values : 1;
    for (int i = 0; i < n; i++) {
        if (i) line += ',';
        if (v[i] == kWrdNoValue)
            line += '*';
        else
            append(&line, "%d", v[i]);
    }
    line += ')';
    return line;
}

}  // namespace

// Returns false for a code it does not know and leaves *line unchanged then.
bool wrdCommandLine(int32_t code, int32_t count, const int32_t *values, std::string *line) {
    const Values v{count, values};
    switch (code) {
    case WRD_TEXT: *line = wrdConvertText(wrdTerminalSafe(wrdArgumentText(v[0])), false); return true;
    case 5: *line = decimals("@COLOR", v, 1); return true;
    case 7: *line = withText("@ESC", v); return true;
    case 8: *line = withText("@EXEC", v); return true;
    case 9: *line = decimals("@FADE", v, 3); return true;
    case 10: *line = decimals("@GCIRCLE", v, 6); return true;
    case 11: *line = decimals("@GCLS", v, 1); return true;
    case 12: *line = "@GINIT()"; return true;
    case 13: *line = decimals("@GLINE", v, 7); return true;
    case 14: *line = decimals("@GMODE", v, 1); return true;
    case 15: *line = decimals("@GMOVE", v, 7); return true;
    case 16: *line = decimals("@GON", v, 1); return true;
    case 17: *line = decimals("@GSCREEN", v, 2); return true;
    case 18: *line = "@INKEY - begin"; return true;
    case 19: *line = decimals("@LOCATE", v, 2); return true;
    // The two values after the name may be left out and then show as "*"; the last two are printed
    // as numbers in any case, as in "@MAG(name,*,2,1,0)".
    case 21: {
        std::string s = "@MAG(" + wrdTerminalSafe(wrdArgumentText(v[0])) + ",";
        for (int i = 1; i <= 2; i++) {
            if (v[i] == kWrdNoValue)
                s += "*,";
            else
                append(&s, "%d,", v[i]);
        }
        append(&s, "%d,%d)", v[3], v[4]);
        *line = s;
        return true;
    }
    case 24: {
        std::string s;
        // Seventeen values in hexadecimal, padded to three digits: 0xF0 shows as 0f0. The first
        // has no comma before it and so stands outside the loop.
        append(&s, "@PAL(%03x", v[0]);
        for (int i = 1; i <= 16; i++) append(&s, ",%03x", v[i]);
        *line = s + ")";
        return true;
    }
    case 25: *line = withText("@PALCHG", v); return true;
    case 26: *line = decimals("@PALREV", v, 1); return true;
    case 27: *line = withText("@PATH", v); return true;
    case 28: *line = withText("@PLOAD", v); return true;
    case 29: *line = "@REM " + wrdConvertText(wrdTerminalSafe(wrdArgumentText(v[0])), false); return true;
    case 30: *line = withText("@REMARK", v); return true;
    case 33: *line = decimals("@SCROLL", v, 7); return true;
    case 34: *line = decimals("@STARTUP", v, 1); return true;
    case 36: *line = decimals("@TCLS", v, 7); return true;
    case 37: *line = decimals("@TON", v, 1); return true;
    case WRD_FADE_STEP: {
        std::string s;
        // Only the step comes from the arguments, the 12 is fixed: a value of 3 gives
        // "@FADESTEP(3/12)".
        append(&s, "@FADESTEP(%d/%d)", v[0], 12);
        *line = s;
        return true;
    }
    case WRD_KEY_WAIT_END: *line = "@INKEY - end"; return true;
    default:
        // This range has to match the size of kCaretCommands, which caret() indexes without a
        // check of its own.
        if (code >= 40 && code <= 54) {
            *line = caret(code, v);
            return true;
        }
        return false;
    }
}
