// Two players keep their output apart: each has its own selected driver, its
// own copies of the driver records and encoder settings, and its own writers
// and audio queue, so two players on two threads write their files at once.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "host/player.h"
#include "output/audio_queue.h"
#include "output/encoded_writer.h"
#include "output/file_writer.h"
#include "output/output.h"
#include "writer_support.h"

namespace {

TEST(OutputPlayers, SettingsOfOnePlayerLeaveTheOtherUntouched) {
    Player a, b;
    {
        PlayerBinding bound(a.parts);
        ASSERT_TRUE(selectOutputDriver('w'));
        ASSERT_EQ(setOutputDriverRate('w', 22050), 0);
        wavOutputDriver().encoding |= ENC_MONO;
        ASSERT_EQ(setFlacLevel("8"), 0);
    }
    {
        PlayerBinding bound(b.parts);
        EXPECT_EQ(play_mode(), nullptr);
        EXPECT_EQ(outputRate(), 44100);
        EXPECT_EQ(wavOutputDriver().rate, 32000);
        EXPECT_EQ(wavOutputDriver().encoding, static_cast<uint32_t>(ENC_16BIT | ENC_SIGNED));
        EXPECT_EQ(flacLevel(), kFlacDefaultLevel);
        ASSERT_TRUE(selectOutputDriver('F'));
    }
    PlayerBinding bound(a.parts);
    EXPECT_EQ(play_mode(), &wavOutputDriver());
    EXPECT_EQ(outputRate(), 22050);
    EXPECT_EQ(wavOutputDriver().encoding, static_cast<uint32_t>(ENC_16BIT | ENC_SIGNED | ENC_MONO));
    EXPECT_EQ(flacLevel(), 8);
    // The table of choices is what every new player starts from.
    EXPECT_EQ(kOutputDriverTable[1]->rate, 32000);
}

// One player's run into a WAV file: its own rate, channels and sample value,
// through its audio queue in blocks.
void writeWav(Player &player, const std::string &file, int32_t rate, bool mono, int32_t value, int blocks) {
    PlayerBinding bound(player.parts);
    ASSERT_TRUE(selectOutputDriver('w'));
    OutputDriver &d = *play_mode();
    d.rate = rate;
    if (mono) d.encoding |= ENC_MONO;
    d.name = const_cast<char *>(file.c_str());
    ASSERT_EQ(d.openDriver(), 0);
    audioQueueSetup();
    constexpr int32_t kFrames = 1000;
    std::vector<int32_t> block(2 * kFrames);
    for (int i = 0; i < blocks; i++) {
        std::fill(block.begin(), block.end(), value * (1 << 13));
        AudioQueueChunk rest;
        ASSERT_EQ(audioQueueOffer(block.data(), kFrames, &rest), 0);
        ASSERT_EQ(rest.left, 0);
    }
    d.closeDriver();
    audioQueueFree();
}

TEST(OutputPlayers, TwoPlayersWriteTheirFilesAtOnce) {
    ScratchDir scratch{ScratchDir::Stay};
    const std::string first = (scratch.path() / "first.wav").string();
    const std::string second = (scratch.path() / "second.wav").string();
    constexpr int kBlocks = 200;  // 400 KB stereo: the headers are updated along the way
    for (int round = 0; round < 5; round++) {
        Player a, b;
        std::thread ta([&] { writeWav(a, first, 22050, true, 1000, kBlocks); });
        std::thread tb([&] { writeWav(b, second, 48000, false, -2000, kBlocks); });
        ta.join();
        tb.join();

        const std::vector<unsigned char> one = readFile(first), two = readFile(second);
        ASSERT_EQ(one.size(), 44u + kBlocks * 1000 * 2);
        ASSERT_EQ(two.size(), 44u + kBlocks * 1000 * 4);
        EXPECT_EQ(le32(one, 24), 22050u);
        EXPECT_EQ(le32(two, 24), 48000u);
        EXPECT_EQ(one[22], 1);
        EXPECT_EQ(two[22], 2);
        EXPECT_EQ(le32(one, 40), kBlocks * 1000u * 2);
        EXPECT_EQ(le32(two, 40), kBlocks * 1000u * 4);
        EXPECT_EQ(static_cast<int16_t>(one[44] | one[45] << 8), 1000);
        EXPECT_EQ(static_cast<int16_t>(two[two.size() - 2] | two[two.size() - 1] << 8), -2000);
    }
}

}  // namespace
