// The voice copies made at note-on: the plain chorus partner (pan, delay,
// detune direction), the surround pair (spread, delay fitted to the pitch,
// no detune below level 4) and the delay echoes (taps, feedback, side pans,
// the end of free voices).
#include <gtest/gtest.h>

#include <vector>

#include "engine/effects.h"
#include "engine/engine_parts.h"
#include "engine/tables.h"
#include "engine_fixture.h"
#include "input/gs_effects.h"

namespace {

using enginetest::EngineTest;

// Starts each test with default delay parameters, surround chorus off and one sine installed both
// as melodic program 0 and as drum 36. A test sets its sends, plays a note and then reads the
// voice table, so the copies are checked exactly as note-on left them.
class EffectCopies : public EngineTest {
protected:
    // The engine is handed only a raw pointer to this, so it has to stay alive until TearDown()
    // has reset the voices.
    std::unique_ptr<enginetest::TestInstrument> tone;
    GsDelayParams savedDelay{};

    void SetUp() override {
        EngineTest::SetUp();
        // The delay record is shared by the whole program. It is copied before the reset so that
        // TearDown() can put back what was there.
        savedDelay = *delay_params();
        reset_gs_effects();
        // With surround off, a chorus copy appears only when a test sends a chorus level.
        playerSettings().chorusSurround = false;
        tone = enginetest::loopingSine(440.0, 22050, 40, SMODE_LOOP | SMODE_ENVELOPE);
        installMelodic(0, tone.get());
        installDrum(36, tone.get());
    }
    void TearDown() override {
        *delay_params() = savedDelay;
        // One test plants a made-up cache pointer, and a failing ASSERT can leave that test early.
        // The pointers are therefore cleared before initVoices() goes over the voices.
        for (auto &v : engineParts().voices) v.cacheEntry = nullptr;
        initVoices();
        EngineTest::TearDown();
    }

    // The sounding voices of (ch, key) in slot order.
    static std::vector<int> voicesOf(int ch, int key) {
        std::vector<int> out;
        // Callers rely on the slot order: after fresh() the note's own voice comes first and its
        // copies follow in the order they were made.
        for (int i = 0; i < engineParts().voiceTable.upperVoices; i++)
            if (engineParts().voices[i].state == VS_ON && engineParts().voices[i].channel == ch && engineParts().voices[i].key == key) out.push_back(i);
        return out;
    }
    // Clears voices and channel controllers between cases. The delay record and the player
    // settings keep what the test wrote, so a test can set them once for several cases.
    void fresh() {
        initVoices();
        resetAllChannels(0);
    }
};

TEST_F(EffectCopies, APlainChorusPartnerIsPlacedByTheSourcePan) {
    struct Case {
        int pan;  // channel pan; -1 none (centre)
        int lowPan, highPan;
        int32_t delay;  // frames added to the partner
    };
    const Case cases[] = {
        {-1, 44, 83, 0},     // centre: a random pan near the centre, no delay
        {10, 127, 127, 882}, // hard left: thrown to the far right, 0.02 s late
        {120, 0, 0, 882},    // hard right: to the far left
        {40, 0, 0, 132},     // left of centre: to the left edge, 3 ms late
        {90, 127, 127, 132},
    };
    for (const Case &c : cases) {
        // The centre case draws a random pan, so a single note could land in the range by luck.
        for (int repeat = 0; repeat < 8; repeat++) {
            fresh();
            send(ME_CHORUS_EFFECT, 0, 40);
            if (c.pan >= 0) send(ME_PAN, 0, c.pan);
            noteOn(0, 60, 100);
            const std::vector<int> slots = voicesOf(0, 60);
            ASSERT_EQ(slots.size(), 2u) << c.pan;
            const Voice &a = engineParts().voices[slots[0]], &b = engineParts().voices[slots[1]];
            EXPECT_EQ(a.partner, slots[1]);
            EXPECT_EQ(b.partner, slots[0]);
            // Velocity 100 is shared out unevenly here: 70 for the source and 60 for the partner.
            // The surround pair below gets 60 each.
            EXPECT_EQ(a.velocity, 70);
            EXPECT_EQ(b.velocity, 60);
            EXPECT_EQ(a.startDelay, 0);
            EXPECT_EQ(b.startDelay, c.delay) << c.pan;
            EXPECT_GE(b.panPosition, c.lowPan) << c.pan;
            EXPECT_LE(b.panPosition, c.highPan) << c.pan;
            EXPECT_EQ(a.panPosition, c.pan < 0 ? 64 : c.pan);
        }
    }
}

TEST_F(EffectCopies, TheChorusPartnerIsDetunedDownwardUnlessTheWheelIsBelowCentreByTheStep) {
    struct Case {
        int wheel;
        bool up;
    };
    // Level 40: a step of 10 in the fine-bend table.
    const Case cases[] = {{8192, false}, {8182, false}, {8181, true}, {0, true}, {16383, false}};
    for (const Case &c : cases) {
        fresh();
        send(ME_CHORUS_EFFECT, 0, 40);
        // The wheel goes in as low and high 7 bits: 8181 becomes 117 and 63, as 63 x 128 + 117 =
        // 8181.
        send(ME_PITCHWHEEL, 0, c.wheel & 0x7F, c.wheel >> 7);
        noteOn(0, 60, 100);
        const std::vector<int> slots = voicesOf(0, 60);
        ASSERT_EQ(slots.size(), 2u);
        const int32_t base = engineParts().voices[slots[0]].basePitch;
        // The cast drops the fraction as the engine does, so the test can ask for equality. Up
        // multiplies by the table ratio, down divides by it.
        const int32_t expected =
            c.up ? static_cast<int32_t>(base * bendFine(10)) : static_cast<int32_t>(base / bendFine(10));
        EXPECT_EQ(engineParts().voices[slots[1]].basePitch, expected) << c.wheel;
        EXPECT_EQ(engineParts().voices[slots[1]].basePitch > base, c.up) << c.wheel;
        EXPECT_EQ(engineParts().voices[slots[1]].pitch > engineParts().voices[slots[0]].pitch, c.up) << c.wheel;
    }
}

// In stereo the same pan of 10 would throw the partner to 127 and start it 882 frames late; in
// mono it must share the source's pan and start.
TEST_F(EffectCopies, MonoOutputKeepsThePartnerInPlaceAndOnTime) {
    setMono(true);
    send(ME_CHORUS_EFFECT, 0, 40);
    send(ME_PAN, 0, 10);
    noteOn(0, 60, 100);
    const std::vector<int> slots = voicesOf(0, 60);
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(engineParts().voices[slots[1]].panPosition, 10);
    EXPECT_EQ(engineParts().voices[slots[1]].startDelay, 0);
}

TEST_F(EffectCopies, NoChorusWithoutALevelOrSurround) {
    noteOn(0, 60, 100);
    EXPECT_EQ(voicesOf(0, 60).size(), 1u);
}

TEST_F(EffectCopies, TheSurroundPairIsSpreadAroundTheSource) {
    playerSettings().chorusSurround = true;
    struct Case {
        int pan;
        int key;
        int32_t kind;
        int lowPan, highPan;
        int32_t delay;  // frames: 3 ms, or fitted to the pitch of the key
        int delayed;    // 0 the lower voice, 1 the higher, -1 either
    };
    // The spread is the distance to the nearer edge, taken on both sides: pan 30 is 29 above 1,
    // giving 1 and 59; pan 100 is 27 below 127, giving 73 and 127. Off centre, the voice nearer
    // the middle is the late one. Key 50 is about 147 Hz, a period of some 300 frames at 44100 Hz,
    // so 132 frames lie close to its half of 150.
    const Case cases[] = {
        {-1, 60, 0, 1, 127, 132, -1},  // centre: spread to both edges; either voice late
        {30, 60, 0, 1, 59, 132, 1},    // left of centre: the spread is limited by the edge
        {100, 60, 0, 73, 127, 132, 0}, // right of centre
        {30, 50, 0, 1, 59, 128, 1},    // a key whose 3 ms would sit near half a period
        {30, 50, 701, 1, 59, 132, 1},  // not in a tracker module
    };
    for (const Case &c : cases) {
        fresh();
        // Has to be set before the note starts, because the delay is chosen at note-on.
        engineParts().engineSong.kindCode = c.kind;
        if (c.pan >= 0) send(ME_PAN, 0, c.pan);
        noteOn(0, c.key, 100);
        const std::vector<int> slots = voicesOf(0, c.key);
        ASSERT_EQ(slots.size(), 2u);
        const Voice &a = engineParts().voices[slots[0]], &b = engineParts().voices[slots[1]];
        EXPECT_EQ(a.velocity, 60);
        EXPECT_EQ(b.velocity, 60);
        EXPECT_EQ(a.panPosition, c.lowPan) << c.pan << " " << c.key;
        EXPECT_EQ(b.panPosition, c.highPan) << c.pan << " " << c.key;
        EXPECT_EQ(a.basePitch, b.basePitch) << "level 0: no detune";
        if (c.delayed == -1) {
            // Which voice is late may vary at the centre. The sum together with one zero proves
            // that exactly one of them carries the whole delay.
            EXPECT_EQ(a.startDelay + b.startDelay, c.delay);
            EXPECT_TRUE(a.startDelay == 0 || b.startDelay == 0);
        } else {
            EXPECT_EQ((c.delayed ? b : a).startDelay, c.delay) << c.pan << " " << c.key << " " << c.kind;
            EXPECT_EQ((c.delayed ? a : b).startDelay, 0);
        }
    }
    // The last case leaves kind 701 in the shared song record, so a default record replaces it.
    engineParts().engineSong = EngineSong{};
}

TEST_F(EffectCopies, ASurroundCopyBelowLevelFourIsNotDetunedAndKeepsItsCacheEntry) {
    // Just a distinct non-null address to compare with; it points to no real cache entry.
    auto *fakeEntry = reinterpret_cast<CacheEntry *>(&tone);
    // The detune step is a quarter of the level in whole numbers: 3 gives 0 and 4 gives 1, so
    // these two levels sit on either side of the limit.
    for (int level : {3, 4}) {
        fresh();
        noteOn(0, 60, 100);  // no chorus: the flag is off here
        const std::vector<int> before = voicesOf(0, 60);
        ASSERT_EQ(before.size(), 1u);
        engineParts().voices[before[0]].cacheEntry = fakeEntry;
        // Called directly on a lone voice, so that the level and the cache entry can be set before
        // the copy is made.
        surroundChorusCopy(before[0], level);
        const std::vector<int> slots = voicesOf(0, 60);
        ASSERT_EQ(slots.size(), 2u);
        const Voice &a = engineParts().voices[slots[0]], &b = engineParts().voices[slots[1]];
        if (level < 4) {
            EXPECT_EQ(b.basePitch, a.basePitch);
            EXPECT_EQ(b.cacheEntry, fakeEntry);
        } else {
            EXPECT_LT(b.basePitch, a.basePitch);
            EXPECT_EQ(b.cacheEntry, nullptr);
        }
        EXPECT_EQ(a.cacheEntry, fakeEntry);
        // The made-up pointer must be gone before the next round's fresh() resets the voices.
        for (int s : slots) engineParts().voices[s].cacheEntry = nullptr;
    }
}

TEST_F(EffectCopies, AChorusCopyOfADrumUsesTheNotesOwnChorusSend) {
    send(ME_CHORUS_EFFECT, 9, 127);
    ASSERT_TRUE(isDrumChannel(9));
    // The channel's 127 alone would give a step of 31, so a step of 5 shows that the note's own
    // send was counted in.
    drumNoteParams(9, 36)->chorusSend = 20;  // (int)(20 / 127 x 127) = 20: a step of 5
    noteOn(9, 36, 100);
    const std::vector<int> slots = voicesOf(9, 36);
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(engineParts().voices[slots[1]].basePitch, static_cast<int32_t>(engineParts().voices[slots[0]].basePitch / bendFine(5)));
}

// ---- delay copies ------------------------------------------------------------------

struct Echo {
    int velocity;
    int32_t delay;
    int pan;
};

class DelayCopies : public EffectCopies {
protected:
    // Leaves out the first slot, which holds the note's own voice. This holds only when the note
    // was started on an empty voice table. Any chorus partner would be listed as an echo too.
    std::vector<Echo> echoesOf(int ch, int key, int32_t *sourceDelay = nullptr) {
        std::vector<Echo> out;
        const std::vector<int> slots = voicesOf(ch, key);
        for (size_t i = 0; i < slots.size(); i++) {
            const Voice &v = engineParts().voices[slots[i]];
            if (i == 0) {
                if (sourceDelay) *sourceDelay = v.startDelay;
                continue;
            }
            out.push_back({v.velocity, v.startDelay, v.panPosition});
        }
        return out;
    }
    // The controllers go in before the note because the copies are made at note-on from the
    // channel's values. A negative pan sends none and leaves the channel at the centre.
    void play(int pan, int level, int velocity) {
        fresh();
        if (pan >= 0) send(ME_PAN, 0, pan);
        send(ME_CELESTE_EFFECT, 0, level);
        noteOn(0, 60, velocity);
    }
};

TEST_F(DelayCopies, TheDefaultRecordMakesOneCentreEcho) {
    play(-1, 127, 100);
    const std::vector<Echo> e = echoesOf(0, 60);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].velocity, 50);  // 100 x 127 x 64 x 127 / 127^3
    EXPECT_EQ(e[0].delay, 14994);  // 340 ms
    EXPECT_EQ(e[0].pan, 64);
}

// An echo needs a computed velocity above 1, tested before the fraction is dropped: 127 x 1 / 127
// is exactly 1 and fails, 2 x 64 / 127 = 1.008 passes and is stored as 1.
TEST_F(DelayCopies, ATapWhoseFirstEchoWouldBeAtMostVelocityOneMakesNoEcho) {
    delay_params()->level = 1;
    play(-1, 127, 127);  // exactly 1.0
    EXPECT_TRUE(echoesOf(0, 60).empty());
    play(-1, 127, 2);  // 2 / 127: nothing either
    EXPECT_TRUE(echoesOf(0, 60).empty());
    delay_params()->level = 64;
    play(-1, 127, 2);  // 1.008: one echo, of velocity 1
    ASSERT_EQ(echoesOf(0, 60).size(), 1u);
    EXPECT_EQ(echoesOf(0, 60)[0].velocity, 1);
    play(-1, 0, 100);
    EXPECT_TRUE(echoesOf(0, 60).empty()) << "no delay send, no copies";
}

TEST_F(DelayCopies, SideTapsArePlacedLeftAndRightOfTheSourceWithinThePanRange) {
    GsDelayParams &gs = *delay_params();
    gs.levelLeft = gs.levelRight = 127;
    gs.timeLeft = 100;
    gs.timeRight = 200;
    struct Case {
        int pan, left, right;
    };
    // The side taps sit 64 below and above the source, clamped to 0..127: pan 20 gives -44, so 0,
    // and 84; pan 100 gives 36 and 164, so 127.
    const Case cases[] = {{-1, 0, 127}, {20, 0, 84}, {100, 36, 127}, {0, 0, 64}, {127, 63, 127}};
    for (const Case &c : cases) {
        play(c.pan, 127, 100);
        const std::vector<Echo> e = echoesOf(0, 60);
        ASSERT_EQ(e.size(), 3u) << "feedback 0: one echo per tap";
        // Echoes come tap by tap: centre, left, right.
        EXPECT_EQ(e[0].pan, c.pan < 0 ? 64 : c.pan);
        EXPECT_EQ(e[1].pan, c.left) << c.pan;
        EXPECT_EQ(e[2].pan, c.right) << c.pan;
        EXPECT_EQ(e[1].delay, 4410);
        EXPECT_EQ(e[2].delay, 8820);
    }
}

TEST_F(DelayCopies, FeedbackRepeatsAnEchoWhileItStaysAudible) {
    GsDelayParams &gs = *delay_params();
    // The amount counts the repeats after the first echo, so 3 allows four echoes. Each is the
    // ratio times the one before, 50.4, 25.2, 12.6 and 6.3, and comes another 340 ms later.
    gs.feedbackAmount = 3;
    gs.feedbackRatio = 0.5;
    play(-1, 127, 100);
    std::vector<Echo> e = echoesOf(0, 60);
    ASSERT_EQ(e.size(), 4u);
    const int velocities[] = {50, 25, 12, 6};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(e[i].velocity, velocities[i]);
        EXPECT_EQ(e[i].delay, static_cast<int32_t>(340.0 * (i + 1) * 44100 / 1000));
    }
    gs.feedbackRatio = 0.1;  // 50.4, 5.04, then below 1
    play(-1, 127, 100);
    e = echoesOf(0, 60);
    // The third echo would be 0.5, so the chain ends after two although three repeats are allowed.
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[1].velocity, 5);
}

TEST_F(DelayCopies, EchoesStopWhenNoVoiceIsFree) {
    delay_params()->feedbackAmount = 5;
    delay_params()->feedbackRatio = 0.9;
    // Six echoes would be audible here, from 50.4 down to 29.8. With three voices in all, the
    // source leaves room for two.
    engineParts().voiceTable.voiceLimit = 3;
    play(-1, 127, 100);
    EXPECT_EQ(echoesOf(0, 60).size(), 2u);
    EXPECT_EQ(engineParts().voiceTable.upperVoices, 3);
}

TEST_F(DelayCopies, EchoesOfAChorusPairAreNoPartners) {
    playerSettings().chorusSurround = true;
    play(-1, 127, 100);
    const std::vector<int> slots = voicesOf(0, 60);
    ASSERT_EQ(slots.size(), 3u);  // the pair and one echo of the voice that started the note
    EXPECT_EQ(engineParts().voices[slots[0]].partner, slots[1]);
    EXPECT_EQ(engineParts().voices[slots[1]].partner, slots[0]);
    // A voice that is its own partner has none.
    EXPECT_EQ(engineParts().voices[slots[2]].partner, slots[2]);
    // The chorus copy is made first and lowers the source from 100 to 60, and the echo is taken
    // from that: 60 x 64 / 127 = 30.2. Taken before it, the echo would be 50.
    EXPECT_EQ(engineParts().voices[slots[2]].velocity, 30);  // the source's velocity after the chorus copy
}

TEST_F(DelayCopies, ADrumEchoUsesTheNotesOwnDelaySend) {
    send(ME_CELESTE_EFFECT, 9, 127);
    ASSERT_TRUE(isDrumChannel(9));
    drumNoteParams(9, 36)->delaySend = 64;
    noteOn(9, 36, 100);
    const std::vector<Echo> e = echoesOf(9, 36);
    ASSERT_EQ(e.size(), 1u);
    // Both the send and the tap level are 64 here: 100 x 64 x 64 / 127^2 = 25.4. The channel's 127
    // alone would give 50.
    EXPECT_EQ(e[0].velocity, 25);  // level (int)(64 / 127 x 127) = 64
}

}  // namespace
