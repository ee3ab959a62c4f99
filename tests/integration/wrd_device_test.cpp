// A song with a WRD script, played on the real sound device with the dumb
// tracer: its lines reach the host in order, each while the play time shows
// the second it is due in. Run by tests/device/run-device-tests.sh
// (KESTRUNE_DEVICE_TEST=pulse); it skips anywhere else.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/test_dir.h"
#include "device/device_setting.h"
#include "kestrune.h"
#include "log_capture.h"
#include "test_lock.h"

namespace {

// The play time the host was shown, and how many log lines had come by then:
// both arrive on the player's thread, so that count orders them.
struct TimeShown {
    int seconds;
    size_t logLinesBefore;
};

TestLock gLock;
std::vector<TimeShown> gTimes;
LogCapture *gLog = nullptr;

void KESTRUNE_CALL onMessage(int32_t number, const char *text) {
    if (number != KESTRUNE_MSG_CURRENT_TIME || !gLog) return;
    const size_t before = gLog->lines().size();
    TestLockHold hold(gLock);
    gTimes.push_back(TimeShown{atoi(text), before});
}
std::string vlq(uint32_t v) {
    std::string out(1, static_cast<char>(v & 0x7F));
    while (v >>= 7) out.insert(out.begin(), static_cast<char>((v & 0x7F) | 0x80));
    return out;
}
std::string be32(uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
}

// A note every half second for `seconds` seconds, at division 480 and 120
// quarter notes a minute.
std::string songBytes(int seconds) {
    std::string track;
    for (int i = 0; i < seconds * 2; i++) {
        track += vlq(i ? 240 : 0) + std::string("\x90\x3c\x64", 3);
        track += vlq(240) + std::string("\x80\x3c\x00", 3);
    }
    track += vlq(0) + std::string("\xff\x2f\x00", 3);
    return std::string("MThd") + be32(6) + std::string("\x00\x00\x00\x01\x01\xe0", 6) + "MTrk" +
           be32(static_cast<uint32_t>(track.size())) + track;
}

TEST(DeviceSession, WrdLinesReachTheHostInTheSecondTheyAreDue) {
    REQUIRE_DEVICE_SETTING("pulse");
    ScratchDir dir(ScratchDir::Stay);
    dir.write("song.mid", songBytes(6));
    // One text line a second (WMODE 47 at division 480), each half a second
    // into its second.
    dir.write("song.wrd", "@STARTUP(1);\n@WMODE(47);\n@WAIT(1,48);\nl0\nl1\nl2\n@COLOR(17);\nl3\nl4\n");
    LogCapture log(LogCapture::Levels::AsSet);
    gLog = &log;
    {
        TestLockHold hold(gLock);
        gTimes.clear();
    }
    kestruneSetOnMessage(onMessage);
    const std::string config = std::string(KESTRUNE_BINARY_DIR) + "/cli/KESTRUNE.CFG";
    const std::string line = "kestrune -Od -iDtv -Wd -A 70 -c \"" + config + "\" \"" + dir.str() + "/song.mid\"";
    ASSERT_EQ(kestrunePlay(line.c_str()), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (kestrunePlaying() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(kestrunePlaying(), 0u) << "the run did not end";
    kestruneSetOnMessage(nullptr);
    gLog = nullptr;
    EXPECT_EQ(kestruneGetResult(), 0);

    // Walk the host's view: the time shown, and each WRD line as it came.
    TestLockHold hold(gLock);
    const std::vector<LoggedMessage> logged = log.lines();
    size_t nextTime = 0;
    int shown = -1;
    std::vector<std::string> lines;
    std::string trail;
    for (size_t i = 0; i < logged.size(); i++) {
        for (; nextTime < gTimes.size() && gTimes[nextTime].logLinesBefore <= i; nextTime++) {
            shown = gTimes[nextTime].seconds;
            trail += "[" + std::to_string(shown) + "]";
        }
        const LoggedMessage &m = logged[i];
        if (m.kind == KESTRUNE_LOG_INFO && m.text.size() == 2 && m.text[0] == 'l') {
            lines.push_back(m.text);
            trail += m.text;
            EXPECT_EQ(shown, m.text[1] - '0') << m.text << " came while the play time showed " << shown;
        }
        if (m.text == "@COLOR(17)") trail += "c";
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"l0", "l1", "l2", "l3", "l4"}));
    printf("host saw: %s\n", trail.c_str());
}

}  // namespace
