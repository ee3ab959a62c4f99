// The instrument-usage listing: events in, the listing texts out, with the
// time format, the counts, the bank and drum-part tracking, the reset between
// songs and whether the configuration can play each entry.
#include "output/list_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/test_dir.h"
#include "engine/channel.h"
#include "engine/engine_parts.h"
#include "engine/engine_state.h"
#include "host/config.h"
#include "core/control.h"
#include "input/song_info.h"
#include "instruments/banks.h"
#include "instruments/default_instrument.h"
#include "instruments/loading.h"
#include "instruments/patch_cache.h"
#include "support/patch_builder.h"
#include "fresh_output_part.h"
#include "log_capture.h"

namespace {

// The tests hand sequencer events straight to the driver's control function through event(), then
// listing() ends the song and returns the text lines the driver logged. SetUp loads a
// configuration holding bank 0 programs 0 and 20 and drum set 0 note 36, so the expected
// availability of each entry follows from those three slots. The driver, play_mode, engineSong and
// the loaded banks are global, so TearDown clears or restores them for the next test.
constexpr int32_t kRate = 32000;

class ListDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        play_mode() = &listOutputDriver();
        listOutputDriver().rate = kRate;
        savedSong_ = engineParts().engineSong;
        engineParts().engineSong = EngineSong{};
        engineParts().engineSong.present = true;
        engineParts().engineSong.drums.drumChannels = 1u << 9;
        // One small patch serves every slot the configuration names.
        patchtest::PatchLayout layout;
        patchtest::Wave w;
        w.data = patchtest::wide(std::vector<int16_t>(64, 1000));
        layout.waves.push_back(w);
        std::vector<uint8_t> bytes = patchtest::build(layout);
        const std::string pat = dir_.write("one.pat", std::string(bytes.begin(), bytes.end()));
        const std::string cfg = "bank 0\n0 " + pat + "\n20 " + pat + "\ndrumset 0\n36 " + pat + "\n";
        ASSERT_EQ(readConfigFile(cfg.c_str(), 1), 0);
        ASSERT_EQ(listOutputDriver().openDriver(), 0);
    }
    void TearDown() override {
        listOutputDriver().closeDriver();
        releaseAllInstruments(0);
        patchCacheFlush(nullptr);
        freeToneBankConfig();
        engineParts().engineSong = savedSong_;
    }
    static int32_t event(int32_t stamp, int code, int chan, int d1 = 0, int d2 = 0) {
        SeqEvent e{stamp, static_cast<uint8_t>(code), static_cast<uint8_t>(chan), static_cast<uint8_t>(d1),
                   static_cast<uint8_t>(d2)};
        return listOutputDriver().control(PM_REQ_MIDI, &e);
    }
    std::vector<std::string> listing() {
        log_.clear();
        listOutputDriver().control(PM_REQ_PLAY_END, nullptr);
        return log_.texts(MSG_TEXT);
    }

    FreshOutputPart part_;  // the driver's record and usage tables
    ScratchDir dir_;
    LogCapture log_;
    EngineSong savedSong_;
};

TEST_F(ListDriverTest, ListsWhatASongStrikesWithFirstUseCountsAndAvailability) {
    ASSERT_EQ(listOutputDriver().control(PM_REQ_PLAY_START, nullptr), 0);
    event(0, ME_PROGRAM, 0, 0);
    event(0, ME_NOTEON, 0, 60, 100);
    event(3 * kRate, ME_NOTEON, 0, 62, 0);  // velocity 0 is a note-off: not counted
    event(4 * kRate, ME_NOTEON, 0, 64, 90);
    // A bank select makes the next program change choose bank 8, which the
    // configuration does not have: bank 0's program 20 stands in.
    event(0, ME_TONE_BANK_MSB, 1, 8);
    event(0, ME_PROGRAM, 1, 20);
    event(90 * kRate, ME_NOTEON, 1, 60, 100);
    event(0, ME_PROGRAM, 2, 33);
    event(kRate / 2, ME_NOTEON, 2, 60, 100);
    event(kRate * 616 / 10, ME_NOTEON, 9, 36, 100);  // 61.6 s: shown as 1:02
    // A drum part turns channel 3 into a drum channel of drum set 0.
    event(0, ME_DRUMPART, 3, 1);
    event(kRate, ME_NOTEON, 3, 38, 100);
    EXPECT_EQ(event(100 * kRate, ME_EOT, 0), CMD_SONG_END);

    const std::vector<std::string> expected = {
        "==== - ====",
        "Tonebank 0 0 (start at 0:00, 2 times note on) - loaded",
        "Tonebank 0 33 (start at 0:01, 1 times note on) - missing",
        "Tonebank 8 20 (start at 1:30, 1 times note on) - falls back to bank 0",
        "Drumset 0 36 (start at 1:02, 1 times note on) - loaded",
        "Drumset 0 38 (start at 0:01, 1 times note on) - missing",
        "---- 2 of 5 instruments missing",
    };
    EXPECT_EQ(listing(), expected);
}

TEST_F(ListDriverTest, EachSongListsOnlyItsOwnInstruments) {
    listOutputDriver().control(PM_REQ_PLAY_START, nullptr);
    event(0, ME_PROGRAM, 0, 20);
    event(0, ME_NOTEON, 0, 60, 100);
    ASSERT_EQ(listing().size(), 3u);

    listOutputDriver().control(PM_REQ_PLAY_START, nullptr);
    event(0, ME_NOTEON, 9, 36, 100);
    const std::vector<std::string> expected = {
        "==== - ====",
        "Drumset 0 36 (start at 0:00, 1 times note on) - loaded",
        "---- all 1 instruments can be played",
    };
    EXPECT_EQ(listing(), expected);
}

TEST_F(ListDriverTest, AnswersOnlyItsControlRequests) {
    EXPECT_EQ(listOutputDriver().control(PM_REQ_DISCARD, nullptr), 0);
    EXPECT_EQ(listOutputDriver().control(PM_REQ_FLUSH, nullptr), -1);
    EXPECT_EQ(listOutputDriver().control(-1, nullptr), -1);
    EXPECT_EQ(listOutputDriver().writeSamples, nullptr);
}

}  // namespace
