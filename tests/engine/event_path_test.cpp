// Live play and the seek replay change state through the same path: a song
// full of controllers, programs, registered and non-registered parameters,
// bends, drum parts, key shifts, master volume, tempo and resets of every
// kind, played up to a time, leaves every channel and the engine exactly as
// a seek to that time does, and what sounds after a seek is what plain
// playback plays from there.
#include "commands_fixture.h"
#include "engine/engine_parts.h"
#include "state_snapshot.h"

namespace {

using namespace commandstest;
using enginetest::differences;
using enginetest::joined;
using enginetest::Snapshot;
using enginetest::takeSnapshot;

constexpr int32_t kMs = kRate / 1000;

struct SongBuilder {
    std::vector<SeqEvent> events;
    void at(int32_t ms, uint8_t code, int ch = 0, int d1 = 0, int d2 = 0) {
        events.push_back(SeqEvent{ms * kMs, code, static_cast<uint8_t>(ch), static_cast<uint8_t>(d1),
                                  static_cast<uint8_t>(d2)});
    }
    void rpn(int32_t ms, int ch, int msb, int lsb, int value) {
        at(ms, ME_RPN_MSB, ch, msb);
        at(ms + 10, ME_RPN_LSB, ch, lsb);
        at(ms + 20, ME_DATA_ENTRY_MSB, ch, value);
    }
    void nrpn(int32_t ms, int ch, int msb, int lsb, int value) {
        at(ms, ME_NRPN_MSB, ch, msb);
        at(ms + 1, ME_NRPN_LSB, ch, lsb);
        at(ms + 2, ME_DATA_ENTRY_MSB, ch, value);
    }
    void note(int32_t ms, int ch, int key, int32_t lengthMs) {
        at(ms, ME_NOTEON, ch, key, 100);
        at(ms + lengthMs, ME_NOTEOFF, ch, key);
    }
};

constexpr int32_t kSongEndMs = 1500;

// Notes sound only on channels whose pans are not drawn at note-on before
// the last seek position used below, so that a seek cannot differ from
// plain playback by a random pan.
std::vector<SeqEvent> busySong() {
    SongBuilder s;
    // Channel 0: program, volume, the bend range by RPN (the seek positions
    // 305 and 315 fall inside this sequence), bend and wheel, two notes.
    s.at(0, ME_PROGRAM, 0, 0);
    s.at(0, ME_MAINVOLUME, 0, 100);
    s.note(10, 0, 60, 150);
    s.rpn(300, 0, 0, 0, 12);
    s.at(330, ME_PITCHWHEEL, 0, 0x00, 0x50);
    s.at(340, ME_MODULATION_WHEEL, 0, 90);
    s.note(400, 0, 64, 200);
    // Channel 1: pan, expression, the pedal (40 only lifts the flag), the
    // NRPN vibrato, a deselected parameter, tunings with increments.
    s.at(50, ME_PAN, 1, 30);
    s.at(50, ME_EXPRESSION, 1, 90);
    s.at(50, ME_SUSTAIN, 1, 127);
    s.at(60, ME_SUSTAIN, 1, 40);
    s.nrpn(100, 1, 1, 0x08, 80);
    s.nrpn(110, 1, 1, 0x09, 70);
    s.nrpn(120, 1, 1, 0x0A, 50);
    s.at(135, ME_DATA_ENTRY_LSB, 1, 0);
    s.at(140, ME_DATA_ENTRY_MSB, 1, 99);  // nothing selected: no effect
    s.rpn(150, 1, 0, 1, 70);
    s.at(175, ME_RPN_INC, 1);
    s.rpn(180, 1, 0, 2, 66);
    s.at(205, ME_RPN_DEC, 1);
    // Channel 2: portamento times and switch, mono and poly, the sends.
    s.at(50, ME_PORTAMENTO_TIME_MSB, 2, 20);
    s.at(55, ME_PORTAMENTO_TIME_LSB, 2, 5);
    s.at(60, ME_PORTAMENTO, 2, 127);
    s.at(70, ME_PORTAMENTO, 2, 0);
    s.at(80, ME_PORTAMENTO, 2, 127);
    s.at(90, ME_PORTAMENTO_TIME_MSB, 2, 10);
    s.at(95, ME_MONO, 2);
    s.at(96, ME_POLY, 2);
    s.at(97, ME_REVERB_EFFECT, 2, 70);
    s.at(97, ME_CHORUS_EFFECT, 2, 40);
    s.at(97, ME_CELESTE_EFFECT, 2, 30);
    s.at(97, ME_TREMOLO_EFFECT, 2, 10);
    s.at(97, ME_PHASER_EFFECT, 2, 10);
    // Channel 3 becomes a drum part with per-note settings: a random pan,
    // a level, a play key, chorus and delay sends.
    s.at(200, ME_DRUMPART, 3, 1);
    s.at(210, ME_PROGRAM, 3, 0);
    s.nrpn(220, 3, 0x1C, 36, 0);
    s.nrpn(225, 3, 0x1A, 36, 100);
    s.nrpn(230, 3, 0x1C, 38, 20);
    s.nrpn(235, 3, 0x18, 38, 70);
    s.nrpn(240, 3, 0x1E, 38, 50);
    s.nrpn(245, 3, 0x1F, 38, 40);
    // Channel 4: a random pan, key shifts (the second changes nothing), a
    // controller reset, the wheel.
    s.at(100, ME_RANDOM_PAN, 4);
    s.at(150, ME_KEYSHIFT, 4, 66);
    s.at(160, ME_KEYSHIFT, 4, 66);
    s.at(250, ME_RESET_CONTROLLERS, 4);
    s.at(260, ME_MODULATION_WHEEL, 4, 127);
    // Channel 5 locks its data entry with the null parameter.
    s.rpn(100, 5, 0x7F, 0x7F, 0);
    s.rpn(130, 5, 0, 0, 9);
    // Channel 6: a parameter without effect, and a drum parameter that makes
    // the channel a drum channel outside GS mode.
    s.nrpn(100, 6, 1, 0x20, 50);
    s.nrpn(110, 6, 0x14, 40, 3);
    // Drums on channel 9, the second port on channel 20.
    s.note(20, 9, 36, 50);
    s.note(220, 9, 38, 50);
    s.at(30, ME_PROGRAM, 20, 0);
    s.at(30, ME_PAN, 20, 100);
    // Tempo and master volume.
    s.at(500, ME_TEMPO, 0x40, 0x06, 0x1A);
    s.at(600, ME_MASTER_VOLUME, 0, 0x00, 0x60);
    // A GS reset, then GS bank maps, a drum part, a drum parameter that GS
    // mode does not evaluate, a random pan.
    s.at(700, ME_RESET, 0, COMPAT_GS);
    s.at(710, ME_TONE_BANK_LSB, 7, 2);
    s.at(710, ME_TONE_BANK_MSB, 7, 8);
    s.at(711, ME_PROGRAM, 7, 0);
    s.at(720, ME_DRUMPART, 8, 1);
    s.nrpn(730, 6, 0x14, 40, 3);
    s.at(740, ME_RANDOM_PAN, 0);
    s.at(750, ME_MASTER_VOLUME, 0, 0x00, 0x50);
    s.note(800, 0, 67, 50);
    s.note(800, 9, 36, 50);
    // An XG reset: drum kit and SFX voice by bank select, the XG wheel, and
    // a GM reset that leaves XG mode in force.
    s.at(900, ME_RESET, 0, COMPAT_XG);
    s.at(910, ME_TONE_BANK_MSB, 10, 127);
    s.at(911, ME_PROGRAM, 10, 0);
    s.at(910, ME_TONE_BANK_MSB, 11, 64);
    s.at(911, ME_PROGRAM, 11, 0);
    s.at(920, ME_MODULATION_WHEEL, 1, 100);
    s.at(950, ME_MAINVOLUME, 1, 80);
    s.at(1000, ME_RESET, 0, COMPAT_GM);
    s.rpn(1010, 1, 0, 0, 5);
    s.at(1040, ME_PITCHWHEEL, 1, 0x7F, 0x60);
    s.at(1045, ME_KEYSHIFT, 0, 61);
    // The notes after the seek positions.
    s.note(1100, 0, 60, 200);
    s.note(1120, 1, 64, 200);
    s.note(1150, 9, 38, 80);
    s.note(1200, 3, 62, 100);
    s.at(kSongEndMs, ME_EOT);
    std::stable_sort(s.events.begin(), s.events.end(),
                     [](const SeqEvent &a, const SeqEvent &b) { return a.stamp < b.stamp; });
    return s.events;
}

class EventPath : public CommandsTest {
protected:
    std::unique_ptr<enginetest::TestInstrument> melodic = tone(440.0);
    std::unique_ptr<enginetest::TestInstrument> drum = tone(880.0);

    void freshEngine() {
        useDriver(false);
        // Reverb and chorus sends follow the events.
        playerSettings().reverbMode = 1;
        playerSettings().chorusMode = 1;
        installMelodic(0, melodic.get());
        for (int n : {36, 38}) installDrum(n, drum.get());
    }
};

TEST_F(EventPath, ASeekLandsInTheStatePlainPlaybackReaches) {
    const std::vector<SeqEvent> song = busySong();
    // Inside RPN and NRPN sequences, around every reset, and past the end.
    for (int32_t ms : {1, 101, 105, 112, 145, 221, 236, 305, 315, 325, 650, 705, 715, 735, 905, 915, 1005, 1050,
                       1300, kSongEndMs + 100}) {
        const int32_t until = ms * kMs;

        // Plain playback: the song starts as the play driver starts it, and
        // every event before the position plays with its sound.
        freshEngine();
        engineParts().playDriver.eventArray = song.data();
        engineParts().playDriver.songLength = kSongEndMs * kMs;
        seekToSample(0);
        for (const SeqEvent &e : song) {
            if (e.stamp >= until || e.code == ME_EOT) break;
            playOne(e);
        }
        const Snapshot played = takeSnapshot();

        freshEngine();
        engineParts().playDriver.eventArray = song.data();
        engineParts().playDriver.songLength = kSongEndMs * kMs;
        seekToSample(until);
        const Snapshot sought = takeSnapshot();

        const std::vector<std::string> diff = differences(played, sought);
        EXPECT_TRUE(diff.empty()) << "at " << ms << " ms, played vs sought:" << joined(diff);
    }
}

TEST_F(EventPath, WhatSoundsAfterASeekIsWhatPlainPlaybackPlays) {
    // Every note before these positions has ended, so the audio from there
    // on depends on nothing but the state the events left. The positions are
    // whole blocks (about 929 and 1022 ms): gain ramps restart with every
    // render chunk, so only there do both runs render in the same chunks.
    for (int32_t blocks : {10, 11}) {
        freshEngine();
        const int32_t until = blocks * blockFrames();
        song = busySong();
        song.pop_back();
        ASSERT_EQ(play(kSongEndMs * kMs), CMD_SONG_END);
        const std::vector<int16_t> plain = device().samples;

        freshEngine();
        song = busySong();
        song.pop_back();
        command(0, CMD_SEEK_TO, until);
        ASSERT_EQ(play(kSongEndMs * kMs), CMD_SONG_END);
        const std::vector<int16_t> sought = device().samples;

        // The seek is read at the first poll, before any block went out:
        // the sought run's audio starts at the position.
        const size_t from = static_cast<size_t>(until) * 2;
        ASSERT_GT(plain.size(), from);
        const std::vector<int16_t> plainTail(plain.begin() + static_cast<long>(from), plain.end());
        EXPECT_GT(enginetest::rms(std::vector<int32_t>(plainTail.begin(), plainTail.end()), 0, plainTail.size()), 100.0)
            << "the notes after frame " << until << " sound";
        EXPECT_EQ(sought.size(), plainTail.size()) << until;
        const auto mismatch = std::mismatch(sought.begin(), sought.end(), plainTail.begin(), plainTail.end());
        EXPECT_TRUE(mismatch.first == sought.end())
            << "after a seek to frame " << until << " the audio differs from frame "
            << until + (mismatch.first - sought.begin()) / 2;
    }
}

}  // namespace
