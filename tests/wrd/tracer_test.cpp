// The WRD tracers: the dumb tracer's lines, the terminal and console
// tracers' escape sequences, the filter of a script's escape sequences and
// the delivery of commands with their argument carriers.
#include <string>
#include <vector>

#include "wrd_test_support.h"

namespace {

using wrdtest::ScreenCapture;

// Texts the commands below name by index.
enum { kPicture = 1, kEscapes, kErase, kReport, kLyric, kSjis };

// Runs single commands through the current tracer's applyCommand and compares what reaches the
// screen capture and the log. SetUp loads the texts that commands name by index and keeps the
// current tracer, so that TearDown can put it back.
class TracerTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetWrdTracerState();
        start_collection();
        SeqEvent e = {};
        // The order here must follow the enum above: the first text gets index 1, which is
        // kPicture. The literals are split after \x07 because a hex escape would otherwise take
        // the following "b" as another digit.
        for (const char *text : {"pic.mag", "2J\x1b]0;x\x07", "2J", "6n", "a\x1b]0;evil\x07" "b\x1b[1mc", "\x82\xa0!"})
            add_event_text(ME_WRD, text, &e, 0);
        finish_event_texts();
        saved_ = *wrdt();
    }
    void TearDown() override {
        // Closing goes through the current tracer, so it has to come before the saved one is
        // chosen again.
        if (wrdt() && wrdt()->opened) wrdt()->closeTracer();
        chooseWrdTracer(&saved_);
        reset_event_texts();
        free_collected_events();
        resetWrdTracerState();
    }
    // Opens `tracer` as the current one and clears what opening wrote.
    void use(const WrdTracer *tracer) {
        chooseWrdTracer(tracer);
        // A tracer that was already open is not closed here, so a test that switches tracers
        // closes the first one itself.
        ASSERT_EQ(tracer->openTracer(""), 0);
        screen.take();
        log.clear();
    }
    // Pads the values with zeros to kWrdMaxArguments and passes that full count, so a tracer must
    // know from the code how many arguments to show. TCLS given six values therefore prints a
    // seventh, 0, and GMOVE given nine prints seven.
    void apply(int32_t code, std::vector<int32_t> values) {
        values.resize(kWrdMaxArguments, 0);
        wrdt()->applyCommand(code, static_cast<int32_t>(values.size()), values.data());
    }
    std::vector<std::string> infoLines(int level) const { return log.texts(MSG_INFO, level); }

    ScreenCapture screen;
    LogCapture log;

private:
    WrdTracer saved_ = {};
};

struct LineCase {
    int32_t code;
    std::vector<int32_t> values;
    const char *line;  // null: no line
};

// Palette number 3 and sixteen colours whose three hex digits are equal: i = 10 gives 10 * 0x111 =
// 0xaaa, and i = 15 gives 0xfff.
std::vector<int32_t> palette() {
    std::vector<int32_t> v{3};
    for (int i = 0; i < 16; i++) v.push_back(i * 0x111 & 0xFFF);
    return v;
}

TEST_F(TracerTest, DumbLines) {
    // kWrdNoValue prints as "*". A text index that names nothing (9999) still gives one line, an
    // empty one. In kEscapes the ESC with its "]" and the final \x07 vanish while "0;x" stays, and
    // the "\x1b[1m" in kLyric is kept.
    const LineCase cases[] = {
        {5, {7}, "@COLOR(7)"},
        {24, palette(), "@PAL(003,000,111,222,333,444,555,666,777,888,999,aaa,bbb,ccc,ddd,eee,fff)"},
        {21, {kPicture, kWrdNoValue, kWrdNoValue, 1, 0}, "@MAG(pic.mag,*,*,1,0)"},
        {21, {kPicture, 10, 20, 1, 0}, "@MAG(pic.mag,10,20,1,0)"},
        {9, {1, 2, 23}, "@FADE(1,2,23)"},
        {10, {1, 2, 3, 4, 5, 6}, "@GCIRCLE(1,2,3,4,5,6)"},
        {12, {0}, "@GINIT()"},
        {13, {1, 2, 3, 4, 5, 6, 7}, "@GLINE(1,2,3,4,5,6,7)"},
        {15, {1, 2, 3, 4, 5, 6, 7, 8, 9}, "@GMOVE(1,2,3,4,5,6,7)"},
        {17, {1, 2}, "@GSCREEN(1,2)"},
        {19, {3, 7}, "@LOCATE(3,7)"},
        {25, {kErase}, "@PALCHG(2J)"},
        {27, {kErase}, "@PATH(2J)"},
        {28, {kPicture}, "@PLOAD(pic.mag)"},
        {29, {kSjis}, "@REM \x82\xa0!"},
        {30, {kErase}, "@REMARK(2J)"},
        {33, {1, 1, 80, 25, 0, 0, 32}, "@SCROLL(1,1,80,25,0,0,32)"},
        {34, {427}, "@STARTUP(427)"},
        {36, {1, 1, 80, 25, 0, 32}, "@TCLS(1,1,80,25,0,32,0)"},
        {37, {1}, "@TON(1)"},
        {40, {kWrdNoValue}, "^FONTM(*)"},
        {41, {1, 2, kWrdNoValue, 4}, "^FONTP(1,2,*,4)"},
        {50, {5}, "^TSCRL(5)"},
        {53, {kWrdNoValue}, "^VSRES(*)"},
        {56, {3, 12}, "@FADESTEP(3/12)"},
        {3, {kSjis}, "\x82\xa0!"},
        {3, {9999}, ""},
        // A script's escape sequences never reach a log line, except harmless CSI.
        {7, {kEscapes}, "@ESC(2J0;x)"},
        {8, {kLyric}, "@EXEC(a0;evilb\x1b[1mc)"},
        {22, {0}, nullptr},
        {58, {kWrdNoValue}, nullptr},
        {59, {kPicture}, nullptr},
        {60, {kPicture}, nullptr},
        {61, {32767}, nullptr},
    };
    use(&wrdDumbTracer);
    for (const LineCase &c : cases) {
        log.clear();
        apply(c.code, c.values);
        const std::vector<std::string> lines = infoLines(LV_VERBOSE);
        if (c.line) {
            // An assertion rather than an expectation, since lines[0] is read next and must exist.
            ASSERT_EQ(lines.size(), 1u) << c.code;
            EXPECT_EQ(lines[0], c.line) << c.code;
        } else {
            // The message is built only when the check fails, so lines[0] is not read from an
            // empty list.
            EXPECT_TRUE(lines.empty()) << c.code << ": " << lines[0];
        }
    }
    // Outside a key wait the dumb tracer writes to the log alone.
    EXPECT_EQ(screen.take(), "");
}

// Between the start and end of a key wait each command puts "* " on the screen, even code 58,
// which logs no line. The command that ends the wait still gets the prefix; the one after it does
// not.
TEST_F(TracerTest, DumbKeyWaitPrefixesEveryCommand) {
    use(&wrdDumbTracer);
    apply(18, {kWrdNoValue});
    EXPECT_EQ(screen.take(), "");
    apply(5, {1});
    apply(58, {kWrdNoValue});
    EXPECT_EQ(screen.take(), "* * ");
    apply(WRD_KEY_WAIT_END, {kWrdNoValue});
    EXPECT_EQ(screen.take(), "* ");
    apply(5, {2});
    EXPECT_EQ(screen.take(), "");
    EXPECT_EQ(infoLines(LV_VERBOSE),
              (std::vector<std::string>{"@INKEY - begin", "@COLOR(1)", "@INKEY - end", "@COLOR(2)"}));
    // STARTUP and the end of a song end a key wait as well.
    apply(18, {kWrdNoValue});
    // STARTUP is prefixed like the end command, because the wait is still on when it arrives.
    apply(34, {0});
    EXPECT_EQ(screen.take(), "* ");
    apply(5, {1});
    apply(18, {kWrdNoValue});
    // Ending the song stops the wait without writing a prefix, so the capture stays empty through
    // the next command.
    wrdt()->endSong();
    apply(5, {1});
    EXPECT_EQ(screen.take(), "");
}

struct ScreenCase {
    int32_t code;
    std::vector<int32_t> values;
    std::string tty;      // what the terminal tracer writes
    std::string console;  // what the console tracer writes
};

// Expected output of a filled rectangle: for each row from first to last inclusive, a cursor move
// (row before column) and then the fill. It is empty when first is greater than last.
std::string rows(int first, int last, int x, const std::string &fill) {
    std::string s;
    for (int y = first; y <= last; y++) s += "\x1b[" + std::to_string(y) + ";" + std::to_string(x) + "H" + fill;
    return s;
}

TEST_F(TracerTest, ScreenOutput) {
    // The terminal tracer maps colours 16 and 18 to 30 and 34, while the console tracer passes 16
    // on and turns 18 into 32. LOCATE takes x before y and is clamped, so {0, 900} becomes row 25,
    // column 1. TCLS from x 1 to 5 fills 5 - 1 = 4 cells a row, a fill of 27 becomes a blank, and
    // reversed corners draw no rows but still save and restore the cursor.
    const ScreenCase cases[] = {
        {5, {17}, "\x1b[31m", "\x1b[31m"},
        {5, {5}, "\x1b[5m", "\x1b[5m"},
        {5, {16}, "\x1b[30m", "\x1b[16m"},
        {5, {18}, "\x1b[34m", "\x1b[32m"},
        {5, {23}, "\x1b[37m", "\x1b[37m"},
        {5, {29}, "\x1b[29m", "\x1b[43m"},
        {19, {10, 5}, "\x1b[5;10H", "\x1b[5;10H"},
        {19, {0, 900}, "\x1b[25;1H", "\x1b[25;1H"},
        {34, {1}, "\x1b[0m\x1b[H\x1b[J", "\x1b[0m\x1b[H\x1b[J"},
        {58, {kWrdNoValue}, "\n", "\n"},
        {7, {kErase}, "\x1b[2J", "\x1b[2J"},
        {7, {kReport}, "", ""},
        {7, {kEscapes}, "\x1b[2J0;x", "\x1b[2J0;x"},
        {36, {1, 2, 5, 3, 1, '#'}, "\x1b" "7\x1b[31m" + rows(2, 3, 1, "####") + "\x1b" "8\x1b[0m",
         "\x1b" "7\x1b[31m" + rows(2, 3, 1, "####") + "\x1b" "8\x1b[0m"},
        {36, {0, 0, 500, 900, 9, 27}, "\x1b" "7\x1b[41m" + rows(1, 25, 1, std::string(79, ' ')) + "\x1b" "8\x1b[0m",
         "\x1b" "7\x1b[41m" + rows(1, 25, 1, std::string(79, ' ')) + "\x1b" "8\x1b[0m"},
        {36, {9, 4, 3, 2, 1, 'x'}, "\x1b" "7\x1b[31m\x1b" "8\x1b[0m", "\x1b" "7\x1b[31m\x1b" "8\x1b[0m"},
        {3, {kLyric}, "a0;evilb\x1b[1mc", "a]0;evilbc"},
        {3, {kSjis}, "\x82\xa0!", "\x82\xa0!"},
        {9, {1, 2, 3}, "", ""},
        {24, palette(), "", ""},
        {40, {1}, "", ""},
        {18, {kWrdNoValue}, "", ""},
        {57, {kWrdNoValue}, "", ""},
    };
    for (const WrdTracer *tracer : {&wrdTtyTracer, &wrdConsoleTracer}) {
        use(tracer);
        for (const ScreenCase &c : cases) {
            // Without this a colour set by an earlier case would carry over, and the TCLS cases
            // would end by restoring it instead of with "\x1b[0m".
            resetWrdTracerState();
            apply(c.code, c.values);
            EXPECT_EQ(screen.take(), tracer == &wrdTtyTracer ? c.tty : c.console)
                << tracer->description << ", code " << c.code;
        }
        tracer->closeTracer();
        EXPECT_EQ(screen.take(), "\x1b[0m");
    }
}

// Commands without a screen effect are logged instead, by the terminal tracer at LV_DEBUG and by
// the console tracer at LV_VERBOSE. STARTUP is both drawn and logged, and code 40 gives no line at
// either level.
TEST_F(TracerTest, ScreenTracersReportWhatTheyDoNotDraw) {
    use(&wrdTtyTracer);
    apply(9, {1, 2, 3});
    apply(24, palette());
    apply(40, {1});
    apply(18, {kWrdNoValue});
    apply(34, {427});
    EXPECT_EQ(infoLines(LV_DEBUG),
              (std::vector<std::string>{"@FADE(1,2,3)", "@PAL(003,000,111,222,333,444,555,666,777,888,999,aaa,bbb,"
                                                        "ccc,ddd,eee,fff)",
                                        "@INKEY - begin", "@STARTUP(427)"}));
    wrdt()->closeTracer();
    use(&wrdConsoleTracer);
    apply(9, {1, 2, 3});
    apply(40, {1});
    EXPECT_EQ(infoLines(LV_VERBOSE), (std::vector<std::string>{"@FADE(1,2,3)"}));
}

TEST_F(TracerTest, TheColourIsRestoredAfterAClear) {
    use(&wrdTtyTracer);
    apply(5, {18});
    apply(36, {1, 1, 2, 1, 0, 32});
    // COLOR 18 is 34 on the terminal. The clear saves the cursor, switches to its own colour 0
    // (30), writes 2 - 1 = 1 blank, restores the cursor and then sets 34 again rather than a plain
    // reset.
    EXPECT_EQ(screen.take(), "\x1b[34m\x1b" "7\x1b[30m\x1b[1;1H \x1b" "8\x1b[34m");
    wrdt()->endSong();
    EXPECT_EQ(screen.take(), "\x1b[0m\n");
}

struct LyricCase {
    const char *in;
    std::string out;
};

TEST(WrdConsoleLyric, EscapesAreConsumed) {
    const std::string blanks(25, ' ');
    // Erasing to the end of the line, or the whole line, becomes 25 blanks; erasing to its start
    // gives nothing. An unrecognised sequence loses its introducer and parameters but keeps its
    // final letter, as does H without parameters. Parameters are read for at most ten characters,
    // so of 12345678901 the last "1" and the H come out as text.
    const LyricCase cases[] = {
        {"abc", "abc"},
        {"a\x1b[2;3Hb", "ab"},
        {"a\x1b[2;3fb", "ab"},
        {"a\x1b[Hb", "aHb"},
        {"a\x1b[Kb", "a" + blanks + "b"},
        {"a\x1b[0Kb", "a" + blanks + "b"},
        {"a\x1b[2Kb", "a" + blanks + "b"},
        {"a\x1b[1Kb", "ab"},
        {"\x1b[>5lx\x1b[>1h", "x"},
        {"\x1b" "Dx\x1b" "Ey\x1bMz\x1b*w", "xyzw"},
        {"\x1bZx", "Zx"},
        {"\x1b[31mx\x1b[5Ay\x1b[Bz\x1b[2Jw\x1b[s\x1b[u", "xyzw"},
        {"\x1b[5Zx", "Zx"},
        {"\x1b[12345678901Hx", "1Hx"},
        {"a\x07\x0e" "b\x1b", "ab"},
        {"\x82\xa0", "\x82\xa0"},
    };
    for (const LyricCase &c : cases) EXPECT_EQ(wrdConsoleLyric(c.in), c.out) << c.in;
}

struct SafeCase {
    const char *in;
    const char *out;
    bool dropped;
};

TEST(WrdTerminalSafe, OnlyHarmlessCsiSequencesPass) {
    // A refused CSI sequence goes whole, parameters and final letter included, whereas of
    // "\x1b]0;title" only the ESC and "]" go. Tab, CR and LF stay. The byte 0x5b after 0x82 is the
    // second half of a two-byte letter, although alone it would be "[".
    const SafeCase cases[] = {
        {"plain text", "plain text", false},
        {"\x1b[2J\x1b[0;31m\x1b[10;20H\x1b[K\x1b[3A", "\x1b[2J\x1b[0;31m\x1b[10;20H\x1b[K\x1b[3A", false},
        {"a\x1b[6nb", "ab", true},           // a cursor report would answer on the terminal's input
        {"a\x1b[?1000hb", "ab", true},       // mouse reports
        {"a\x1b[21tb", "ab", true},          // window operations
        {"a\x1b]0;title\x07" "b", "a0;titleb", true},
        {"a\x1b" "cb", "ab", true},          // a full reset
        {"a\x0e\x0f\x7f" "b\tc\r\n", "ab\tc\r\n", true},
        {"\x82\x5b\x83\x40", "\x82\x5b\x83\x40", false},  // Shift_JIS letters
        {"end\x1b", "end", true},
        {"end\x1b[12", "end", true},
    };
    for (const SafeCase &c : cases) {
        bool dropped = false;
        EXPECT_EQ(wrdTerminalSafe(c.in, &dropped), c.out) << c.in;
        EXPECT_EQ(dropped, c.dropped) << c.in;
    }
}

// ---- delivery ----

struct Recorded {
    // The values are copied, so a record does not depend on the caller's array after the call.
    int32_t code;
    std::vector<int32_t> values;
};
// The tracer's callbacks are plain functions without a context argument, so they share this one
// list; SetUp empties it for each test.
std::vector<Recorded> &recorded() {
    static std::vector<Recorded> r;
    return r;
}
void recordApply(int32_t code, int32_t count, int32_t *values) {
    recorded().push_back(Recorded{code, std::vector<int32_t>(values, values + count)});
}
int32_t recordOpen(const char *) { return 0; }
void recordVoid() {}
// Filled by position, so it must follow the field order of WrdTracer. It is not const because the
// tests change its opened flag.
WrdTracer gRecorder = {"recorder", 'r', 1, recordOpen, recordApply, nullptr, recordVoid, nullptr, recordVoid, recordVoid};

// Sends events through deliver_wrd_event to the recorder, to check how carriers and commands
// become applyCommand calls.
class DeliveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = wrdt();
        // wrdt() gives the pointer itself, so the recorder is swapped in directly and TearDown
        // only has to put the old pointer back.
        wrdt() = &gRecorder;
        gRecorder.opened = 1;
        recorded().clear();
        // Drops carriers left from an earlier test, which would otherwise lead the first command's
        // values.
        deliver_wrd_event(-1, -1);
    }
    void TearDown() override { wrdt() = saved_; }

private:
    WrdTracer *saved_ = nullptr;
};

// A carrier triggers no call; its value waits until a command arrives and adds its own value last.
// Thus 1 and 2, then code 19 with 3, give {1, 2, 3}, and code 5 starts again with only its 4.
TEST_F(DeliveryTest, CarriersGatherIntoOneCommand) {
    deliver_wrd_event(WRD_ARGUMENT, 1);
    deliver_wrd_event(WRD_ARGUMENT, 2);
    deliver_wrd_event(19, 3);
    deliver_wrd_event(5, 4);
    ASSERT_EQ(recorded().size(), 2u);
    EXPECT_EQ(recorded()[0].code, 19);
    EXPECT_EQ(recorded()[0].values, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(recorded()[1].values, (std::vector<int32_t>{4}));
}

// Of the 40 carriers the first 32 are kept, 0 to 31. The rest are dropped, and so is the command's
// own value 0, as the list is already full.
TEST_F(DeliveryTest, AtMostThirtyTwoValues) {
    for (int i = 0; i < 40; i++) deliver_wrd_event(WRD_ARGUMENT, i);
    deliver_wrd_event(22, 0);
    ASSERT_EQ(recorded().size(), 1u);
    std::vector<int32_t> first32;
    for (int i = 0; i < 32; i++) first32.push_back(i);
    EXPECT_EQ(recorded()[0].values, first32);
    // The next command starts afresh.
    deliver_wrd_event(5, 9);
    EXPECT_EQ(recorded()[1].values, (std::vector<int32_t>{9}));
}

TEST_F(DeliveryTest, AResetForgetsTheCarriers) {
    deliver_wrd_event(WRD_ARGUMENT, 1);
    deliver_wrd_event(-1, -1);
    deliver_wrd_event(5, 7);
    ASSERT_EQ(recorded().size(), 1u);
    EXPECT_EQ(recorded()[0].values, (std::vector<int32_t>{7}));
}

TEST_F(DeliveryTest, AClosedTracerGetsNothing) {
    // SetUp sets the flag to 1 again, so closing the recorder here does not affect other tests.
    gRecorder.opened = 0;
    deliver_wrd_event(5, 7);
    deliver_sherry_event(0);
    EXPECT_TRUE(recorded().empty());
}

}  // namespace
