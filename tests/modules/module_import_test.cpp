// Module import end to end on modules built in the test: the tick loop and
// its ending, the special patches made from the samples (long ones shortened,
// beyond slot 255 skipped), and hostile input (every prefix, flipped bytes).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/tables.h"
#include "core/settings.h"
#include "input/event_list.h"
#include "input/read_song.h"
#include "instruments/default_instrument.h"
#include "log_capture.h"
#include "mod_fixture.h"
#include "modules/mikmod_bridge.h"
#include "modules/module_samples.h"
#include "modules/module_state.h"
#include "modules/modules.h"
#include "instruments/patch_loader.h"
#include "output/output.h"

namespace {

using modfix::collected;

std::string readFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

class ModuleImport : public ::testing::Test {
protected:
    void SetUp() override { freeSpecialPatches(-1); }
    void TearDown() override {
        free_collected_events();
        freeSpecialPatches(-1);
    }
    // Imports `bytes` as "name" into the collector: import_module's result.
    int import(const std::string &bytes, const char *name = "test.mod") {
        currentSongInfo() = find_song_info(name, 1);
        start_collection();
        UrlStream *s = modfix::memoryStream(bytes);
        int rc = import_module(s, module_kind(name));
        streamClose(s);
        return rc;
    }
};

TEST_F(ModuleImport, TicksFollowTheRowsAndTheSongEnds102TicksAfterItsLastTick) {
    ASSERT_EQ(import(modfix::smallModule()), 0);
    EXPECT_EQ(currentSongInfo()->kindCode, 701);
    std::vector<SeqEvent> ev = collected();
    ASSERT_FALSE(ev.empty());

    // One pattern of 64 rows at speed 6: player ticks at 2 .. 385, the tick
    // reporting the end (386) makes nothing, all notes off at 385 + 102.
    const int32_t lastPlayerTick = 2 + 64 * 6 - 1;
    int32_t lastOther = 0;
    int notesOff = 0;
    for (const SeqEvent &e : ev) {
        if (e.code == ME_ALL_NOTES_OFF) {
            EXPECT_EQ(e.stamp, lastPlayerTick + 102);
            notesOff++;
        } else {
            lastOther = std::max(lastOther, e.stamp);
        }
    }
    EXPECT_EQ(notesOff, 32);
    EXPECT_LE(lastOther, lastPlayerTick);
    EXPECT_EQ(ev.back().code, ME_ALL_NOTES_OFF);

    // The tempo at tick 1; the notes at the ticks of their rows, on their channels.
    bool tempo = false;
    std::vector<std::pair<int32_t, int>> ons;
    for (const SeqEvent &e : ev) {
        if (e.code == ME_TEMPO && e.stamp == 1) tempo = e.chan + 256 * e.data2 + 65536 * e.data1 == 480000;
        if (e.code == ME_NOTEON) ons.push_back({e.stamp, e.chan * 1000 + e.data1});
    }
    EXPECT_TRUE(tempo);
    // MOD channels 0..3 are voices 0..3. The player reports rates: ProTracker's
    // C-2 (period 428) plays a sample at its own rate, which is note 36 here;
    // 856 is an octave lower, 404 a semitone higher, 214 an octave higher.
    const std::vector<std::pair<int32_t, int>> expected = {{2, 36}, {2 + 16 * 6, 1024}, {2 + 32 * 6, 37}, {2 + 48 * 6, 2048}};
    EXPECT_EQ(ons, expected);
    // The portamento up at row 48 bends the note by pitch-wheel events only.
    int wheels = 0;
    for (const SeqEvent &e : ev)
        if (e.code == ME_PITCHWHEEL && e.chan == 2 && e.stamp > 2 + 48 * 6) wheels++;
    EXPECT_GE(wheels, 4);
}

// A song that would go on and on stops at the tick cap, and a full event
// collector stops it too, in both cases with room for the closing notes-off.
TEST_F(ModuleImport, StopsAtTheTickCapOrAFullCollector) {
    LogCapture log;
    moduleState().tickCap = 100;
    ASSERT_EQ(import(modfix::smallModule()), 0);
    moduleState().tickCap = kMaxModuleTicks;
    EXPECT_EQ(log.count("Module stopped after 100 ticks: the song does not end"), 1);
    std::vector<SeqEvent> ev = collected();
    EXPECT_EQ(ev.back().code, ME_ALL_NOTES_OFF);
    EXPECT_EQ(ev.back().stamp, 2 + 100 + 1 + 100);

    log.clear();
    currentSongInfo() = find_song_info("full.mod", 1);
    start_collection();
    const SeqEvent filler = {0, ME_NOTE_STEP, 0, 0, 0};
    while (eventCollector().count < MAX_COLLECTED_EVENTS - kModuleEventReserve - 200) collect_event(filler);
    UrlStream *s = modfix::memoryStream(modfix::smallModule());
    EXPECT_EQ(import_module(s, 701), 0);
    streamClose(s);
    EXPECT_EQ(log.countContaining("ticks: too many events"), 1) << log.all();
    EXPECT_FALSE(eventCollector().overflowed);
    int notesOff = 0;
    for (EventNode *n = eventCollector().head; n; n = n->next) notesOff += n->event.code == ME_ALL_NOTES_OFF;
    EXPECT_EQ(notesOff, 32);
}

TEST_F(ModuleImport, SamplesBecomeSpecialPatches) {
    ASSERT_EQ(import(modfix::smallModule()), 0);
    ASSERT_NE(specialPatches()[1], nullptr);
    ASSERT_NE(specialPatches()[2], nullptr);
    EXPECT_EQ(specialPatches()[3], nullptr);
    const SpecialPatch *lead = specialPatches()[1];
    EXPECT_EQ(lead->kind, INSTR_MOD);
    EXPECT_EQ(lead->sampleCount, 1);
    EXPECT_STREQ(lead->name, "square lead");
    const Sample &s = lead->samples[0];
    EXPECT_EQ(s.dataEnd, 2000 << 12);
    EXPECT_EQ(s.recordedRate, 8287);
    EXPECT_EQ(s.freqRoot, 65406);
    EXPECT_EQ(s.pan, 64);
    EXPECT_EQ(s.modeFlags & (SMODE_LOOP | SMODE_ENVELOPE | SMODE_UNSIGNED), SMODE_ENVELOPE);
    EXPECT_EQ(s.ownsPcm, 1);
    EXPECT_EQ(s.pcm[0], 100 << 8);
    EXPECT_EQ(s.pcm[2000], s.pcm[1999]);  // the guard frames the resampler reads
    EXPECT_EQ(s.pcm[2001], s.pcm[1999]);
    EXPECT_EQ(s.envLevel[0], 255 << 22);
    EXPECT_EQ(s.envLevel[3], 0);
    EXPECT_EQ(s.envRate[0], envelope_rate(255, 0.0));
    EXPECT_EQ(s.envRate[3], envelope_rate(255, 80.0));
    const Sample &pad = specialPatches()[2]->samples[0];
    EXPECT_TRUE(pad.modeFlags & SMODE_LOOP);
    EXPECT_EQ(pad.loopBegin, 200 << 12);
    EXPECT_EQ(pad.loopEnd, 800 << 12);
}

TEST(ModuleSamples, EnvelopeRate) {
    // (255 << 22) per 6 ms at least, at the loaders' rate and control ratio.
    const double l = 255.0 * (1 << 22);
    EXPECT_EQ(envelope_rate(255, 0.0), envelope_rate(255, 6.0));
    EXPECT_EQ(envelope_rate(0, 80.0), envelope_rate(255, 80.0));
    EXPECT_NEAR(envelope_rate(255, 80.0), 1000.0 * (l / loaderOutputRate()) * loaderControlRatio() / 80.0, 1.0);
    playerSettings().fastDecay = true;
    EXPECT_NEAR(envelope_rate(255, 80.0), 2000.0 * (l / loaderOutputRate()) * loaderControlRatio() / 80.0, 2.0);
    playerSettings().fastDecay = false;
}

ModuleSampleData sampleData(int32_t frames, int32_t loopStart, int32_t loopEnd, bool loops) {
    ModuleSampleData d{};
    d.pcm = static_cast<int16_t *>(calloc(static_cast<size_t>(frames) + 2, sizeof(int16_t)));
    for (int32_t i = 0; i < frames; i++) d.pcm[i] = static_cast<int16_t>(10000.0 * std::sin(i * 0.01));
    d.pcm[frames] = d.pcm[frames + 1] = d.pcm[frames - 1];
    d.length = frames;
    d.loopStart = loopStart;
    d.loopEnd = loopEnd;
    d.loops = loops;
    d.sourceSigned = true;
    return d;
}

TEST(ModuleSamples, A600000FrameSampleIsShortened) {
    LogCapture log;
    ModuleSampleData d = sampleData(600000, 100000, 500000, true);
    ASSERT_EQ(import_module_samples(&d, 1), 1);
    EXPECT_EQ(d.pcm, nullptr);  // taken by the patch
    const Sample &s = specialPatches()[1]->samples[0];
    EXPECT_EQ(s.dataEnd, 524266 << 12);
    EXPECT_EQ(s.recordedRate, 7241);
    const float k = 7241.0f / 8287.0f;
    EXPECT_EQ(s.loopBegin, static_cast<int32_t>(4096.0 * 100000 * k));
    EXPECT_EQ(s.loopEnd, static_cast<int32_t>(4096.0 * 500000 * k));
    EXPECT_EQ(log.count("Sample too large (600000): resampling down to 524266 samples"), 1);
    // The shortened wave follows the old one at the new rate: frame i is old frame i * 8287 / 7241.
    for (int i : {1000, 200000, 524000}) {
        const double x = i * (8287.0 / 7241.0);
        EXPECT_NEAR(s.pcm[i], 10000.0 * std::sin(x * 0.01), 60.0) << i;
    }
    EXPECT_EQ(s.pcm[524266], s.pcm[524265]);
    freeSpecialPatches(-1);
}

TEST(ModuleSamples, GeometryFlagsAndSlotsBeyond255) {
    LogCapture log;
    std::vector<ModuleSampleData> many(300);
    for (int i = 0; i < 300; i++) many[i] = sampleData(100, 10, 90, i % 2 == 0);
    many[4].loopStart = 95;  // a loop past the data end: cut at the end
    many[4].loopEnd = 300;
    many[6].loopStart = many[6].loopEnd = 50;  // an empty loop: not looped
    many[8].bidirectional = true;
    many[9].sourceSigned = false;
    many[9].sourceWide = true;
    free(many[3].pcm);
    many[3].pcm = nullptr;  // no data: number kept, slot empty
    EXPECT_EQ(import_module_samples(many.data(), 300), 255);
    EXPECT_EQ(specialPatches()[4], nullptr);
    ASSERT_NE(specialPatches()[5], nullptr);
    EXPECT_EQ(specialPatches()[5]->samples[0].loopEnd, 100 << 12);
    EXPECT_TRUE(specialPatches()[5]->samples[0].modeFlags & SMODE_LOOP);
    EXPECT_FALSE(specialPatches()[7]->samples[0].modeFlags & SMODE_LOOP);
    EXPECT_EQ(specialPatches()[9]->samples[0].modeFlags & (SMODE_BIDIR | SMODE_LOOP), SMODE_BIDIR | SMODE_LOOP);
    EXPECT_EQ(specialPatches()[10]->samples[0].modeFlags & (SMODE_UNSIGNED | SMODE_WIDE), SMODE_UNSIGNED | SMODE_WIDE);
    EXPECT_EQ(log.count("45 module samples beyond number 255 skipped: only 255 can be played"), 1);
    for (int i = 255; i < 300; i++) {
        EXPECT_NE(many[i].pcm, nullptr);  // not taken: the module frees it
        free(many[i].pcm);
    }
    freeSpecialPatches(-1);
}

TEST_F(ModuleImport, ReadSongPlaysAModuleAndFallsBackForOtherFiles) {
    const std::string mod = modfix::smallModule();
    UrlStream *s = modfix::memoryStream(mod);
    int32_t count = 0, length = 0;
    SeqEvent *events = read_song(s, &count, &length, "dir/song.MOD");
    streamClose(s);
    ASSERT_NE(events, nullptr);
    SongInfo *info = find_song_info("dir/song.MOD", 0);
    EXPECT_EQ(info->kindCode, 701);
    EXPECT_EQ(info->format, 0);
    EXPECT_EQ(info->division, 24);
    EXPECT_EQ(info->drums.drumChannels, 0u);
    EXPECT_EQ(events[count - 1].code, ME_EOT);
    // Up to tick 487 at 125 bpm (20 ms a tick), less the silent lead-in before
    // the first note at tick 2.
    const int32_t rate = play_mode() && play_mode()->rate > 0 ? play_mode()->rate : 44100;
    EXPECT_NEAR(length, (487 - 2) * 0.02 * rate, 2);
    free(events);

    // Not a module at all: the library refuses it and the file is told by its bytes.
    LogCapture log;
    s = modfix::memoryStream(std::string(3000, 'x'));
    EXPECT_EQ(read_song(s, &count, &length, "noise.xm"), nullptr);
    streamClose(s);
    EXPECT_EQ(log.count("noise.xm: Not a MIDI file!"), 1) << log.all();
}

// Every prefix of a module, and copies with bytes flipped, load or fail with
// a message; the sanitizer build runs this.
TEST_F(ModuleImport, HostileInput) {
    const std::string mod = modfix::smallModule();
    LogCapture log;
    int loaded = 0;
    for (size_t n = 0; n <= mod.size(); n += (n < 1084 ? 1 : 7)) {
        if (import(mod.substr(0, n)) == 0) loaded++;
        free_collected_events();
        freeSpecialPatches(-1);
    }
    EXPECT_GT(loaded, 0);  // a module whose last sample is cut short still plays
    std::mt19937 rng(19);
    for (int round = 0; round < 400; round++) {
        std::string bad = mod;
        for (int k = 0; k < 1 + round % 8; k++) bad[rng() % bad.size()] ^= static_cast<char>(1 + rng() % 255);
        import(bad, round % 2 ? "bad.mod" : "bad.xm");
        free_collected_events();
        freeSpecialPatches(-1);
    }
}

// Modules whose counts and indexes the library's player would read out of
// bounds with (the sanitizer build stopped in the player on both): a
// position jump past the end of the order list, met by a pattern break on
// the same row, ends the song there; an XM whose pattern data names an
// instrument without envelope points while the last one had an envelope on
// plays with that envelope neutral.
TEST_F(ModuleImport, ModulesThePlayerWouldReadOutOfBoundsWithArePlayedSafely) {
    const std::string jump = readFile(std::string(KESTRUNE_SOURCE_DIR) + "/tests/data/repro/pattern-break.mod");
    ASSERT_FALSE(jump.empty());
    EXPECT_EQ(import(jump, "pattern-break.mod"), 0);
    free_collected_events();
    freeSpecialPatches(-1);

    std::string xm = readFile(std::string(KESTRUNE_DATA_DIR) + "/modules/zb-tnt.xm");
    ASSERT_GT(xm.size(), 714u);
    ASSERT_EQ(static_cast<unsigned char>(xm[714]), 0x41);
    xm[714] = static_cast<char>(0xFF);
    EXPECT_EQ(import(xm, "zb-tnt.xm"), 0);
    EXPECT_FALSE(collected().empty());
}


// A MultiTracker module: one 8-bit sample (finetune `finetune`), a note on
// the first row of one track, one pattern played once over `channels`
// channels (a pattern record names the tracks of 32).
std::string mtmModule(int finetune, int channels = 4) {
    std::string out = "MTM";
    auto put8 = [&](int v) { out.push_back(static_cast<char>(v & 0xFF)); };
    auto put16 = [&](int v) {
        put8(v);
        put8(v >> 8);
    };
    auto put32 = [&](int v) {
        put16(v);
        put16(v >> 16);
    };
    const std::vector<int8_t> wave = modfix::square(2000, 20);
    put8(0x10);
    out += std::string(20, '\0');
    put16(1);  // tracks
    put8(0);   // last pattern
    put8(0);   // last order
    put16(0);  // comment bytes
    put8(1);   // samples
    put8(0);
    put8(64);
    put8(channels);
    out += std::string(32, '\x08');
    out += std::string(22, '\0');
    put32(static_cast<int>(wave.size()));
    put32(0);
    put32(0);
    put8(finetune);
    put8(64);
    put8(0);
    out += std::string(128, '\0');  // order list
    put8(25 << 2);                  // note 25 of sample 1
    put8(1 << 4);
    put8(0);
    out += std::string(63 * 3, '\0');
    put16(1);
    out += std::string(31 * 2, '\0');
    for (int8_t v : wave) put8(v + 128);
    return out;
}

// An ASYLUM module: one sample, one 8-channel pattern played once, with a note
// of pitch `pitch` and the effect `effect` on its first row.
std::string asylumModule(int pitch, int effect = 0, int param = 0) {
    std::string out = "ASYLUM Music Format V1.0";
    out.resize(0x23, '\0');
    auto put8 = [&](int v) { out.push_back(static_cast<char>(v & 0xFF)); };
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; i++) put8(static_cast<int>(v >> (8 * i)));
    };
    const std::vector<int8_t> wave = modfix::square(2000, 20);
    put8(1);  // patterns
    put8(1);  // orders
    put8(0);
    out += std::string(256, '\0');
    for (int i = 0; i < 64; i++) {
        out += std::string(22, '\0');
        put8(0);   // finetune
        put8(64);  // volume
        put8(0);
        put32(i == 0 ? static_cast<uint32_t>(wave.size()) : 0);
        put32(0);
        put32(0);
    }
    EXPECT_EQ(out.size(), 0xA66u);
    put8(pitch);
    put8(1);  // sample 1
    put8(effect);
    put8(param);
    out += std::string(2048 - 4, '\0');
    out.append(reinterpret_cast<const char *>(wave.data()), wave.size());
    return out;
}

// `module` packed whole in an MMCMP file of one stored (not compressed)
// block, which the library unpacks before its loaders read it.
std::string mmcmpPacked(const std::string &module) {
    std::string out = "ziRCONia";
    auto put16 = [&](uint32_t v) {
        out.push_back(static_cast<char>(v & 0xFF));
        out.push_back(static_cast<char>(v >> 8 & 0xFF));
    };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    const uint32_t size = static_cast<uint32_t>(module.size());
    put16(14);  // header size
    put16(0x1310);
    put16(1);  // blocks
    put32(size);
    put32(24);  // block table
    out += std::string(2, '\0');
    put32(28);  // the one block
    put32(size);  // unpacked
    put32(size);  // packed
    put32(0);
    put16(1);  // sub-blocks
    put16(0);  // flags: stored
    put16(0);
    put16(0);
    put32(0);  // the sub-block: where it goes, how long
    put32(size);
    return out + module;
}

// Bytes the library's loaders index their own tables with, as the file gives
// them: a MultiTracker finetune (a table of 16) and channel count (a pattern
// records 32), an ASYLUM pitch (a table of 96; bytes past the end of the file
// read as 255), also in a module the library unpacks first. The sanitizer
// build against a sanitized library stopped in the loaders on these; the
// modules are refused with a message now, and the same modules with sound
// bytes still play.
TEST_F(ModuleImport, BytesTheLoadersWouldIndexTheirTablesOutOfBoundsWithRefuseTheModule) {
    const std::string asylum = asylumModule(37);
    const struct {
        std::string bytes;
        const char *name;
        const char *problem;
    } cases[] = {
        {mtmModule(16), "finetune.mtm", "a sample's finetune is not one of the format's 16"},
        {mtmModule(0xFF), "finetune.mtm", "a sample's finetune is not one of the format's 16"},
        {mtmModule(0, 33), "wide.mtm", "it counts more channels than a pattern of the format holds"},
        {asylumModule(96), "pitch.amf", "a pattern holds a note beyond the format's note table"},
        {asylumModule(0xFF), "pitch.amf", "a pattern holds a note beyond the format's note table"},
        {asylum.substr(0, 0xA66 + 1000), "cut.amf", "its patterns are cut short"},
        {mmcmpPacked(mtmModule(16)), "packed.mtm", "a sample's finetune is not one of the format's 16"},
        {mmcmpPacked(asylumModule(96)), "packed.amf", "a pattern holds a note beyond the format's note table"},
    };
    for (const auto &c : cases) {
        LogCapture log;
        EXPECT_EQ(import(c.bytes, c.name), 2) << c.problem;
        EXPECT_EQ(log.count(std::string(c.name) + ": the module cannot be played: " + c.problem), 1) << log.all();
        EXPECT_TRUE(collected().empty());
        free_collected_events();
        freeSpecialPatches(-1);
    }

    const std::pair<std::string, const char *> sound[] = {
        {mtmModule(15), "sound.mtm"},  {mtmModule(0, 32), "sound.mtm"},
        {asylumModule(95), "sound.amf"}, {asylum, "sound.amf"},
        {mmcmpPacked(mtmModule(0)), "packed.mtm"}, {mmcmpPacked(asylum), "packed.amf"}};
    for (const auto &[bytes, name] : sound) {
        LogCapture log;
        ASSERT_EQ(import(bytes, name), 0) << log.all();
        int notes = 0;
        for (const SeqEvent &e : collected()) notes += e.code == ME_NOTEON;
        EXPECT_EQ(notes, 1) << name;
        free_collected_events();
        freeSpecialPatches(-1);
    }
}

// The ASYLUM loader passes a note's effect number on as it is, and numbers
// past the format's sixteen make other trackers' commands: 54 is a MED tempo,
// by which the player divides at every tick. A tempo of 0 (the process died of
// a floating-point exception) plays at the player's lowest tempo from its row
// on. Effect 56 takes no operand, so the player reads its operand, 57, as a
// MED tempo whose operand lies past the end of the row and reads as 0: that
// module is refused.
TEST_F(ModuleImport, ATempoOfZeroPlaysAtTheLowestTempoOrRefusesTheModule) {
    ASSERT_EQ(import(asylumModule(37, 54, 0), "tempo.amf"), 0);
    int32_t tempo = 0, lastTick = 0;
    for (const SeqEvent &e : collected()) {
        if (e.code == ME_TEMPO) tempo = e.chan + 256 * e.data2 + 65536 * e.data1;
        lastTick = std::max(lastTick, e.stamp);
    }
    EXPECT_EQ(tempo, 60000000 / 32);
    // The song keeps its ticks: 64 rows of 6, and the ending.
    EXPECT_EQ(lastTick, 2 + 64 * 6 - 1 + 102);
    free_collected_events();
    freeSpecialPatches(-1);

    LogCapture log;
    EXPECT_EQ(import(asylumModule(37, 56, 57), "tempo.amf"), 2);
    EXPECT_EQ(log.count("tempo.amf: the module cannot be played: a pattern sets a tempo of 0"), 1) << log.all();
}

}  // namespace
