// The play-time trace queue against a device whose play position the test
// sets: entries wait until the position reaches them, run at once when
// tracing is off or the position cannot be told, and a flush runs them all.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/audio_feed.h"
#include "engine/engine_parts.h"
#include "engine/engine_state.h"
#include "engine/trace_queue.h"
#include "core/control.h"
#include "output/audio_queue.h"
#include "output/output.h"
#include "wrd/wrd.h"

namespace {

struct Delivered {
    int32_t type;
    intptr_t p1, p2;
    std::string text;  // param3 of a program change, copied at delivery
};

std::vector<Delivered> gDelivered;
std::vector<std::pair<int32_t, int32_t>> gWrdCalls;
int32_t gPlayed = 0;  // what the device says it has played; -1: it cannot tell

// Installed as the interface's event callback. Only a program change has its param3 read as a
// string; for other types the value may be a plain number, and following it as a pointer could
// crash.
void recordEvent(ControlEvent *ev) {
    Delivered d{ev->type, ev->param1, ev->param2, ""};
    if (ev->type == EV_PROGRAM_CHANGE && ev->param3) d.text = reinterpret_cast<const char *>(ev->param3);
    gDelivered.push_back(d);
}

// A WRD tracer that records the commands it is given: code and own value.
WrdTracer gRecordingTracer{"recording", 'R', 1, nullptr,
                           [](int32_t code, int32_t count, int32_t *values) {
                               gWrdCalls.emplace_back(code, count > 0 ? values[count - 1] : -1);
                           },
                           nullptr, nullptr, nullptr, nullptr, nullptr};
WrdTracer *gSavedTracer = nullptr;

int32_t deviceWrite(const char *, int32_t n) { return n; }
// Stands in for the device's control call. The position is whatever the test last put in gPlayed,
// so the clock moves only when a test moves it, and a negative value turns the request into a
// failure.
int32_t deviceControl(int32_t request, void *arg) {
    switch (request) {
    case PM_REQ_GETQSIZ:
        *static_cast<int32_t *>(arg) = 65536;
        return 0;
    case PM_REQ_GETSAMPLES:
        if (gPlayed < 0) return -1;
        *static_cast<int32_t *>(arg) = gPlayed;
        return 0;
    case PM_REQ_DISCARD:
        return 0;
    default:
        return -1;
    }
}
int32_t deviceOpen() { return 0; }
void deviceClose() {}

class TraceQueueTest : public ::testing::Test {
protected:
    OutputDriver device{44100, ENC_16BIT | ENC_SIGNED, ODF_PCM | ODF_DEVICE_QUEUE, 0, {0, 0, 0, 0, 0}, "test device",
                        'T', nullptr, deviceOpen, deviceClose, deviceWrite, deviceControl};
    // Has the same callbacks as the device above and lacks only ODF_DEVICE_QUEUE, so a difference
    // in behaviour comes from that flag and not from a failing position request.
    OutputDriver file{44100, ENC_16BIT | ENC_SIGNED, ODF_PCM, 0, {0, 0, 0, 0, 0}, "test file",
                      'F', nullptr, deviceOpen, deviceClose, deviceWrite, deviceControl};
    ControlInterface iface{};
    ControlInterface *savedCtl = nullptr;
    OutputDriver *savedMode = nullptr;

    void SetUp() override {
        savedCtl = ctl();
        savedMode = play_mode();
        iface = *ctl();
        iface.event = recordEvent;
        iface.trace = 1;
        iface.opened = 1;
        setCtl(&iface);
        use(&device);
        gDelivered.clear();
        gWrdCalls.clear();
        gPlayed = 0;
        traceInit();
        engineParts().playState = PlayState{};
    }
    void TearDown() override {
        traceInit();
        if (gSavedTracer) wrdt() = gSavedTracer;
        gSavedTracer = nullptr;
        setCtl(savedCtl);
        play_mode() = savedMode;
        audioQueueSetup();
    }
    void use(OutputDriver *d) {
        play_mode() = d;
        audioQueueSetup();
        audioQueueSetSoftBuffer(0, 0);
    }
    // A deferred event rendered at sample `at`.
    static void queueAt(int32_t at, int32_t type, intptr_t p1 = 0, intptr_t p2 = 0) {
        engineParts().playState.currentSample = at;
        ctlSendEvent(type, 1, p1, p2);
    }
    static std::vector<int32_t> types() {
        std::vector<int32_t> t;
        for (const auto &d : gDelivered) t.push_back(d.type);
        return t;
    }
};

TEST_F(TraceQueueTest, WithoutTracingEventsRunAtRenderTime) {
    iface.trace = 0;
    queueAt(5000, EV_LYRIC_TEXT, 7);
    ASSERT_EQ(gDelivered.size(), 1u);
    EXPECT_EQ(gDelivered[0].p1, 7);
    EXPECT_EQ(tracePendingCount(), 0);
}

TEST_F(TraceQueueTest, ADriverWithoutPlayPositionRunsEntriesAtOnce) {
    use(&file);
    queueAt(5000, EV_LYRIC_TEXT, 3);
    EXPECT_EQ(gDelivered.size(), 1u);
    EXPECT_EQ(tracePendingCount(), 0);
}

TEST_F(TraceQueueTest, EntriesWaitUntilTheListenerHearsThem) {
    queueAt(1000, EV_LYRIC_TEXT, 1);
    queueAt(3000, EV_LYRIC_TEXT, 2);
    EXPECT_TRUE(gDelivered.empty());
    EXPECT_EQ(tracePendingCount(), 2);

    gPlayed = 999;
    // The result tells whether entries remain, not how many: it is 1 here with two waiting, 1
    // again with one left, and 0 once the queue is empty.
    EXPECT_EQ(traceRunDue(), 1);
    EXPECT_TRUE(gDelivered.empty());

    // An entry is due as soon as the position equals its sample. A refresh follows the events that
    // ran.
    gPlayed = 1000;
    EXPECT_EQ(traceRunDue(), 1);
    EXPECT_EQ(types(), (std::vector<int32_t>{EV_LYRIC_TEXT, EV_REFRESH}));
    EXPECT_EQ(gDelivered[0].p1, 1);

    // The play clock counts from the render position at which it started.
    traceSetOffset(2500);
    // 2500 + 500 = 3000, exactly the sample of the second entry.
    gPlayed = 500;
    EXPECT_EQ(audiblePosition(), 3000);
    EXPECT_EQ(traceRunDue(), 0);
    EXPECT_EQ(types(), (std::vector<int32_t>{EV_LYRIC_TEXT, EV_REFRESH, EV_LYRIC_TEXT, EV_REFRESH}));
    EXPECT_EQ(tracePendingCount(), 0);
}

TEST_F(TraceQueueTest, TimeToNextCountsFromTheAudiblePosition) {
    EXPECT_EQ(traceTimeToNext(), -1);
    queueAt(4410, EV_LYRIC_TEXT, 1);
    gPlayed = 410;
    EXPECT_EQ(traceTimeToNext(), 4000);
    // The entry at 4410 is now 4590 samples late; the wait is held at 0, because -1 means an empty
    // queue.
    gPlayed = 9000;
    EXPECT_EQ(traceTimeToNext(), 0);
}

TEST_F(TraceQueueTest, UnknownPositionMakesEverythingDue) {
    // Queued while the device could tell its position, then it cannot.
    queueAt(100000, EV_LYRIC_TEXT, 1);
    queueAt(200000, EV_LYRIC_TEXT, 2);
    gPlayed = -1;
    OutputDriver lost = device;
    lost.flags = ODF_DEVICE_QUEUE;  // no PCM clock to fall back on
    use(&lost);
    EXPECT_EQ(audiblePosition(), -1);
    // 0 and not -1: both entries survived the change of driver and are due at once.
    EXPECT_EQ(traceTimeToNext(), 0);
    EXPECT_EQ(traceRunDue(), 0);
    // Both entries ran in a single pass, which ends with one refresh and not one per event.
    EXPECT_EQ(types(), (std::vector<int32_t>{EV_LYRIC_TEXT, EV_LYRIC_TEXT, EV_REFRESH}));
}

// Queued as a plain call through traceCall2, so it bypasses recordEvent.
void noteCall(int32_t a, int32_t b) { gWrdCalls.emplace_back(a, b); }

TEST_F(TraceQueueTest, AStandingClockCannotHoldTheHeadForever) {
    engineParts().playState.currentSample = 105;
    traceCall2(noteCall, 1, 2);
    gPlayed = 100;
    int calls = 0;
    while (gWrdCalls.empty() && calls < 20) {
        traceRunDue();
        calls++;
    }
    ASSERT_EQ(gWrdCalls.size(), 1u);
    // One call to note the clock, then one step back per call that sees it stand still.
    EXPECT_EQ(calls, 7);
    EXPECT_TRUE(gDelivered.empty()) << "no control event ran, so no refresh";
}

TEST_F(TraceQueueTest, FlushRunsEverythingInOrderBetweenTheWrdSkipMarks) {
    gSavedTracer = wrdt();
    wrdt() = &gRecordingTracer;
    queueAt(1000, EV_LYRIC_TEXT, 1);
    queueAt(2000, EV_TEMPO_CHANGE, 500000);
    queueAt(3000, EV_LYRIC_TEXT, 2);
    traceFlush();
    EXPECT_EQ(types(), (std::vector<int32_t>{EV_LYRIC_TEXT, EV_TEMPO_CHANGE, EV_LYRIC_TEXT, EV_REFRESH}));
    ASSERT_EQ(gWrdCalls.size(), 2u);
    EXPECT_EQ(gWrdCalls[0], std::make_pair(61, 32767));
    EXPECT_EQ(gWrdCalls[1], std::make_pair(62, 32767));
    EXPECT_EQ(tracePendingCount(), 0);
    EXPECT_EQ(traceTimeToNext(), -1);
}

TEST_F(TraceQueueTest, DiscardingTheAudioQueueRunsThePendingEntries) {
    queueAt(1000, EV_LYRIC_TEXT, 1);
    ASSERT_EQ(audioFeedFlush(1, nullptr), 0);
    EXPECT_EQ(types(), (std::vector<int32_t>{EV_LYRIC_TEXT, EV_REFRESH}));
}

TEST_F(TraceQueueTest, TheInstrumentNameIsCopiedWhenQueued) {
    char name[] = "Acoustic Grand";
    engineParts().playState.currentSample = 1000;
    sendEngineEvent(EV_PROGRAM_CHANGE, true, 0, 0, reinterpret_cast<intptr_t>(name), 0);
    // The label goes away (instruments freed, another loaded) before the entry runs.
    memset(name, 'X', sizeof name - 1);
    gPlayed = 1000;
    traceRunDue();
    ASSERT_FALSE(gDelivered.empty());
    EXPECT_EQ(gDelivered[0].type, EV_PROGRAM_CHANGE);
    EXPECT_EQ(gDelivered[0].text, "Acoustic Grand");
}

TEST_F(TraceQueueTest, ALongNameIsCutAtTheHostTextLength) {
    std::string name(400, 'n');
    engineParts().playState.currentSample = 10;
    sendEngineEvent(EV_PROGRAM_CHANGE, true, 0, 0, reinterpret_cast<intptr_t>(name.c_str()), 0);
    traceFlush();
    ASSERT_FALSE(gDelivered.empty());
    EXPECT_EQ(gDelivered[0].text, std::string(255, 'n'));
}

TEST_F(TraceQueueTest, EntriesRunOnlyWhileTheInterfaceIsOpen) {
    queueAt(1000, EV_LYRIC_TEXT, 1);
    // Closed after queueing, so the check has to happen when the entry runs, not when it is
    // queued.
    iface.opened = 0;
    traceFlush();
    EXPECT_EQ(types(), (std::vector<int32_t>{EV_REFRESH})) << "the lyric is dropped, the refresh is sent";
}

// A call made from a running entry may queue a new one; it must not reuse
// the entry that is running.
void requeue(int32_t a, int32_t) {
    gWrdCalls.emplace_back(a, 0);
    // Called with 1, it queues 2, which queues 3, and there the chain stops. currentSample stays
    // at 10, so each new entry is already due.
    if (a < 3) traceCall2(requeue, a + 1, 0);
}

TEST_F(TraceQueueTest, AnEntryMayQueueAnotherWhileItRuns) {
    engineParts().playState.currentSample = 10;
    traceCall2(requeue, 1, 0);
    gPlayed = 10;
    traceRunDue();
    traceRunDue();
    traceRunDue();
    ASSERT_EQ(gWrdCalls.size(), 3u);
    EXPECT_EQ(gWrdCalls[2].first, 3);
}

}  // namespace
