// Scripts no author writes: endless lines, binary bytes, escape sequences,
// absurd numbers and more events than a song can hold. Each gives messages
// and a bounded reading, never a crash or a hang.
#include <cstdint>
#include <string>

#include "wrd_test_support.h"

namespace {

using wrdtest::collectedWrd;
using wrdtest::ScreenCapture;
using wrdtest::WrdReaderTest;

bool inTimeOrder() {
    int32_t previous = 0;
    for (const EventNode *n = eventCollector().head; n; n = n->next) {
        if (n->event.stamp < previous) return false;
        previous = n->event.stamp;
    }
    return true;
}

TEST_F(WrdReaderTest, AnEndlessLineIsReadInPieces) {
    const std::string script = "@STARTUP(1);\n" + std::string(1 << 20, 'x');
    ASSERT_EQ(read(script), 1);
    EXPECT_EQ(log.countContaining("WRD: Line 2 is longer than 255 bytes"), 1);
    // 4112 text lines of 255 bytes and one of the rest; the clock held at the end.
    int texts = 0;
    for (const EventNode *n = eventCollector().head; n; n = n->next)
        if (n->event.code == ME_WRD && n->event.chan == WRD_TEXT) texts++;
    EXPECT_EQ(texts, (1 << 20) / 255 + 1);
    EXPECT_EQ(log.countContaining("WRD: Time moves beyond the end of the song"), 1);
    EXPECT_TRUE(inTimeOrder());
}

TEST_F(WrdReaderTest, BinaryBytesAreText) {
    std::string script = "@STARTUP(1);\n";
    uint32_t x = 12345;
    for (int i = 0; i < 65536; i++) {
        x = x * 1103515245u + 12345u;
        script += static_cast<char>(x >> 24);
    }
    ASSERT_EQ(read(script), 1);
    EXPECT_TRUE(inTimeOrder());
    EXPECT_FALSE(eventCollector().overflowed);
}

TEST_F(WrdReaderTest, AbsurdNumbersStayInRange) {
    ASSERT_EQ(read("@STARTUP(1);\n@WAIT(99999999999999999999,-5);\na;\n@REST(-7,99999999999);\nb;\n"
                   "@WMODE(99999999999,1);\nc\n@OFFSET(-2147483648);\n@WAIT(-2147483648,0);\nd;\n"
                   "@INKEY(2147483647);\n@FADE(1,1,2147483647);\n",
                   {"d=0"}),
              1);
    EXPECT_TRUE(inTimeOrder());
    // Everything lies within the song (16 measures) and one measure more.
    for (const EventNode *n = eventCollector().head; n; n = n->next) EXPECT_LE(n->event.stamp, 17 * 1920);
    EXPECT_EQ(log.countContaining("WRD: Out of value range: @WMODE"), 1);
}

TEST_F(WrdReaderTest, AFullEventListEndsTheReading) {
    std::string script = "@STARTUP(1);\n";
    for (int i = 0; i < 600000; i++) script += "@TON(1);\n";
    ASSERT_EQ(read(script), 1);
    EXPECT_TRUE(eventCollector().overflowed);
    EXPECT_EQ(log.count("Maxmum number of events is exceeded"), 1);
}

TEST_F(WrdReaderTest, TooManyDelayedEventsEndTheReading) {
    song(480, 1);
    std::string script = "@STARTUP(1);\n";
    // The ';' keeps the clock still, so nothing is delivered meanwhile.
    for (int i = 0; i < 30000; i++) script += "@FADE(1,2,99999);\n";
    ASSERT_EQ(read(script), 1);
    EXPECT_EQ(log.countContaining("WRD: Too many delayed events at line"), 1);
    EXPECT_TRUE(inTimeOrder());
}

TEST_F(WrdReaderTest, TextsBeyondTheTableAreEmpty) {
    std::string script = "@STARTUP(1);\n";
    for (int i = 0; i < 33000; i++) script += "t;\n";
    ASSERT_EQ(read(script), 1);
    EXPECT_EQ(wrdArgumentText(MAX_EVENT_TEXTS - 1), "t");
    // The last lines name no text: their events carry index 0, the empty text.
    const std::string all = collectedWrd();
    EXPECT_EQ(all.substr(all.size() - 4), "0:''");
}

TEST_F(WrdReaderTest, EscapeSequencesOfAScriptNeverReachTheTerminal) {
    ASSERT_EQ(read("@STARTUP(1);\n@ESC(0;31m\x1b]0;owned\x07)\n@ESC(6n)\n\x1b]2;title\x07" "a\x1b[?25l\x1b" "c\n"
                   "@TCLS(0,0,65535,65535,1,27)\n@LOCATE(65535,0)\n"),
              1);
    ScreenCapture screen;
    const WrdTracer saved = *wrdt();
    chooseWrdTracer(&wrdTtyTracer);
    wrdt()->openTracer("");
    deliver_wrd_event(-1, -1);
    for (const EventNode *n = eventCollector().head; n; n = n->next)
        if (n->event.code == ME_WRD) deliver_wrd_event(n->event.chan, n->event.data1 | n->event.data2 << 8);
    wrdt()->closeTracer();
    chooseWrdTracer(&saved);
    const std::string out = screen.take();
    EXPECT_EQ(out.find("\x1b]"), std::string::npos);
    EXPECT_EQ(out.find("\x1b[6n"), std::string::npos);
    EXPECT_EQ(out.find("\x1b[?"), std::string::npos);
    EXPECT_EQ(out.find("\x07"), std::string::npos);
    EXPECT_NE(out.find("\x1b[0;31m"), std::string::npos);
    // Clamped to the screen: the clear's last row, the cursor in the last column.
    EXPECT_NE(out.find("\x1b[25;1H"), std::string::npos);
    EXPECT_EQ(out.find("\x1b[26;"), std::string::npos);
    EXPECT_NE(out.find("\x1b[1;80H"), std::string::npos);
    EXPECT_EQ(out.find("65535"), std::string::npos);
    EXPECT_GE(log.countContaining("WRD: Control sequences of the script not sent to the terminal"), 1);
    EXPECT_GE(log.countContaining("outside the 80x25 screen"), 1);
}

}  // namespace
