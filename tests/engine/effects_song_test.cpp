// The effects in whole songs through the play driver and the audio queue:
// the per-channel reverb levels in stereo and mono, the tail a reverb adds
// after a note, and the end of a song, after which no reverb sounds.
#include <gtest/gtest.h>

#include <cmath>

#include "commands_fixture.h"
#include "engine/effects.h"
#include "engine/engine_parts.h"

namespace {

using namespace commandstest;

class EffectsInSongs : public CommandsTest {
protected:
    void start(uint32_t encoding, int32_t reverbMode) {
        useDriver(false);
        out.encoding = encoding;
        refreshEngineOutput();
        audioQueueSetup();
        audioQueueSetSoftBuffer(0, 0);
        engineParts().engineState.reverbBypassed = false;  // the reverb itself is under test
        playerSettings().reverbMode = reverbMode;
        resetAllChannels(0);
    }
    // A 1 kHz note of 0.3 s on channel 0 at the given reverb level, played
    // with the output form and reverb mode; what the driver was given.
    std::vector<int16_t> render(uint32_t encoding, int32_t reverbMode, int reverbLevel) {
        start(encoding, reverbMode);
        auto ti = tone();
        installMelodic(0, ti.get());
        event(0, ME_REVERB_EFFECT, 0, reverbLevel);
        event(0, ME_NOTEON, 0, 69, 120);
        event(kRate * 3 / 10, ME_NOTEOFF, 0, 69, 0);
        event(kRate, ME_NOTEON, 1, 60, 100);  // no instrument: the song goes on silently
        EXPECT_EQ(play(kRate + 10), CMD_SONG_END);
        return device().samples;
    }
    // The last sample position whose magnitude is above `threshold`.
    static size_t lastAbove(const std::vector<int16_t> &s, int threshold) {
        size_t last = 0;
        for (size_t i = 0; i < s.size(); i++)
            if (std::abs(s[i]) > threshold) last = i;
        return last;
    }
};

TEST_F(EffectsInSongs, ChannelReverbLevelsCountInStereoOnly) {
    const uint32_t stereo = ENC_16BIT | ENC_SIGNED, mono = stereo | ENC_MONO;
    const std::vector<int16_t> stereoLow = render(stereo, 1, 0), stereoHigh = render(stereo, 1, 127);
    EXPECT_NE(stereoLow, stereoHigh);
    const std::vector<int16_t> monoLow = render(mono, 1, 0), monoHigh = render(mono, 1, 127);
    EXPECT_EQ(monoLow, monoHigh) << "mono output: the whole output goes through the mono form";
    const std::vector<int16_t> monoDry = render(mono, 0, 127);
    EXPECT_NE(monoLow, monoDry);
}

TEST_F(EffectsInSongs, AReverbLengthensTheSoundAfterANote) {
    const uint32_t stereo = ENC_16BIT | ENC_SIGNED;
    const std::vector<int16_t> dry = render(stereo, 0, 127);
    const std::vector<int16_t> wet = render(stereo, 1, 127);
    const size_t dryEnd = lastAbove(dry, 30) / 2, wetEnd = lastAbove(wet, 30) / 2;
    EXPECT_GT(wetEnd, dryEnd + kRate / 10) << dryEnd << " " << wetEnd;
    const std::vector<int16_t> fixed = render(stereo, -127, 0);
    EXPECT_GT(lastAbove(fixed, 30) / 2, dryEnd + kRate / 10);
}

TEST_F(EffectsInSongs, NoReverbSoundsPastTheEndOfASong) {
    // The song ends while the note still sounds: it rings out, is cut, and
    // the reverb is emptied before the last second of silence.
    start(ENC_16BIT | ENC_SIGNED, -127);
    auto ti = tone();
    installMelodic(0, ti.get());
    event(0, ME_NOTEON, 0, 69, 120);
    ASSERT_EQ(play(kRate / 2), CMD_SONG_END);
    const std::vector<int16_t> &s = device().samples;
    const size_t frames = s.size() / 2;
    ASSERT_GT(frames, static_cast<size_t>(kRate));
    // The last second (less the 20-frame fade and one block) is silent.
    const size_t silentFrom = 2 * (frames - static_cast<size_t>(kRate) + 20 + static_cast<size_t>(blockFrames()));
    for (size_t i = silentFrom; i < s.size(); i++) ASSERT_EQ(s[i], 0) << "frame " << i / 2 << " of " << frames;
}

}  // namespace
