// Every error message of the configuration keywords, each from a bad line,
// with its file name, line number and its count of one error.
#include "host/config_test_support.h"

using namespace configtest;

namespace {

// Rows are independent of each other. Lines before the last one in a text are setup, such as a
// progbase or a bank to assign into, and must read without error, because the test expects exactly
// one message per row.
struct BadLine {
    // Must not end in a newline: the expected line number is taken from the newlines in the text,
    // so a trailing one would make it one too high.
    const char *text;  // configuration text; the bad line is the last one
    // Compared exactly, including case: some keywords report "syntax error" and others "Syntax
    // error".
    const char *message;  // expected text after "(configuration): line N: "
};

// The ranges in the messages move with progbase: base 1 gives 1 to 128 and base 5 gives 5 to 132.
// The huge base is held at 2147483520, so that the top of the range, base plus 127, is 2147483647
// and still fits a 32-bit int.
const BadLine kBadLines[] = {
    // bank
    {"bank", "No bank number given"},
    {"bank 128", "Tone bank must be between 0 and 127"},
    {"bank -1 0 p.pat", "Tone bank must be between 0 and 127"},
    {"bank 0 1", "syntax error"},
    {"bank 0 x p.pat", "syntax error"},
    {"bank 0 128 p.pat", "Program must be between 0 and 127"},
    {"progbase 1\nbank 0 0 p.pat", "Program must be between 1 and 128"},
    // drumset
    {"drumset", "No drum set number given"},
    {"drumset 128", "Drum set must be between 0 and 127"},
    {"progbase 1\ndrumset 0", "Drum set must be between 1 and 128"},
    {"progbase 5\ndrumset -2147483648", "Drum set must be between 5 and 132"},
    {"progbase 99999999999\ndrumset 0", "Drum set must be between 2147483520 and 2147483647"},
    {"drumset 0 35", "syntax error"},
    {"drumset 0 x kick.pat", "syntax error"},
    {"drumset 0 128 kick.pat", "Drum number must be between 0 and 127"},
    // the numeric form
    {"10 p.pat", "Must specify tone bank or drum set before assignment"},
    {"bank 0\n128 p.pat", "Program must be between 0 and 127"},
    {"progbase 1\nbank 0\n0 p.pat", "Program must be between 1 and 128"},
    {"drumset 0\n128 kick.pat", "Drum number must be between 0 and 127"},
    {"bank 0\n10", "syntax error"},
    // extensions
    {"comm 0", "syntax error"},
    {"bank 0\ncomm 0 a b", "syntax error"},
    {"comm 0 Piano", "Must specify tone bank or drum set before assignment"},
    {"bank 0\ncomm 128 Piano", "extension comm must be between 0 and 127"},
    {"timeout 0", "syntax error"},
    {"timeout 0 5", "Must specify tone bank or drum set before assignment"},
    {"bank 0\ntimeout -1 5", "extension timeout must be between 0 and 127"},
    {"copydrumset", "No copydrumset number given"},
    {"copydrumset 128", "extension copydrumset must be between 0 and 127"},
    {"copydrumset 0", "Must specify tone bank or drum set before assignment"},
    {"copybank", "No copybank number given"},
    {"copybank 200", "extension copybank must be between 0 and 127"},
    {"copybank 0", "Must specify tone bank or drum set before assignment"},
    {"undef", "No undef number given"},
    {"bank 0\nundef 128", "extension undef must be between 0 and 127"},
    {"undef 0", "Must specify tone bank or drum set before assignment"},
    {"altassign 35", "Must specify tone bank or drum set before altassign"},
    {"drumset 0\naltassign", "No alternate assignment"},
    // SoundFonts
    {"soundfont", "No soundfont file given"},
    {"soundfont a.sf2 loud", "bad patch option loud"},
    {"soundfont a.sf2 order=x", "order must be a digit"},
    {"soundfont a.sf2 cutoff=-1", "cutoff must be a digit"},
    {"soundfont a.sf2 reso=", "reso must be a digit"},
    {"font", "no font command"},
    {"font exclude", "No bank/preset/key is given"},
    {"font exclude 0 5", "No soundfont is given"},
    {"font order 1", "No order/bank is given"},
    {"font order 1 0 0", "No soundfont is given"},
    // other keywords
    {"progbase", "syntax error"},
    {"progbase x", "syntax error"},
    {"progbase -1", "syntax error"},
    {"map sc55 0 0 1", "syntax error"},
    {"map sc55 0 0 1 1 1", "syntax error"},
    {"map gs 0 0 1 1", "Invalid map name: gs"},
    {"map sc55 0 128 1 1", "Invalid parameter"},
    {"map sc55drum 128 0 1 1", "Invalid parameter"},
    {"progbase 1\nmap sc88 0 0 0 1", "Invalid parameter"},
    {"progbase 1\nmap xgdrum 0 0 1 1", "Invalid parameter"},
    {"progbase 5\nmap sc55drum -2147483648 0 1 1", "Invalid parameter"},
    {"progbase 5\nmap sc55 0 -2147483648 1 1", "Invalid parameter"},
    {"dir", "No directory given"},
    {"source", "No file name given"},
    {"default", "Must specify exactly one patch name"},
    {"default a.pat b.pat", "Must specify exactly one patch name"},
    {"opt", "Syntax error"},
    {"opt -A 100 200", "Syntax error"},
    {"opt -y", "Invalid command line option"},
    {"opt -", "Invalid command line option"},
    {"opt :", "Invalid command line option"},
    {"HTTPproxy", "No proxy name given"},
    {"FTPproxy", "No proxy name given"},
    {"mailaddr", "No mail address given"},
    {"frobnicate 1 2", "syntax error"},
    {"Bank 0", "syntax error"},
    // patch options
    {"bank 0 0 p.pat amp=801", "amplification must be between 0 and 800"},
    {"bank 0 0 p.pat amp=x", "amplification must be between 0 and 800"},
    {"bank 0 0 p.pat amp=-5", "amplification must be between 0 and 800"},
    {"bank 0 0 p.pat note=128", "note must be between 0 and 127"},
    {"bank 0 0 p.pat note=", "note must be between 0 and 127"},
    {"bank 0 0 p.pat pan=x", "panning must be left, right, center, or between -100 and 100"},
    {"bank 0 0 p.pat pan=", "panning must be left, right, center, or between -100 and 100"},
    {"bank 0 0 p.pat pan=Left", "panning must be left, right, center, or between -100 and 100"},
    {"bank 0 0 p.pat pan=101", "panning must be left, right, center, or between -100 and 100"},
    {"bank 0 0 p.pat pan=-200", "panning must be left, right, center, or between -100 and 100"},
    {"bank 0 0 p.pat keep=tail", "keep must be env or loop"},
    {"bank 0 0 p.pat strip=all", "strip must be env, loop, or tail"},
    {"bank 0 0 p.pat volume=3", "bad patch option volume=3"},
    {"bank 0 0 p.pat loud", "bad patch option loud"},
    {"bank 0 0 p.pat Amp=100", "bad patch option Amp=100"},
    {"bank 0 0 %font a.sf2 0", "Syntax error"},
    {"bank 0 0 %font a.sf2 128 0", "Syntax error"},
    {"drumset 0 35 %font", "Syntax error"},
};

// Gives the number of the last line, where the bad line stands: "progbase 1\nbank 0 0 p.pat" has
// one newline and gives 2.
int lineCount(const std::string &text) {
    // Starts at 1 because the last line has no newline of its own, and the reader numbers lines
    // from 1.
    int n = 1;
    for (char c : text)
        if (c == '\n') n++;
    return n;
}

}  // namespace

TEST_F(ConfigTest, EveryKeywordErrorMessage) {
    for (const BadLine &c : kBadLines) {
        // A progbase or a selected bank from the row before would change the range or the message
        // expected here, as with "10 p.pat", which needs no bank to be selected.
        resetConfigState();
        log.clear();
        std::string text = c.text;
        // The 1 says that the read failed; it is not the number of errors. Texts with nine or ten
        // bad lines return 1 as well.
        EXPECT_EQ(readText(text), 1) << text;
        std::string want = "(configuration): line " + std::to_string(lineCount(text)) + ": " + c.message;
        // Comparing the whole list also catches a second message for the same line, or an error
        // from a setup line.
        EXPECT_EQ(errors(), std::vector<std::string>{want}) << text;
    }
}

// A line that only warns leaves the result at 0 and the error list empty, and its warning carries
// a set verbosity level.
TEST_F(ConfigTest, WarningsDoNotCount) {
    struct Case {
        const char *text;
        int level;
        const char *message;
    } cases[] = {
        {"bank 0\naltassign 35 36", LV_NORMAL, "(configuration): line 2: Warning: Not a drumset altassign (ignored)"},
        {"mailaddr someone", LV_NOISY, "(configuration): line 1: Warning: Mail address someone is not valid"},
    };
    for (const Case &c : cases) {
        log.clear();
        EXPECT_EQ(readText(c.text), 0) << c.text;
        // Stops the test on a mismatch, so the level check below runs only when the one expected
        // warning was logged.
        ASSERT_EQ(warnings(), std::vector<std::string>{c.message}) << c.text;
        for (const LoggedMessage &l : log.lines()) {
            // The log can hold messages of other kinds, and their levels are not compared.
            if (l.kind == MSG_WARNING) {
                EXPECT_EQ(l.level, c.level) << c.text;
            }
        }
        EXPECT_TRUE(errors().empty()) << c.text;
    }
    // Looks at the bank selected by the first case, so the loop must not reset the configuration
    // between cases.
    EXPECT_EQ(toneBanks()[0]->exclusiveGroups, nullptr) << "a tone bank gets no exclusive groups";
}

// These lines pass without even a warning. Close relatives do not: a plain "frobnicate" is a
// syntax error, "font" alone lacks its command, and a mail address without an @ draws a warning.
TEST_F(ConfigTest, AcceptedAndIgnoredLines) {
    const char *lines[] = {
        "HTTPproxy proxy.example:8080", "FTPproxy proxy.example", "mailaddr someone@example.org",
        "#extension frobnicate 1 2", "font other words",
    };
    for (const char *l : lines) {
        log.clear();
        EXPECT_EQ(readText(l), 0) << l;
        EXPECT_TRUE(errors().empty()) << l;
        EXPECT_TRUE(warnings().empty()) << l;
    }
}

TEST_F(ConfigTest, DefaultNameTooLongFailsInsteadOfBeingCut) {
    // A known earlier value shows whether the rejected name was partly copied over it.
    strcpy(playerSettings().defaultInstrumentFile, "keep.pat");
    // One character over the limit of 255.
    std::string name(256, 'n');
    EXPECT_EQ(readText("default " + name), 1);
    EXPECT_EQ(errors(), std::vector<std::string>{
                            "(configuration): line 1: Patch name is too long (at most 255 characters)"});
    EXPECT_STREQ(playerSettings().defaultInstrumentFile, "keep.pat");
    log.clear();
    // The longest name that is accepted; it has to arrive whole.
    std::string fits(255, 'f');
    EXPECT_EQ(readText("default " + fits), 0);
    EXPECT_EQ(std::string(playerSettings().defaultInstrumentFile), fits);
}

TEST_F(ConfigTest, TenErrorsGiveUp) {
    std::string text;
    for (int i = 0; i < 10; i++) text += "frobnicate\n";
    text += "bank 5\n";
    EXPECT_EQ(readText(text), 1);
    std::vector<std::string> want;
    for (int i = 1; i <= 10; i++) want.push_back("(configuration): line " + std::to_string(i) + ": syntax error");
    // The closing message is logged as an error too, without a line number, so the list has eleven
    // entries.
    want.push_back("Too many errors... Give up read (configuration)");
    EXPECT_EQ(errors(), want);
    EXPECT_EQ(findBank(0, 5), nullptr) << "nothing after the tenth error is read";
}

// The other side of the limit: one error fewer, and the reader carries on to the last line.
TEST_F(ConfigTest, NineErrorsReadToTheEnd) {
    std::string text;
    for (int i = 0; i < 9; i++) text += "frobnicate\n";
    text += "bank 5\n";
    EXPECT_EQ(readText(text), 1);
    // Exactly nine also means that no closing message about too many errors was added.
    EXPECT_EQ(errors().size(), 9u);
    // A bare bank line with no program assigned is enough to create the bank, though the read as a
    // whole still reports failure.
    EXPECT_NE(findBank(0, 5), nullptr);
}
