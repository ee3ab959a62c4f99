// The WRD scanner: lines, commands and their names, separators, line ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/byte_reader.h"
#include "log_capture.h"
#include "wrd/script_state.h"

namespace {

// The tokens of a script: "@5(text)", "^45(text)", "|" for a line end and
// "'text'" for a text line.
std::string tokens(const std::string &script, int bugLevel = 1, int startup = 1) {
    // The length is passed along, so a NUL inside a script reaches the scanner instead of ending
    // the input.
    ByteReader in(reinterpret_cast<const uint8_t *>(script.data()), script.size());
    WrdScript s;
    s.bugLevel = bugLevel;
    // Stands for the value of a STARTUP seen earlier. The default of 1 keeps the line-end quirks
    // for scripts without STARTUP out of the other tests.
    s.startup = startup;
    resetWrdScanner(s, &in);
    WrdToken t;
    std::string out;
    while (next_wrd_token(s, &t)) {
        if (!out.empty()) out += ' ';
        switch (t.kind) {
        case WRD_TOKEN_AT: out += "@" + std::to_string(t.code) + "(" + t.text + ")"; break;
        case WRD_TOKEN_CARET: out += "^" + std::to_string(t.code) + "(" + t.text + ")"; break;
        case WRD_TOKEN_LINE_END: out += "|"; break;
        case WRD_TOKEN_TEXT: out += "'" + std::string(t.text) + "'"; break;
        // An unexpected kind shows up as "?" and fails the comparison instead of vanishing.
        default: out += "?"; break;
        }
    }
    return out;
}

struct NameCase {
    const char *name;
    int code;
};

TEST(WrdScanner, EveryCommandNameHasItsCode) {
    // Codes 45 and 47 are absent because they are reached through '^', as checked below. The last
    // two rows show that case does not matter.
    const NameCase cases[] = {
        {"COLOR", 5},   {"END", 6},      {"ESC", 7},     {"EXEC", 8},     {"FADE", 9},     {"GCIRCLE", 10},
        {"GCLS", 11},   {"GINIT", 12},   {"GLINE", 13},  {"GMODE", 14},   {"GMOVE", 15},   {"GON", 16},
        {"GSCREEN", 17}, {"INKEY", 18},  {"LOCATE", 19}, {"LOOP", 20},    {"MAG", 21},     {"MIDI", 22},
        {"OFFSET", 23}, {"PAL", 24},     {"PALCHG", 25}, {"PALREV", 26},  {"PATH", 27},    {"PLOAD", 28},
        {"REM", 29},    {"REMARK", 30},  {"REST", 31},   {"SCREEN", 32},  {"SCROLL", 33},  {"STARTUP", 34},
        {"STOP", 35},   {"TCLS", 36},    {"TON", 37},    {"WAIT", 38},    {"WMODE", 39},   {"FONTM", 40},
        {"FONTP", 41},  {"FONTR", 42},   {"GSC", 43},    {"LINE", 44},    {"REGSAVE", 46}, {"TEXTDOT", 48},
        {"TMODE", 49},  {"TSCRL", 50},   {"VCOPY", 51},  {"VSGE", 52},    {"VSRES", 53},   {"XCOPY", 54},
        {"color", 5},   {"wMoDe", 39},
    };
    // The script has no line end, yet the scanner supplies one, hence the closing "|".
    for (const NameCase &c : cases)
        EXPECT_EQ(tokens(std::string("@") + c.name + "(1)"), "@" + std::to_string(c.code) + "(1) |") << c.name;
    // '^' turns PAL and SCROLL into its own commands.
    EXPECT_EQ(tokens("^PAL(1)"), "^45(1) |");
    EXPECT_EQ(tokens("^SCROLL(1)"), "^47(1) |");
    // Other names keep their code after '^' and differ in the token's kind alone.
    EXPECT_EQ(tokens("^COLOR(1)"), "^5(1) |");
}

struct TokenCase {
    const char *what;
    // A std::string, since one script contains a NUL: its 9 bytes are given by count, where a
    // plain C string would stop after "ab".
    std::string script;
    std::string expected;
};

TEST(WrdScanner, LinesBecomeTokens) {
    // The literal with \x1a is split in two because 'c' and 'd' are hexadecimal digits and would
    // otherwise be read as part of the escape.
    const TokenCase cases[] = {
        {"a text line", "hello\n", "'hello'"},
        {"a line without a line end gets one", "@COLOR(1)", "@5(1) |"},
        {"CR LF is a line end", "@COLOR(1)\r\nab\r\n", "@5(1) | 'ab'"},
        {"a text line keeps its blanks and tabs", " a\tb\n", "' a\tb'"},
        {"commands separated by ';'", "@COLOR(1);@TON(2) ; @GON(3)\n", "@5(1) @37(2) @16(3) |"},
        {"a ';' before the line end swallows it", "@COLOR(1);\n@TON(2);\r\n", "@5(1) @37(2)"},
        {"tabs and ideographic spaces are blanks", "@COLOR(1)\t\x81\x40@TON(2)\n", "@5(1) @37(2) |"},
        {"a lone '@' or '^' is skipped", "@ @COLOR(1) ^;\n@\n", "@5(1) |"},
        {"a name without '(' takes the rest of the line", "@COLOR  12 x\n", "@5(12 x) |"},
        {"STARTUP stops at a blank or '@'", "@STARTUP 427@WMODE(1)\n", "@34(427) @39(1) |"},
        {"arguments run to ')' or the line end", "@REM(a;b)c\n@ESC(2J\n", "@29(a;b) @29(c) | @7(2J) |"},
        {"anything else is a remark to the line end", "@COLOR(1) junk; @TON(2)\n", "@5(1) @29(junk; @TON(2)) |"},
        {"a name no rule matches is a remark", "@ZZZ(1)\n@(2)\n", "@29((1)) | @29((2)) |"},
        {"0x1A ends the script", "@COLOR(1)\n\x1a@TON(2)\n", "@5(1) |"},
        {"0x1A inside a line ends it there", "ab\x1a" "cd\n", "'ab'"},
        {"a NUL ends the line's text", std::string("ab\0cd\nef\n", 9), "'ab' 'ef'"},
        {"an empty line is a text line", "\n\n", "'' ''"},
    };
    for (const TokenCase &c : cases) EXPECT_EQ(tokens(c.script), c.expected) << c.what;
}

TEST(WrdScanner, ColonsAreSkippedFromLevelOne) {
    EXPECT_EQ(tokens("@COLOR(1):@TON(2)\n"), "@5(1) @37(2) |");
    // At level 0 the colon starts a remark, which runs to the line end and swallows the TON
    // command.
    EXPECT_EQ(tokens("@COLOR(1):@TON(2)\n", 0), "@5(1) @29(:@TON(2)) |");
}

TEST(WrdScanner, LongLinesAreReadInPieces) {
    // Set up before the scan so that it catches the message about the long line.
    LogCapture log;
    const std::string line = "@REM(" + std::string(300, 'x') + ")\n";
    const std::string t = tokens(line);
    // 255 bytes, then the rest as a text line of its own.
    EXPECT_EQ(t, "@29(" + std::string(250, 'x') + ") | '" + std::string(50, 'x') + ")'");
    EXPECT_EQ(log.countContaining("WRD: Line 1 is longer than 255 bytes"), 1);
}

TEST(WrdScanner, MimpiLineEndQuirks) {
    LogCapture log;
    // Code 38 swallows its own line end while no STARTUP above 0 was seen.
    EXPECT_EQ(tokens("@WAIT(1)\n@COLOR(1)\n", 1, 0), "@38(1) @5(1) |");
    EXPECT_EQ(tokens("@WAIT(1)\n@COLOR(1)\n", 1, 1), "@38(1) | @5(1) |");
    // At level 1 a WMODE right after it loses its line end too; at level 2 any command.
    EXPECT_EQ(tokens("@WAIT(1)\n@WMODE(1)\n@COLOR(1)\n", 1, 0), "@38(1) @39(1) @5(1) |");
    // COLOR keeps its line end at level 1 and loses it at level 2, while TON, one line further on,
    // keeps its own at both: the effect reaches one command, not the rest of the script.
    EXPECT_EQ(tokens("@WAIT(1)\n@COLOR(1)\n@TON(1)\n", 1, 0), "@38(1) @5(1) | @37(1) |");
    EXPECT_EQ(tokens("@WAIT(1)\n@COLOR(1)\n@TON(1)\n", 2, 0), "@38(1) @5(1) @37(1) |");
    // Code 31 marks its line from level 2; a WMODE marks the next command's from level 8.
    EXPECT_EQ(tokens("@REST(1)\n@COLOR(1)\n", 1, 0), "@31(1) | @5(1) |");
    EXPECT_EQ(tokens("@REST(1)\n@COLOR(1)\n@TON(1)\n", 2, 0), "@31(1) @5(1) @37(1) |");
    // The WMODE keeps its own line end here; the one lost belongs to the COLOR after it.
    EXPECT_EQ(tokens("@WMODE(1)\n@COLOR(1)\n@TON(1)\n", 8, 0), "@39(1) | @5(1) @37(1) |");
    // Level 0 turns the emulation off, so even code 38 without STARTUP keeps its line end.
    EXPECT_EQ(tokens("@WAIT(1)\n", 0, 0), "@38(1) |");
    // The log gathers the messages of all the scans above, so this shows that the emulation is
    // reported, not which scan reported it.
    EXPECT_GE(log.countContaining("WRD: Try to emulate bug of MIMPI at line"), 1);
}

}  // namespace
