// The host control interface: command value scaling and the conversion of
// control events into host messages.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/control.h"
#include "host/host_interface.h"
#include "input/event_text.h"
#include "input/seq_event.h"
#include "host/host_state.h"
#include "kestrune.h"
#include "log_capture.h"

namespace {

// Drives the control interface from both ends: commands posted to the mailbox come out of read
// with scaled values, and events given to event come back as numbered texts through the message
// callback. The callback is a plain function pointer, so it collects into this global list, which
// tests clear before they look for new messages. Trace and verbosity decide whether some events
// are passed on, and the fixture sets both anew for every test.
std::vector<std::pair<int, std::string>> gGot;
// Stores a copy of the text, so the checks do not depend on the pointer once the callback has
// returned.
void KESTRUNE_CALL collect(int32_t n, const char *text) { gGot.emplace_back(n, text); }


struct ControlTest : ::testing::Test {
    void SetUp() override {
        LibMain(nullptr, 1, nullptr);
        kestruneSetOnMessage(collect);
        gGot.clear();
        ctl()->trace = 0;
        ctl()->verbosity = 1;
        ctlResetHostState();
        host::clearMailbox();
    }
    void TearDown() override {
        // Taken out first, so nothing that follows can still reach collect.
        kestruneSetOnMessage(nullptr);
        reset_event_texts();
        ctl()->trace = 0;
    }
    static void send(int32_t type, intptr_t p1 = 0, intptr_t p2 = 0, intptr_t p3 = 0, intptr_t p4 = 0) {
        ControlEvent ev{type, p1, p2, p3, p4};
        ctl()->event(&ev);
    }
};

}  // namespace

TEST_F(ControlTest, ReadScalesValues) {
    // Seek values are posted in seconds and come back in samples at 44100 per second: 5 gives
    // 220500, 2 gives 88200. CMD_KEY_LOWER turns the sign round, and the other values pass as
    // posted.
    struct Case {
        int32_t cmd, posted, expect;
    } cases[] = {
        {CMD_SEEK_AHEAD, 5, 220500}, {CMD_SEEK_BACK, 2, 88200},   {CMD_SEEK_TO, 0, 0},
        {CMD_KEY_LOWER, 2, -2},      {CMD_KEY_RAISE, 3, 3},       {CMD_VOLUME_DELTA, -10, -10},
        {CMD_TEMPO_FASTER, 1, 1},    {CMD_VOICES_REMOVE, 4, 4},   {CMD_DRUM_TOGGLE, 9, 9},
        {24, 6, 6},                  {CMD_RATE_CHANGE, 22050, 22050},
    };
    for (const auto &c : cases) {
        host::postMailbox(c.cmd, c.posted);
        // An unlikely start value shows whether read has written to the variable at all.
        int32_t v = 12345;
        EXPECT_EQ(ctl()->read(&v), c.cmd);
        EXPECT_EQ(v, c.expect) << "command " << c.cmd;
    }
    // Codes without a value leave it alone; unknown codes come back unchanged.
    for (int32_t code : {int32_t(CMD_QUIT), int32_t(CMD_PAUSE_TOGGLE), int32_t(99), int32_t(-4)}) {
        host::postMailbox(code, 77);
        int32_t v = 12345;
        EXPECT_EQ(ctl()->read(&v), code);
        EXPECT_EQ(v, 12345);
    }
    int32_t v = 0;
    // Each read takes its command out of the mailbox, so nothing is left by now and the code is 0.
    EXPECT_EQ(ctl()->read(&v), 0);
}

TEST_F(ControlTest, EventTexts) {
    // EV_PLAY_BEGIN is reported only while trace is on.
    ctl()->trace = 1;
    static const char *name = "Piano 1";
    // Arguments are written in decimal and joined by colons: 0x1234 becomes 4660 and 0x10203
    // becomes 66051. EV_PLAY_BEGIN turns samples into whole seconds, so 441000 + 44099, one sample
    // short of 11 seconds, gives 10. A null name leaves its field empty but keeps the colons, as
    // in "3:5::0".
    struct Case {
        ControlEvent ev;
        int number;
        std::string text;
    } cases[] = {
        {{EV_FILE_LOADING, reinterpret_cast<intptr_t>("song.mid"), 0, 0, 0}, 0, "song.mid"},
        {{EV_FILE_LOADED, -1, 0, 0, 0}, 1, "-1"},
        {{EV_PLAY_BEGIN, 441000 + 44099, 0, 0, 0}, 2, "10"},
        {{EV_PLAY_FINISH, 0, 0, 0, 0}, 3, ""},
        {{EV_TEMPO_CHANGE, 500000, 0, 0, 0}, 4, "500000"},
        {{EV_BEAT_STEP, 0x1234, 0, 0, 0}, 5, "4660"},
        {{EV_NOTE_STATE, 2, 9, 60, 100}, 8, "2:9:60:100"},
        {{EV_AMPLIFICATION, 70, 0, 0, 0}, 9, "70"},
        {{EV_PROGRAM_CHANGE, 3, 5, reinterpret_cast<intptr_t>(name), 0x10203}, 10, "3:5:Piano 1:66051"},
        {{EV_PROGRAM_CHANGE, 3, 5, 0, 0}, 10, "3:5::0"},
        {{EV_CHANNEL_VOLUME, 1, 100, 0, 0}, 11, "1:100"},
        {{EV_CHANNEL_EXPRESSION, 1, 90, 0, 0}, 12, "1:90"},
        {{EV_CHANNEL_PAN, 2, -1, 0, 0}, 13, "2:-1"},
        {{EV_CHANNEL_SUSTAIN, 2, 1, 0, 0}, 14, "2:1"},
        {{EV_CHANNEL_PITCH_BEND, 2, 16383, 0, 0}, 15, "2:16383"},
        {{EV_CHANNEL_MODULATION, 2, 64, 0, 0}, 16, "2:64"},
        {{EV_CHANNEL_CHORUS, 2, 40, 0, 0}, 17, "2:40"},
        {{EV_CHANNEL_REVERB, 2, 41, 0, 0}, 18, "2:41"},
        {{EV_REFRESH, 0, 0, 0, 0}, 20, ""},
        {{EV_RESET, 0, 0, 0, 0}, 21, ""},
        {{EV_RESERVED_21, 0, 0, 0, 0}, 22, ""},
        {{EV_PAUSE_STATE, 1, 12, 0, 0}, 23, "1:12"},
        {{EV_LCD_TEXT, 7, 0, 0, 0}, 24, "7"},
        {{EV_VOICE_LIMIT, 48, 0, 0, 0}, 25, "48"},
        {{EV_DRUM_PART, 9, 1, 0, 0}, 26, "9:1"},
    };
    for (auto &c : cases) {
        gGot.clear();
        ctl()->event(&c.ev);
        // Stops the test before gGot[0] is used on an empty list.
        ASSERT_EQ(gGot.size(), 1u) << "event " << c.ev.type;
        EXPECT_EQ(gGot[0].first, c.number);
        EXPECT_EQ(gGot[0].second, c.text) << "event " << c.ev.type;
    }
    gGot.clear();
    send(99);
    send(-1);
    EXPECT_TRUE(gGot.empty());
}

TEST_F(ControlTest, TraceGatesTotalAndCurrentTime) {
    // With trace off this start sends nothing, and the time event after it sends only message 7
    // with its second argument.
    send(EV_PLAY_BEGIN, 44100 * 3);
    send(EV_PLAY_TIME, 1, 5);
    ASSERT_EQ(gGot.size(), 1u);
    EXPECT_EQ(gGot[0], std::make_pair(7, std::string("5")));
    gGot.clear();
    ctl()->trace = 1;
    send(EV_PLAY_TIME, 2, 6);
    // The first argument is still 2, so message 6 is not sent again; message 7 follows every time
    // event.
    send(EV_PLAY_TIME, 2, 7);
    std::vector<std::pair<int, std::string>> want = {{6, "2"}, {7, "6"}, {7, "7"}};
    EXPECT_EQ(gGot, want);
}

TEST_F(ControlTest, FileNameNeedsVerbosityOrTrace) {
    ctl()->verbosity = -1;
    send(EV_FILE_LOADING, reinterpret_cast<intptr_t>("a.mid"));
    EXPECT_TRUE(gGot.empty());
    // Trace alone is enough, with verbosity still at -1.
    ctl()->trace = 1;
    send(EV_FILE_LOADING, reinterpret_cast<intptr_t>("a.mid"));
    EXPECT_EQ(gGot.size(), 1u);
}

TEST_F(ControlTest, LyricTexts) {
    // The song's own text table: entry 0 is the empty text, so the lyrics
    // stored here are entries 1..6.
    const struct {
        int code;
        const char *text;
    } lyrics[] = {{ME_KARAOKE_LYRIC, "/Hello"}, {ME_KARAOKE_LYRIC, "\\World"}, {ME_KARAOKE_LYRIC, "@Ttitle"},
                  {ME_KARAOKE_LYRIC, "@Llang"}, {ME_LYRIC, "/kept"},            {ME_KARAOKE_LYRIC, "plain"}};
    // Starts the numbering afresh; the loop that sends ids 1 to 6 relies on the order in which the
    // texts are added.
    reset_event_texts();
    for (const auto &l : lyrics) {
        SeqEvent ev;
        ASSERT_NE(add_event_text(l.code, l.text, &ev, 0), nullptr);
    }
    ASSERT_TRUE(finish_event_texts());
    for (int i = 1; i <= 6; i++) send(EV_LYRIC_TEXT, i);
    send(EV_LYRIC_TEXT, 99);  // unknown id: nothing
    std::vector<std::pair<int, std::string>> want = {{19, "Hello"}, {19, "World"}, {19, "title"},
                                                     {19, "lang"},  {19, "/kept"}, {19, "plain"}};
    EXPECT_EQ(gGot, want);
    gGot.clear();
    // The switch goes by the message number, 19, not by the event type.
    kestruneSetSpecificMessage(19, 0);
    send(EV_LYRIC_TEXT, 1);
    EXPECT_TRUE(gGot.empty());
}

TEST_F(ControlTest, SwitchesAndNoCallback) {
    kestruneSetSpecificMessage(11, 0);
    send(EV_CHANNEL_VOLUME, 1, 2);
    EXPECT_TRUE(gGot.empty());
    // Switched on again, so that only the missing callback can explain the silence that follows.
    kestruneSetSpecificMessage(11, 1);
    kestruneSetOnMessage(nullptr);
    send(EV_CHANNEL_VOLUME, 1, 2);
    EXPECT_TRUE(gGot.empty());
}

TEST_F(ControlTest, TextsAreCutAt255Characters) {
    std::string longName(600, 'x');
    // The name is sent with trace off, where the fixture's verbosity of 1 is enough. Of its 600
    // characters the first 255 arrive.
    send(EV_FILE_LOADING, reinterpret_cast<intptr_t>(longName.c_str()));
    ASSERT_EQ(gGot.size(), 1u);
    EXPECT_EQ(gGot[0].second, std::string(255, 'x'));
}

TEST_F(ControlTest, MessageChannelGoesOnlyToTheLogCallback) {
    ctlMessage(MSG_ERROR, LV_NORMAL, "dropped %d", 1);  // no log callback: discarded
    {
        LogCapture log(LogCapture::Levels::AsSet);
        // The capture holds the finished text, not the format; %ld needs long arguments, hence 0L
        // and 800L.
        ctlMessage(MSG_ERROR, LV_NORMAL, "%s must be between %ld and %ld", "Amplification", 0L, 800L);
        ctlMessage(MSG_INFO, LV_NOISY, "too chatty");  // above verbosity 1
        EXPECT_EQ(log.texts(), std::vector<std::string>{"Amplification must be between 0 and 800"});
    }
    EXPECT_TRUE(gGot.empty());
}
