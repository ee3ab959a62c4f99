// The file-kind test, periods to notes, and the voice layer driven by recorded
// voice operations: what events each operation becomes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/event_list.h"
#include "log_capture.h"
#include "mod_fixture.h"
#include "modules/modules.h"
#include "modules/voice_layer.h"

namespace {

TEST(ModuleKind, NamesThatMarkAModule) {
    struct Case {
        const char *name;
        int kind;
    } cases[] = {
        {"song.mod", 701},    {"SONG.MOD", 701},   {"dir/x.Mod", 701}, {"x.mod.gz", 701}, {"x.MOD.GZ", 701},
        {"x.xm", 705},        {"x.XM", 705},       {"a.s3m", 705},     {"a.it", 705},     {"a.669", 705},
        {"a.amf", 705},       {"a.dsm", 705},      {"a.far", 705},     {"a.gdm", 705},    {"a.imf", 705},
        {"a.med", 705},       {"a.mtm", 705},      {"a.stm", 705},     {"a.stx", 705},    {"a.ult", 705},
        {"a.uni", 705},       {"a.it.gz", 705},    {".mod", 0},        {".xm", 0},        {".mod.gz", 0},
        {"x.mid", 0},         {"x.modx", 0},       {"xmod", 0},        {"x.gz", 0},       {"", 0},
        {"song.mod.zip", 0},
    };
    for (const Case &c : cases) EXPECT_EQ(module_kind(c.name), c.kind) << c.name;
}

TEST(PeriodToNote, TableEntriesNeighboursAndLimits) {
    LogCapture log;
    // The nearest table period picks the note, and the fraction counts 8192 to the semitone,
    // negative when the period lies below that note in pitch. For 415: (404 - 415) * 256 / (404 -
    // 381) = -122 after truncation, times 32 = -3904. Dividing before multiplying by 32 matters
    // for the exact result.
    struct Case {
        int period, note, fine;
    } cases[] = {
        {428, 60, 0},   {1712, 36, 0},   {415, 61, -3904},  // nearer to 404 (11 against 13); fraction over 404..381
        {13696, 0, 0},  {14, 119, 0},    {416, 60, ((428 - 416) * 256 / (428 - 404)) * 32},
        {1000, 45, ((1016 - 1000) * 256 / (1016 - 960)) * 32},
    };
    for (const Case &c : cases) {
        // A value no case expects, so an exact period has to write its 0 instead of leaving the
        // argument alone.
        int32_t fine = 12345;
        EXPECT_EQ(period_to_note(c.period, &fine), c.note) << c.period;
        EXPECT_EQ(fine, c.fine) << c.period;
    }
    // 13 and 13697 lie one step outside the accepted ends, 14 and 13696.
    for (int bad : {13, 0, -5, 13697, 50000}) {
        log.clear();
        int32_t fine = 0;
        EXPECT_EQ(period_to_note(bad, &fine), -1);
        EXPECT_EQ(log.count("BAD period " + std::to_string(bad) + "\n"), 1) << bad;
    }
}

// The voice layer after its set-up, with the set-up events left out.
class VoiceLayer : public ::testing::Test {
protected:
    void SetUp() override {
        currentSongInfo() = find_song_info("voice-layer.mod", 1);
        // A value that cannot pass for a real result: the 24 checked later must have been written
        // during the set-up. Collection has to start before voice_start_playing, whose events are
        // then counted so that sent() can skip them.
        currentSongInfo()->division = -1;
        start_collection();
        voice_start_playing();
        setupCount = modfix::collected().size();
    }
    void TearDown() override { free_collected_events(); }
    // Events collected after the set-up.
    std::vector<SeqEvent> sent() {
        // The list is cumulative, so after a second strike the indexes continue behind the events
        // of the first.
        std::vector<SeqEvent> all = modfix::collected();
        return std::vector<SeqEvent>(all.begin() + static_cast<long>(setupCount), all.end());
    }
    // A note start as the player does it: stop, volume, panning, period, start.
    void strike(int v, int period, int patch = 3, uint32_t offset = 0) {
        layer_stop(v);
        // 256 comes out as the 127 the set-up already sent, so a strike adds no expression event
        // to the expected lists.
        layer_set_volume(v, 256);
        layer_set_period(v, period);
        layer_start_sample(v, patch, offset);
    }
    size_t setupCount = 0;
};

TEST_F(VoiceLayer, SetUpGivesEveryChannelItsStartValues) {
    std::vector<SeqEvent> all = modfix::collected();
    ASSERT_EQ(all.size(), 32u * 8u);
    const int codes[8] = {ME_PAN, ME_SET_PATCH, ME_MAINVOLUME, ME_EXPRESSION, ME_RPN_LSB, ME_RPN_MSB, ME_DATA_ENTRY_MSB,
                          ME_DRUMPART};
    // -1 stands for the panning that depends on the voice: 0 for even voices, 127 for odd ones.
    const int values[8] = {-1, 1, 127, 127, 0, 0, 128, 0};
    for (int v = 0; v < 32; v++) {
        for (int k = 0; k < 8; k++) {
            const SeqEvent &e = all[v * 8 + k];
            EXPECT_EQ(e.stamp, 0);
            EXPECT_EQ(e.chan, v);
            EXPECT_EQ(e.code, codes[k]);
            EXPECT_EQ(e.data1, values[k] < 0 ? (v & 1 ? 127 : 0) : values[k]);
        }
    }
    // The set-up events carry stamp 0 and the song begins at tick 1, so the start values come
    // before the first note.
    EXPECT_EQ(moduleVoiceLayer().currentTick, 1);
    ASSERT_NE(currentSongInfo(), nullptr);
    EXPECT_EQ(currentSongInfo()->division, 24);
}

TEST_F(VoiceLayer, StartsAtTheStoredPeriod) {
    struct Case {
        // For 415 the bend is -3904 / 128 = -30, giving 8162, which travels as low seven bits 98
        // and high seven bits 63.
        int period, note, wheel;  // wheel -1: no pitch-wheel event
    } cases[] = {{428, 60, -1}, {1712, 36, -1}, {415, 61, 8192 - 3904 / 128}};
    for (const Case &c : cases) {
        // Each case needs untouched voices: on a voice already playing, the strike would add a
        // note off and leave out the unchanged patch.
        SetUp();
        strike(4, c.period);
        std::vector<SeqEvent> ev = sent();
        std::vector<SeqEvent> expected;
        // Setting the period on a stopped voice only stores it; the start then sends patch, bend
        // and note on in that order, so the note sounds at its pitch from the beginning.
        expected.push_back({1, ME_SET_PATCH, 4, 3, 0});
        if (c.wheel >= 0)
            expected.push_back({1, ME_PITCHWHEEL, 4, static_cast<uint8_t>(c.wheel & 0x7F),
                                static_cast<uint8_t>(c.wheel >> 7)});
        expected.push_back({1, ME_NOTEON, 4, static_cast<uint8_t>(c.note), 127});
        ASSERT_EQ(ev.size(), expected.size()) << c.period;
        for (size_t i = 0; i < ev.size(); i++) {
            EXPECT_EQ(ev[i].code, expected[i].code) << c.period << " #" << i;
            EXPECT_EQ(ev[i].data1, expected[i].data1) << c.period << " #" << i;
            EXPECT_EQ(ev[i].data2, expected[i].data2) << c.period << " #" << i;
            EXPECT_EQ(ev[i].chan, 4);
        }
        EXPECT_EQ(moduleVoiceLayer().voices[4].note, c.note);
        free_collected_events();
    }
}

TEST_F(VoiceLayer, ASlideBendsTheStruckNote) {
    strike(0, 428);
    voice_tick_done();
    // 404 is note 61 exactly, but the bend is measured from the struck note 60: 8192 + 64 = 8256.
    layer_set_period(0, 404);
    std::vector<SeqEvent> ev = sent();
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[2].code, ME_PITCHWHEEL);
    EXPECT_EQ(ev[2].stamp, 2);
    EXPECT_EQ(ev[2].data1 + 128 * ev[2].data2, 8256);  // one semitone at 64 units
    // The same period again sends nothing, and no new note on ever comes.
    layer_set_period(0, 404);
    EXPECT_EQ(sent().size(), 3u);
    EXPECT_EQ(moduleVoiceLayer().voices[0].note, 60);
    // A period outside the table changes nothing.
    LogCapture log;
    layer_set_period(0, 50000);
    EXPECT_EQ(sent().size(), 3u);
    EXPECT_EQ(log.count("BAD period 50000\n"), 1);
}

TEST_F(VoiceLayer, VolumeBecomesExpression) {
    layer_set_volume(2, 256);  // 128 limited to 127: already sent by the set-up
    EXPECT_TRUE(sent().empty());
    layer_set_volume(2, 100);
    layer_set_volume(2, 101);  // 50 again
    // Only the low 16 bits count, so this is 20 and halves to 10; taken whole it would hit the
    // limit of 127.
    layer_set_volume(2, 0x10000 | 20);  // taken as 16 bits
    std::vector<SeqEvent> ev = sent();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].code, ME_EXPRESSION);
    EXPECT_EQ(ev[0].data1, 50);
    EXPECT_EQ(ev[1].data1, 10);
}

TEST_F(VoiceLayer, PanningInPlayerUnits) {
    layer_set_panning(0, 255);
    layer_set_panning(0, 512);  // surround
    // The new value is compared before scaling. 127 equals the stored start value, so nothing is
    // sent, although it would scale to 63; 128 differs and does send 63.
    layer_set_panning(1, 127);  // an odd voice starts at 127: nothing, it stays hard right
    layer_set_panning(1, 128);
    std::vector<SeqEvent> ev = sent();
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[0].chan, 0);
    EXPECT_EQ(ev[0].data1, 127);
    EXPECT_EQ(ev[1].data1, 63);
    EXPECT_EQ(ev[2].chan, 1);
    EXPECT_EQ(ev[2].data1, 128 * 127 / 255);
}

TEST_F(VoiceLayer, StopOffsetsStrangePeriodsAndHighVoices) {
    strike(5, 415, 7, 0x12345);
    std::vector<SeqEvent> ev = sent();
    // Patch, offset, bend and note on. The offset event holds just the low 16 bits of 0x12345, low
    // byte first.
    ASSERT_EQ(ev.size(), 4u);
    EXPECT_EQ(ev[1].code, ME_PATCH_OFFS);
    EXPECT_EQ(ev[1].data1, 0x45);
    EXPECT_EQ(ev[1].data2, 0x23);
    EXPECT_FALSE(layer_is_stopped(5));
    // A new note stops the old one first (velocity 63); the patch is not sent again.
    strike(5, 214, 7);
    ev = sent();
    ASSERT_EQ(ev.size(), 7u);
    EXPECT_EQ(ev[4].code, ME_NOTEOFF);
    // The note off must name the note that was struck, 61 for period 415, so the stop has to come
    // before the new note is stored.
    EXPECT_EQ(ev[4].data1, 61);
    EXPECT_EQ(ev[4].data2, 63);
    EXPECT_EQ(ev[5].code, ME_PITCHWHEEL);  // back to the centre: 214 is note 72 exactly
    EXPECT_EQ(ev[5].data1 + 128 * ev[5].data2, 8192);
    EXPECT_EQ(ev[6].code, ME_NOTEON);
    EXPECT_EQ(ev[6].data1, 72);
    layer_stop(5);
    EXPECT_TRUE(layer_is_stopped(5));
    layer_stop(5);  // nothing more
    EXPECT_EQ(sent().size(), 8u);

    LogCapture log;
    // The start is refused before anything is sent, even the patch change from 1 to 3.
    strike(6, 0);
    EXPECT_EQ(log.count("Strange period 0"), 1);
    EXPECT_TRUE(layer_is_stopped(6));
    EXPECT_EQ(sent().size(), 8u);

    // Voices run from 0 to 31; calls for others are ignored and such voices report as stopped.
    for (int v : {32, 40, 255, -1}) {
        strike(v, 428);
        layer_set_panning(v, 0);
        EXPECT_TRUE(layer_is_stopped(v));
    }
    EXPECT_EQ(sent().size(), 8u);
}

TEST_F(VoiceLayer, TempoAndTheEnd) {
    voice_new_tempo(125, 6);
    voice_tick_done();
    voice_new_tempo(0, 6);  // no tempo from nothing
    voice_end_playing();
    std::vector<SeqEvent> ev = sent();
    // One tempo event and 32 note-off events, so the zero tempo added none.
    ASSERT_EQ(ev.size(), 33u);
    EXPECT_EQ(ev[0].code, ME_TEMPO);
    // Microseconds per beat, 60000000 / 125 = 480000, split into high byte 7 in data1, middle byte
    // 83 in data2 and low byte 0 in chan.
    const int tempo = ev[0].chan + 256 * ev[0].data2 + 65536 * ev[0].data1;
    EXPECT_EQ(tempo, 480000);
    for (int v = 0; v < 32; v++) {
        EXPECT_EQ(ev[1 + v].code, ME_ALL_NOTES_OFF);
        EXPECT_EQ(ev[1 + v].chan, v);
        // One finished tick moved the time from 1 to 2, and the end lies 100 ticks after that.
        EXPECT_EQ(ev[1 + v].stamp, 2 + 100);
    }
}

}  // namespace
