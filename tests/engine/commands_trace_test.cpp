// Play-time reports on a device that tells nothing of its own state (like the
// wave-out device) and starts playing late (like a sound server): with
// tracing, the time the host is told follows what the device plays, also
// while the last seconds of a song are written out.
#include "commands_fixture.h"

namespace {

using namespace commandstest;

struct Delivery {
    intptr_t seconds;
    uint64_t atUs;
};
std::vector<Delivery> gTimes;

void recordTime(ControlEvent *ev) {
    enginetest::recordEvent(ev);
    if (ev->type == EV_PLAY_TIME) gTimes.push_back({ev->param1, clockUs()});
}

class TracedPlay : public CommandsTest {
protected:
    void traced(uint64_t startDelayUs) {
        useDriver(true);
        device().tellsPosition = false;
        device().startDelayUs = startDelayUs;
        audioQueueSetSoftBuffer(5.0, static_cast<double>(kQueueFrames) / kRate);
        iface.trace = 1;
        iface.opened = 1;
        iface.event = recordTime;
        gTimes.clear();
    }
    void TearDown() override {
        iface.trace = 0;
        CommandsTest::TearDown();
    }
    // When the report of `seconds` reached the host, in simulated seconds
    // since the first write; -1 when it never did.
    static double deliveredAt(intptr_t seconds) {
        const uint64_t firstWrite = device().startsAtUs - device().startDelayUs;
        for (const Delivery &d : gTimes)
            if (d.seconds == seconds) return static_cast<double>(d.atUs - firstWrite) / 1e6;
        return -1;
    }
};

TEST_F(TracedPlay, TheTimeFollowsALateDevice) {
    struct Case {
        uint64_t startDelayUs;
        int seconds;  // the song's length: 4 s are written out at its end, 12 s mostly while rendering
    } cases[] = {{0, 4}, {1500000, 4}, {1500000, 12}};
    for (const Case &c : cases) {
        traced(c.startDelayUs);
        auto ti = tone();
        installMelodic(0, ti.get());
        for (int32_t at = 0; at < c.seconds * kRate; at += kRate / 2) {
            event(at, ME_NOTEON, 0, 60, 100);
            event(at + kRate * 2 / 5, ME_NOTEOFF, 0, 60, 0);
        }
        EXPECT_EQ(play(c.seconds * kRate), CMD_SONG_END);
        const double delay = c.startDelayUs / 1e6;
        for (int s = 1; s < c.seconds; s++) {
            // Reported when that second has been played, within a block.
            EXPECT_NEAR(deliveredAt(s), delay + s, 0.2) << "second " << s << " of " << c.seconds << " s, delay " << delay;
        }
    }
}

}  // namespace
