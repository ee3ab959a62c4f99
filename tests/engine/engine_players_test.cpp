// Two players render at the same time on two threads, each with its own
// options (stereo with the effects and 8-bit output, mono without them):
// each renders the bits it renders alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "golden_scene.h"

namespace {

TEST(EnginePlayers, TwoPlayersRenderOnTwoThreadsAsEachDoesAlone) {
    const uint64_t wet = golden::renderScene(false, true);
    const uint64_t dry = golden::renderScene(true, false);
    ASSERT_NE(wet, dry);
    for (int round = 0; round < 200; round++) {
        uint64_t a = 0, b = 0;
        std::thread first([&] { a = golden::renderScene(false, true); });
        std::thread second([&] { b = golden::renderScene(true, false); });
        first.join();
        second.join();
        ASSERT_EQ(a, wet) << "round " << round;
        ASSERT_EQ(b, dry) << "round " << round;
    }
}

// A player's engine is its own: what one player's engine holds, another's
// does not see, and the calling thread's default player is left as it was.
TEST(EnginePlayers, EachPlayerHasItsOwnEngine) {
    EngineParts &outside = engineParts();
    const int32_t outsideLimit = outside.voiceTable.voiceLimit;
    Player a, b;
    {
        PlayerBinding bind(a.parts);
        engineParts().voiceTable.voiceLimit = 7;
        engineParts().playState.currentSample = 1234;
        engineParts().engineState.drums = DrumChannelSet{1u << 9, 1u << 9};
        seedEngineRandom(99);
    }
    {
        PlayerBinding bind(b.parts);
        EXPECT_EQ(&engineParts(), &b.engine);
        EXPECT_EQ(engineParts().voiceTable.voiceLimit, 64);
        EXPECT_EQ(engineParts().playState.currentSample, 0);
        EXPECT_FALSE(isDrumChannel(9));
        EXPECT_EQ(engineParts().random.voices, EngineRandomState{}.voices);
    }
    EXPECT_EQ(a.engine.voiceTable.voiceLimit, 7);
    EXPECT_EQ(a.engine.playState.currentSample, 1234);
    EXPECT_NE(a.engine.random.voices, EngineRandomState{}.voices);
    EXPECT_EQ(&engineParts(), &outside);
    EXPECT_EQ(outside.voiceTable.voiceLimit, outsideLimit);
}

}  // namespace
