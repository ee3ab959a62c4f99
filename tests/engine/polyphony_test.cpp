// Polyphony control: adding and removing voice slots with the voice table
// compacted below the new limit, the automatic reduction's shrinking, the
// saved limit between songs, and the reduction driven by how full the
// device's queue is.
#include "commands_fixture.h"
#include "engine/engine_parts.h"

namespace {

using namespace commandstest;
using enginetest::recorder;

class Polyphony : public CommandsTest {
protected:
    Sample melodic{};
    Sample fixedDrum{};

    void SetUp() override {
        CommandsTest::SetUp();
        fixedDrum.fixedNote = 60;
        engineParts().voiceTable.voiceLimit = 64;
        recorder().clear();
    }
    // Puts a voice of `state` into `slot`; `level` is its mixing gain, `id`
    // (its key) tells it apart when it moves.
    void occupy(int slot, uint8_t state, int32_t level, int id, bool drum = false) {
        Voice &v = engineParts().voices[slot];
        v.state = state;
        v.channel = drum ? 9 : 0;
        v.key = static_cast<uint8_t>(id);
        v.region = drum ? &fixedDrum : &melodic;
        v.leftGain = v.rightGain = level;
        v.panMode = 0;
        v.partner = static_cast<uint8_t>(slot);
        v.cacheEntry = nullptr;
        if (slot >= engineParts().voiceTable.upperVoices) engineParts().voiceTable.upperVoices = slot + 1;
    }
    // The ids of the voices in use, slot by slot (-1 for a free slot).
    static std::vector<int> table(int upTo) {
        std::vector<int> ids;
        for (int i = 0; i < upTo; i++) ids.push_back(engineParts().voices[i].state == VS_FREE ? -1 : engineParts().voices[i].key);
        return ids;
    }
    static std::vector<intptr_t> limitReports() {
        std::vector<intptr_t> v;
        for (const auto &e : events(EV_VOICE_LIMIT)) v.push_back(e.p1);
        return v;
    }
};

TEST_F(Polyphony, AddVoicesStopsAt256) {
    engineParts().voiceTable.voiceLimit = 250;
    addVoices(10);
    EXPECT_EQ(engineParts().voiceTable.voiceLimit, 256);
    addVoices(0);
    EXPECT_EQ(limitReports(), std::vector<intptr_t>{256});
}

TEST_F(Polyphony, RemoveVoicesMovesVoicesIntoFreeSlots) {
    engineParts().voiceTable.voiceLimit = 8;
    for (int i = 0; i < 8; i++)
        if (i != 2 && i != 4) occupy(i, VS_ON, 1000, 10 + i);
    removeVoices(3);
    EXPECT_EQ(engineParts().voiceTable.voiceLimit, 5);
    // 17 and 16 went into the free slots 2 and 4; then no slot was free and
    // every voice was held on, so 15 was lost.
    EXPECT_EQ(table(5), (std::vector<int>{10, 11, 17, 13, 16}));
    EXPECT_EQ(engineParts().voiceTable.notesLost, 1);
    EXPECT_EQ(engineParts().voiceTable.upperVoices, 5);
    EXPECT_EQ(limitReports(), std::vector<intptr_t>{5});
}

TEST_F(Polyphony, RemoveVoicesCutsTheQuietestVoiceThatIsNotHeldOn) {
    engineParts().voiceTable.voiceLimit = 4;
    occupy(0, VS_ON, 100, 20);
    occupy(1, VS_RELEASED, 300, 21);
    occupy(2, VS_RELEASED, 200, 22);
    occupy(3, VS_ON, 50, 23);
    removeVoices(1);
    // The left-out voice 23 takes the place of the quietest released one.
    EXPECT_EQ(table(3), (std::vector<int>{20, 21, 23}));
    EXPECT_EQ(engineParts().voiceTable.notesCut, 1);
    EXPECT_EQ(engineParts().voiceTable.notesLost, 0);
    ASSERT_FALSE(events(EV_NOTE_STATE).empty());
    EXPECT_EQ(events(EV_NOTE_STATE).back().p3, 22);  // the cut voice's end was reported
}

TEST_F(Polyphony, RemoveVoicesLosesTheLeftOutVoiceWhenEveryVoiceIsHeldOn) {
    engineParts().voiceTable.voiceLimit = 3;
    occupy(0, VS_ON, 100, 30);
    occupy(1, VS_DYING, 10, 31);
    occupy(2, VS_ON, 10, 32);
    removeVoices(1);
    EXPECT_EQ(table(2), (std::vector<int>{30, 31}));
    EXPECT_EQ(engineParts().voices[2].state, VS_FREE);
    EXPECT_EQ(engineParts().voiceTable.notesLost, 1);
    EXPECT_EQ(engineParts().voiceTable.notesCut, 0);
}

TEST_F(Polyphony, TheLimitNeverDropsBelowOne) {
    removeVoices(1000);
    EXPECT_EQ(engineParts().voiceTable.voiceLimit, 1);
    shrinkVoices(10);
    EXPECT_EQ(engineParts().voiceTable.voiceLimit, 1);
}

TEST_F(Polyphony, ShrinkSparesFixedNoteDrumsAndStopsWhenNothingMayGo) {
    engineParts().voiceTable.voiceLimit = 4;
    occupy(0, VS_ON, 100, 40);
    occupy(1, VS_RELEASED, 5, 41, true);
    occupy(2, VS_RELEASED, 50, 42);
    occupy(3, VS_RELEASED, 1, 43, true);
    shrinkVoices(3);
    // The melodic released voice made way for the top drum; then every voice
    // left was either held on or a fixed-note drum.
    EXPECT_EQ(engineParts().voiceTable.voiceLimit, 3);
    EXPECT_EQ(table(3), (std::vector<int>{40, 41, 43}));
    EXPECT_EQ(engineParts().voiceTable.notesCut, 1);
    EXPECT_TRUE(limitReports().empty()) << "shrinking sends no voice-limit event";
}

TEST_F(Polyphony, TheSavedLimitComesBackBeforeEverySong) {
    playerSettings().voiceLimit = 32;
    resetPolyphonyForSong();
    EXPECT_EQ(engineParts().voiceTable.voiceLimit, 32) << "the first song takes the -p limit";
    shrinkVoices(20);  // the automatic reduction during the song
    EXPECT_EQ(engineParts().voiceTable.voiceLimit, 12);
    engineParts().polyphonyState.okVoicesTotal = 99;
    resetPolyphonyForSong();
    EXPECT_EQ(engineParts().voiceTable.voiceLimit, 32);
    EXPECT_EQ(engineParts().polyphonyState.okVoicesTotal, 32);
    EXPECT_EQ(engineParts().polyphonyState.lastRate, -1);
    // A limit the host chose is the one kept from then on.
    addVoices(8);
    restoreVoiceLimit(1);
    EXPECT_EQ(playerSettings().voiceLimit, 40);
    removeVoices(30);
    restoreVoiceLimit(0);
    EXPECT_EQ(engineParts().voiceTable.voiceLimit, 40);
}

TEST_F(Polyphony, TheReductionActsOnlyOnADeviceThatTellsItsPosition) {
    struct Case {
        bool device;
        int32_t reduceMs;
    } cases[] = {{true, 0}, {false, -1}, {false, 100}};
    for (const Case &c : cases) {
        useDriver(c.device);
        playerSettings().reduceVoiceQueueMs = c.reduceMs;
        engineParts().voiceTable.voiceLimit = 64;
        for (int i = 0; i < 10; i++) occupy(i, i < 4 ? VS_RELEASED : VS_ON, 100, i);
        reduceForQueue();
        EXPECT_EQ(countActiveVoices(), 10);
        EXPECT_EQ(engineParts().voiceTable.voiceLimit, 64);
        EXPECT_EQ(engineParts().polyphonyState.lastRate, -1);
    }
}

// The device's queue is empty: rendering falls behind. Ten voices, four of
// them released: the statistics count 10 voices (okVoices 21 after the first
// halving), six voices are stolen (10 - 10 / (10 / 6 + 1) = 6.25), and the
// limit shrinks to okVoices.
TEST_F(Polyphony, AStarvingQueueStealsVoicesAndLowersTheLimit) {
    useDriver(true);
    engineParts().voiceTable.voiceLimit = 64;
    for (int i = 0; i < 10; i++) occupy(i, i < 4 ? VS_RELEASED : VS_ON, 100 + i, i);
    reduceForQueue();
    EXPECT_EQ(countActiveVoices(), 4);
    EXPECT_EQ(engineParts().voiceTable.notesCut, 4);   // the released ones
    EXPECT_EQ(engineParts().voiceTable.notesLost, 2);  // and two held on
    EXPECT_EQ(engineParts().polyphonyState.okVoices, 21);
    EXPECT_EQ(engineParts().voiceTable.voiceLimit, 21);
    EXPECT_EQ(engineParts().polyphonyState.lastRate, 0);
    EXPECT_EQ(engineParts().polyphonyState.okVoicesTime, kRate);
}

// A queue above the rate limit that keeps filling: the voice count is taken
// as the busiest seen, and the saved limit comes back.
TEST_F(Polyphony, AFillingQueueRestoresTheSavedLimit) {
    useDriver(true, 60000);
    playerSettings().voiceLimit = 64;
    engineParts().voiceTable.voiceLimit = 21;
    for (int i = 0; i < 5; i++) occupy(i, VS_ON, 100, i);
    device().framesSinceDiscard = 60000;  // 91 % of the 65536-frame device queue waits
    reduceForQueue();
    EXPECT_EQ(engineParts().polyphonyState.minBadVoices, 5);
    EXPECT_EQ(engineParts().polyphonyState.maxGoodVoices, 5);
    EXPECT_EQ(engineParts().polyphonyState.okVoicesTotal, 5);
    EXPECT_EQ(engineParts().voiceTable.voiceLimit, 64);
    EXPECT_EQ(engineParts().polyphonyState.lastRate, 91);
    EXPECT_EQ(engineParts().polyphonyState.lastFilled, kRate / 5) << "the healthy path remembers the limit";
    EXPECT_EQ(countActiveVoices(), 5);
}

// A device that tells nothing and starts playing 1.5 s after its first write,
// as a sound server does: once a write has had to wait, the queue knows the
// device is full, so the reduction sees no starving queue and cuts nothing.
TEST_F(Polyphony, ADeviceThatStartsLateIsNotTakenForAStarvingOne) {
    useDriver(true);
    device().tellsPosition = false;
    device().startDelayUs = 1500000;
    // The soft buffer as a run sets it up: it fills to the device's length
    // before the device is fed, and the reduction waits for that.
    audioQueueSetSoftBuffer(5.0, static_cast<double>(kQueueFrames) / kRate);
    auto ti = tone();
    installMelodic(0, ti.get());
    for (int key = 60; key < 66; key++) event(0, ME_NOTEON, 0, key, 100);
    for (int key = 60; key < 66; key++) event(10 * kRate, ME_NOTEOFF, 0, key, 0);
    play(10 * kRate);
    EXPECT_EQ(engineParts().voiceTable.notesCut, 0);
    EXPECT_EQ(engineParts().voiceTable.notesLost, 0);
    EXPECT_EQ(engineParts().voiceTable.voiceLimit, 64);
    EXPECT_GE(engineParts().polyphonyState.lastRate, 75) << "the device is kept full";
}

TEST_F(Polyphony, WithoutAutomaticReductionOnlyVoicesAreStolen) {
    useDriver(true);
    playerSettings().autoReducePolyphony = false;
    engineParts().voiceTable.voiceLimit = 64;
    for (int i = 0; i < 10; i++) occupy(i, i < 4 ? VS_RELEASED : VS_ON, 100 + i, i);
    reduceForQueue();
    EXPECT_EQ(countActiveVoices(), 4);
    EXPECT_EQ(engineParts().voiceTable.voiceLimit, 64);
    EXPECT_EQ(engineParts().polyphonyState.okVoicesTotal, 32) << "no statistics";
}

}  // namespace
