// Songs with GS, XG and universal system-exclusive messages, read by the SMF
// reader and played through the play driver: a GS drum part plays drums, a
// master volume lowers the level by its ratio, and a seek past the messages
// lands where playing through them does.
#include <cstdlib>
#include <cstring>

#include "commands_fixture.h"
#include "engine/engine_parts.h"
#include "input/read_song.h"
#include "input/song_info.h"
#include "state_snapshot.h"
#include "stream/url.h"
#include "support/smf_builder.h"

namespace {

using namespace commandstest;
using testsmf::Bytes;
using testsmf::Track;

constexpr int kDivision = 480;

// Samples of a tick at the default tempo: 44100 * 0.5 / 480.
int32_t samplesOf(int32_t ticks) { return static_cast<int32_t>(ticks * 45.9375); }

Bytes gs(uint32_t address, std::initializer_list<uint8_t> data) {
    Bytes b = {0x41, 0x10, 0x42, 0x12, static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
               static_cast<uint8_t>(address)};
    b.insert(b.end(), data);
    int sum = 0;
    for (size_t i = 4; i < b.size(); i++) sum += b[i];
    b.push_back(static_cast<uint8_t>((128 - sum % 128) & 0x7F));
    b.push_back(0xF7);
    return b;
}

const Bytes kGsReset = gs(0x40007F, {0x00});

class SysexSong : public CommandsTest {
protected:
    std::unique_ptr<enginetest::TestInstrument> melodic = tone(440.0);
    // The drum sounds at 880 Hz whatever its note; the melodic tone follows the note.
    std::unique_ptr<enginetest::TestInstrument> drum = fixedTone(880.0, 81);

    static std::unique_ptr<enginetest::TestInstrument> fixedTone(double hz, int note) {
        auto ti = tone(hz);
        ti->sample().fixedNote = static_cast<int8_t>(note);
        return ti;
    }

    void TearDown() override {
        engineParts().engineSong = EngineSong{};
        free_song_infos();
        CommandsTest::TearDown();
    }

    void freshEngine() {
        useDriver(false);
        installMelodic(0, melodic.get());
        for (int n : {36, 38, 42}) installDrum(n, drum.get());
    }

    // Reads the file as the play list does and hands the song's record to
    // the engine; the event array ends with ME_EOT.
    std::vector<SeqEvent> readSong(const Bytes &file) {
        char *copy = static_cast<char *>(malloc(file.size()));
        memcpy(copy, file.data(), file.size());
        UrlStream *s = streamMemOpen(copy, static_cast<long>(file.size()), 1);
        int32_t count = 0, length = 0;
        SeqEvent *events = read_song(s, &count, &length, "sysex.mid");
        streamClose(s);
        EXPECT_NE(events, nullptr);
        std::vector<SeqEvent> out(events, events + count);
        free(events);
        engineParts().engineSong = EngineSong{};
        engineParts().engineSong.present = true;
        engineParts().engineSong.drums = currentSongInfo()->drums;
        engineParts().engineSong.kindCode = currentSongInfo()->kindCode;
        return out;
    }

    // Plays a read song through the play driver; the rendered left channel.
    std::vector<int32_t> playRead(std::vector<SeqEvent> events, int32_t seekTo = -1) {
        const int32_t length = events.back().stamp;
        song = std::move(events);
        if (seekTo >= 0) command(0, CMD_SEEK_TO, seekTo);
        EXPECT_EQ(playSong(song.data(), length), CMD_SONG_END);
        return leftChannel(0, framesOut());
    }
};

TEST_F(SysexSong, AGsDrumPartPlaysDrumsOnChannel11) {
    for (bool drumPart : {false, true}) {
        freshEngine();
        Track t;
        t.sysex(0, kGsReset);
        if (drumPart) t.sysex(0, gs(0x401A15, {0x01}));  // part 11 (block 0xA) to rhythm
        t.on(0, 10, 36).off(kDivision * 2, 10, 36).end();
        const std::vector<int32_t> left = playRead(readSong(testsmf::smf(0, kDivision, {t})));
        const std::vector<int32_t> held(left.begin() + 2000, left.begin() + 30000);
        // Note 36 on the melodic tone sounds at 65.4 Hz.
        EXPECT_NEAR(enginetest::measuredFrequency(held, 1, 0, kRate), drumPart ? 880.0 : 65.41, 1.0)
            << (drumPart ? "with" : "without") << " the drum part";
        EXPECT_EQ(isDrumChannel(10), drumPart);
    }
}

TEST_F(SysexSong, MasterVolumeLowersTheLevelByItsRatio) {
    struct Case {
        const char *what;
        Bytes message;
        double ratio;
    } cases[] = {
        {"GS master volume 64", gs(0x400004, {64}), 33025.0 / 65535},
        {"universal master volume 0x2000", {0x7F, 0x7F, 0x04, 0x01, 0x00, 0x40, 0xF7}, 0x8003 / 65535.0},
        {"GS master volume 127", gs(0x400004, {127}), 1.0},
    };
    freshEngine();
    Track plain;
    plain.on(0, 0, 60).off(kDivision * 2, 0, 60).end();
    const std::vector<int32_t> full = playRead(readSong(testsmf::smf(0, kDivision, {plain})));
    const double fullLevel = enginetest::rms(full, 2000, 30000);
    ASSERT_GT(fullLevel, 1000.0);
    for (const Case &c : cases) {
        freshEngine();
        Track t;
        t.sysex(0, kGsReset).sysex(0, c.message).on(0, 0, 60).off(kDivision * 2, 0, 60).end();
        const std::vector<int32_t> left = playRead(readSong(testsmf::smf(0, kDivision, {t})));
        EXPECT_NEAR(enginetest::rms(left, 2000, 30000) / fullLevel, c.ratio, 0.01) << c.what;
    }
}

// A song that sets every kind of state by system-exclusive messages: resets
// of each kind, master volume, drum parts, tone numbers, part levels, pans
// (random ones too), key shifts, the NRPN sequences of vibrato, tuning and
// drum setup, XG part parameters and bulk data.
Bytes sysexBusySong() {
    Track t;
    t.sysex(0, kGsReset)
        .sysex(0, gs(0x400004, {100}))
        .sysex(0, gs(0x401A15, {0x01}))              // channel 10 plays drums
        .sysex(0, gs(0x401300, {8, 0}))              // channel 2: bank 8, SC-88 map, program 0
        .sysex(0, gs(0x401119, {90}))                // channel 0 part level
        .sysex(0, gs(0x40111C, {30}))                // channel 0 pan
        .sysex(0, gs(0x40121C, {0}))                 // channel 1 random pan
        .sysex(0, gs(0x401316, {0x42}))              // channel 2 key shift
        .sysex(0, gs(0x401330, {80}))                // channel 2 vibrato rate
        .sysex(0, gs(0x401331, {90}))                // and depth
        .sysex(0, gs(0x40132A, {0x50, 0x00}))        // fine tune
        .sysex(0, gs(0x401121, {40}))                // chorus send
        .sysex(0, gs(0x401122, {60}))                // reverb send
        .sysex(0, gs(0x41042A, {20}))                // drum setup: pan of note 42 on channel 9
        .sysex(0, gs(0x41022A, {100}))               // level of note 42
        .sysex(0, gs(0x400150, {4}))                 // delay macro 4
        .on(0, 0, 60)
        .off(kDivision / 2, 0, 60)
        .on(0, 9, 42)
        .off(kDivision / 4, 9, 42)
        .sysex(kDivision, gs(0x401015, {0x00}))      // channel 9 back to a normal part
        .sysex(0, {0x7F, 0x7F, 0x04, 0x01, 0x00, 0x30, 0xF7})
        .sysex(kDivision, {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7})  // XG system on
        .sysex(0, {0x43, 0x10, 0x4C, 0x08, 0x03, 0x0E, 0x00, 0xF7})           // part 3 random pan
        .sysex(0, {0x43, 0x10, 0x4C, 0x08, 0x03, 0x08, 0x44, 0xF7})           // part 3 note shift
        .sysex(0, {0x43, 0x10, 0x4C, 0x08, 0x04, 0x01, 0x7F, 0xF7})           // part 4 drum kit
        .sysex(0, {0x43, 0x10, 0x4C, 0x08, 0x04, 0x03, 0x00, 0xF7})
        .sysex(0, {0x43, 0x00, 0x4C, 0x00, 0x29, 0x08, 0x05, 0x00, 0x00, 0, 0, 0, 0x00, 0xF7})
        .sysex(kDivision, {0x7E, 0x7F, 0x09, 0x01, 0xF7})                     // GM on: XG stays
        .sysex(0, {0x43, 0x10, 0x4C, 0x08, 0x00, 0x0B, 0x50, 0xF7})
        .on(kDivision, 0, 64)
        .on(0, 4, 42)
        .on(0, 1, 67)
        .off(kDivision, 0, 64)
        .off(0, 4, 42)
        .off(0, 1, 67)
        .end(kDivision);
    return testsmf::smf(0, kDivision, {t});
}

TEST_F(SysexSong, ASeekPastTheMessagesLandsWherePlayingThroughThemDoes) {
    freshEngine();
    const std::vector<SeqEvent> events = readSong(sysexBusySong());
    auto count = [&](int code) { return std::count_if(events.begin(), events.end(), [&](const SeqEvent &e) { return e.code == code; }); };
    // The messages became their events.
    EXPECT_EQ(count(ME_RESET), 3);
    EXPECT_EQ(count(ME_DRUMPART), 2);
    EXPECT_EQ(count(ME_MASTER_VOLUME), 2);
    EXPECT_EQ(count(ME_RANDOM_PAN), 2);
    EXPECT_EQ(count(ME_KEYSHIFT), 2);
    EXPECT_EQ(count(ME_NRPN_MSB), 5);
    EXPECT_EQ(count(ME_PROGRAM), 3);
    // Between the GS and the XG part, between the XG and the GM reset, and
    // just before the last notes.
    for (int32_t ticks : {600, 1100, 1500, 1900}) {
        const int32_t until = samplesOf(ticks);
        freshEngine();
        readSong(sysexBusySong());
        engineParts().playDriver.eventArray = events.data();
        engineParts().playDriver.songLength = events.back().stamp;
        seekToSample(0);
        for (const SeqEvent &e : events) {
            if (e.stamp >= until || e.code == ME_EOT) break;
            playOne(e);
        }
        const enginetest::Snapshot played = enginetest::takeSnapshot();

        freshEngine();
        readSong(sysexBusySong());
        engineParts().playDriver.eventArray = events.data();
        engineParts().playDriver.songLength = events.back().stamp;
        seekToSample(until);
        const std::vector<std::string> diff = enginetest::differences(played, enginetest::takeSnapshot());
        EXPECT_TRUE(diff.empty()) << "at tick " << ticks << ", played vs sought:" << enginetest::joined(diff);
    }
}

TEST_F(SysexSong, WhatSoundsAfterASeekPastTheMessagesIsWhatPlainPlaybackPlays) {
    freshEngine();
    const std::vector<SeqEvent> events = readSong(sysexBusySong());
    const int32_t until = 20 * blockFrames();  // whole blocks, after the notes of the GS part
    ASSERT_GT(until, samplesOf(1500));
    ASSERT_LT(until, samplesOf(1920));
    const std::vector<int32_t> plain = playRead(events);

    freshEngine();
    readSong(sysexBusySong());
    const std::vector<int32_t> sought = playRead(events, until);
    ASSERT_GT(plain.size(), static_cast<size_t>(until));
    const std::vector<int32_t> tail(plain.begin() + until, plain.end());
    EXPECT_GT(enginetest::rms(tail, 0, tail.size()), 100.0);
    EXPECT_EQ(sought.size(), tail.size());
    const auto mismatch = std::mismatch(sought.begin(), sought.end(), tail.begin(), tail.end());
    EXPECT_TRUE(mismatch.first == sought.end())
        << "the audio differs from frame " << until + (mismatch.first - sought.begin());
}

}  // namespace
