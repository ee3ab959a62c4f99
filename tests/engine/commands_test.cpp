// The player commands through whole songs: seeks (from the heard position,
// past the end, back to the start), pause, restart, the previous-song rule,
// volume, key, tempo, voices, drum toggle, resync, rate and output changes,
// and the early poll.
#include "commands_fixture.h"

#include <climits>

#include "core/break_count.h"
#include "engine/engine_parts.h"
#include "input/song_info.h"

namespace {

using namespace commandstest;
using enginetest::recorder;

constexpr int32_t kSecond = kRate;
constexpr int32_t kHalf = kRate / 2;

// Notes of key 60 on channel 0, every `step` samples from `first` to `end`,
// each lasting 80 % of the step.
void addNotes(CommandsTest &t, int32_t first, int32_t step, int32_t end) {
    for (int32_t at = first; at < end; at += step) {
        t.event(at, ME_NOTEON, 0, 60, 100);
        t.event(at + step * 4 / 5, ME_NOTEOFF, 0, 60, 0);
    }
}

int notesIn(int32_t first, int32_t step, int32_t from, int32_t to) {
    int n = 0;
    for (int32_t at = first; at < to; at += step)
        if (at >= from) n++;
    return n;
}

bool sawPlayTime(intptr_t seconds) {
    for (const auto &e : CommandsTest::events(EV_PLAY_TIME))
        if (e.p1 == seconds && e.p2 == 0) return true;
    return false;
}

class PlayerCommands : public CommandsTest {};

TEST_F(PlayerCommands, SeekToJumpsAndReportsTheNewPosition) {
    auto ti = tone();
    installMelodic(0, ti.get());
    addNotes(*this, 0, kSecond, 8 * kSecond);
    command(kSecond, CMD_SEEK_TO, 5 * kSecond);
    EXPECT_EQ(play(8 * kSecond), CMD_SONG_END);
    // The notes at 0 and 1 s were heard, then the ones from 5 s on.
    EXPECT_EQ(noteStarts(0, 60), 2 + 3);
    EXPECT_TRUE(sawPlayTime(5));
    EXPECT_FALSE(events(EV_RESET).empty());
    // The audio: about a second before the jump, the last three seconds after it.
    EXPECT_LT(framesOut(), 1 * kSecond + blockFrames() + 3 * kSecond + 2 * kSecond);
    EXPECT_GT(framesOut(), 1 * kSecond + 2 * kSecond + kHalf);
}

TEST_F(PlayerCommands, SeeksAtOrPastTheEndEndTheSong) {
    struct Case {
        int32_t code;
        int32_t value;
        int32_t result;
    } cases[] = {
        {CMD_SEEK_TO, 6 * kSecond, CMD_SONG_END},
        {CMD_SEEK_TO, INT32_MAX, CMD_SONG_END},
        {CMD_SEEK_AHEAD, 5 * kSecond, CMD_SONG_END},
        {CMD_SEEK_AHEAD, INT32_MAX, CMD_SONG_END},  // no overflow on the way
        {CMD_SEEK_TO, 5 * kSecond, CMD_SONG_END},   // lands inside: plays on to the end
        {CMD_SEEK_TO, -kSecond, CMD_SONG_END},      // before the start: from the start
    };
    for (const Case &c : cases) {
        useDriver(false);
        auto ti = tone();
        installMelodic(0, ti.get());
        addNotes(*this, 0, kSecond, 6 * kSecond);
        command(kSecond, c.code, c.value);
        EXPECT_EQ(play(6 * kSecond), c.result);
        const bool cutShort = c.value >= 5 * kSecond && !(c.code == CMD_SEEK_TO && c.value == 5 * kSecond);
        if (cutShort) {
            EXPECT_GE(device().discards, 1) << c.code << " " << c.value;
            EXPECT_LT(framesOut(), 2 * kSecond) << c.code << " " << c.value;
            EXPECT_EQ(noteStarts(0, 60), 2) << c.code << " " << c.value;
        } else if (c.value < 0) {
            EXPECT_EQ(noteStarts(0, 60), 2 + 6);
        } else {
            EXPECT_EQ(noteStarts(0, 60), 2 + 1);
        }
    }
}

// Landing at or before the first event must play that event, not step past it.
TEST_F(PlayerCommands, ASeekBeforeTheFirstEventPlaysIt) {
    struct Case {
        int32_t firstNote;
        int32_t code;
        int32_t value;
    } cases[] = {
        {0, CMD_SEEK_BACK, 10 * kSecond},  // back past the start: lands at 0
        {0, CMD_SEEK_TO, 0},
        {0, CMD_RESTART, 0},
        {kSecond, CMD_SEEK_TO, kHalf},  // the song's first event comes later
    };
    for (const Case &c : cases) {
        useDriver(false);
        auto ti = tone();
        installMelodic(0, ti.get());
        addNotes(*this, c.firstNote, kSecond, 4 * kSecond);
        command(2 * kSecond + kHalf, c.code, c.value);
        EXPECT_EQ(play(4 * kSecond), CMD_SONG_END);
        const int before = notesIn(c.firstNote, kSecond, 0, 2 * kSecond + kHalf);
        const int after = notesIn(c.firstNote, kSecond, c.value < 0 ? 0 : c.code == CMD_SEEK_BACK ? 0 : c.value, 4 * kSecond);
        EXPECT_EQ(noteStarts(0, 60), before + after) << c.code << " to " << c.value;
        EXPECT_TRUE(sawPlayTime(0)) << c.code;
    }
}

TEST_F(PlayerCommands, SeeksAreRelativeToWhatIsHeard) {
    // The listener is 16 blocks (about 1.49 s) behind what the device was given.
    useDriver(true, 16 * blockFrames());
    auto ti = tone();
    installMelodic(0, ti.get());
    addNotes(*this, 0, kHalf, 8 * kSecond);
    command(3 * kSecond, CMD_SEEK_AHEAD, 2 * kSecond);
    EXPECT_EQ(play(8 * kSecond), CMD_SONG_END);
    // The command is read when the render reaches 3 s, with 32 blocks
    // given to the device: 16 blocks heard, and 2 s on from there is ~3.49 s.
    EXPECT_TRUE(sawPlayTime(3));
    EXPECT_EQ(device().discards, 1);
    // The notes up to 3 s, then those from 3.5 s on.
    EXPECT_EQ(noteStarts(0, 60), 7 + 9);
}

TEST_F(PlayerCommands, ANegativeSeekBackIsIgnored) {
    auto ti = tone();
    installMelodic(0, ti.get());
    addNotes(*this, 0, kSecond, 3 * kSecond);
    command(kSecond, CMD_SEEK_BACK, -kSecond);
    EXPECT_EQ(play(3 * kSecond), CMD_SONG_END);
    EXPECT_EQ(device().discards, 0);
    EXPECT_EQ(noteStarts(0, 60), 3);
    EXPECT_TRUE(events(EV_RESET).size() == 1) << "only the song's start resets";
}

// "Previous" within the first two seconds heard goes back a file; later it
// restarts the song. On a device the render runs ahead of what is heard.
TEST_F(PlayerCommands, PreviousFollowsTheHeardPosition) {
    struct Case {
        bool device;
        int32_t lag;
        int32_t at;
        int32_t result;
    } cases[] = {
        {false, 0, kSecond, CMD_PREVIOUS_FILE},
        {false, 0, 3 * kSecond, CMD_RESTART},
        {true, 3 * kHalf, 3 * kSecond, CMD_PREVIOUS_FILE},  // heard ~1.5 s
        {true, kHalf, 3 * kSecond, CMD_RESTART},            // heard ~2.5 s
    };
    for (const Case &c : cases) {
        useDriver(c.device, c.lag);
        addNotes(*this, 0, kSecond, 6 * kSecond);
        command(c.at, CMD_PREVIOUS);
        EXPECT_EQ(play(6 * kSecond), c.result) << c.device << " " << c.at;
        EXPECT_EQ(device().discards, 1);
    }
}

TEST_F(PlayerCommands, PauseStopsRenderingAndResumesWhereItWas) {
    // The same song without and with a pause at 1 s.
    std::vector<int16_t> plain;
    int plainNotes = 0;
    for (bool pause : {false, true}) {
        useDriver(false);
        auto ti = tone();
        installMelodic(0, ti.get());
        addNotes(*this, 0, kHalf, 3 * kSecond);
        if (pause) {
            command(kSecond, CMD_PAUSE_TOGGLE);
            command(kSecond, CMD_PAUSE_TOGGLE, 0, 3);
        }
        EXPECT_EQ(play(3 * kSecond), CMD_SONG_END);
        if (!pause) {
            plain = device().samples;
            plainNotes = noteStarts(0, 60);
            continue;
        }
        EXPECT_EQ(sleeps(), 3);
        auto states = events(EV_PAUSE_STATE);
        ASSERT_EQ(states.size(), 2u);
        EXPECT_EQ(states[0].p1, 1);
        EXPECT_EQ(states[0].p2, 1);
        EXPECT_EQ(states[1].p1, 0);
        EXPECT_EQ(states[1].p2, 1);
        // The pause came right after the note at 1 s started, and the song
        // goes on from that very moment: the note starts again. A file cannot
        // tell what was heard, so the partly rendered block (the frames from
        // 40960 to 44100) is dropped; after it the note sounds the same up to
        // its note-off (where the control steps fall differently from then on).
        EXPECT_EQ(noteStarts(0, 60), plainNotes + 1);
        const auto &paused = device().samples;
        const size_t kept = 2 * 40960, skipped = 2 * (kSecond % blockFrames()), compared = 2 * (4 * kRate / 10);
        ASSERT_GE(paused.size(), kept + compared);
        ASSERT_GE(plain.size(), kept + skipped + compared);
        EXPECT_TRUE(std::equal(paused.begin(), paused.begin() + kept, plain.begin()));
        EXPECT_TRUE(std::equal(paused.begin() + kept, paused.begin() + kept + compared, plain.begin() + kept + skipped));
    }
}

TEST_F(PlayerCommands, SeeksWhilePausedMoveTheResumePosition) {
    auto ti = tone();
    installMelodic(0, ti.get());
    addNotes(*this, 0, kSecond, 6 * kSecond);
    command(kSecond + kHalf, CMD_PAUSE_TOGGLE);
    command(0, CMD_SEEK_TO, 3 * kSecond, 1);
    command(0, CMD_SEEK_AHEAD, kSecond, 2);
    command(0, CMD_SEEK_BACK, 3 * kSecond, 3);
    command(0, CMD_SEEK_AHEAD, 60 * kSecond, 4);  // held at the end
    command(0, CMD_SEEK_BACK, 2 * kSecond, 5);
    command(0, CMD_PAUSE_TOGGLE, 0, 6);
    EXPECT_EQ(play(6 * kSecond), CMD_SONG_END);
    std::vector<std::pair<intptr_t, intptr_t>> states;
    for (const auto &e : events(EV_PAUSE_STATE)) states.emplace_back(e.p1, e.p2);
    const std::vector<std::pair<intptr_t, intptr_t>> expected = {{1, 1}, {1, 3}, {1, 4}, {1, 1}, {1, 6}, {1, 4}, {0, 4}};
    EXPECT_EQ(states, expected);
    // Notes at 0 and 1 s, then from 4 s on.
    EXPECT_EQ(noteStarts(0, 60), 2 + 2);
}

TEST_F(PlayerCommands, QuitWhilePausedEndsTheSong) {
    addNotes(*this, 0, kSecond, 6 * kSecond);
    command(kSecond, CMD_PAUSE_TOGGLE);
    command(0, CMD_QUIT, 0, 2);
    EXPECT_EQ(play(6 * kSecond), CMD_QUIT);
    EXPECT_EQ(sleeps(), 2);
}

// While paused the song's position is where it will resume: commands that
// need the position take that one, and a command that leaves the song ends
// the pause, so that nothing starts paused unseen.
TEST_F(PlayerCommands, CommandsWhilePausedUseThePausePosition) {
    struct Case {
        int32_t code, value, result;
    } cases[] = {
        {CMD_RELOAD, 0, CMD_RELOAD},
        {CMD_DRUM_TOGGLE, 5, CMD_RELOAD},
        {CMD_NEXT, 0, CMD_NEXT},
        {CMD_PREVIOUS, 0, CMD_RESTART},  // paused at 2.92 s: later than the first two seconds
        {CMD_KEY_RAISE, 2, CMD_SONG_END},
        {CMD_TEMPO_FASTER, 12, CMD_SONG_END},
    };
    for (const Case &c : cases) {
        useDriver(true, 2 * kSecond);  // the listener is 2 s behind
        auto ti = tone();
        installMelodic(0, ti.get());
        addNotes(*this, 0, kSecond, 8 * kSecond);
        command(5 * kSecond, CMD_PAUSE_TOGGLE);
        command(0, c.code, c.value, 1);
        command(0, CMD_PAUSE_TOGGLE, 0, 2);
        EXPECT_EQ(play(8 * kSecond), c.result) << c.code;
        // Read at 5 s with 53 blocks given to the device: heard 128888 (2.92 s).
        const int32_t pausedAt = 53 * blockFrames() - 2 * kSecond;
        auto states = events(EV_PAUSE_STATE);
        ASSERT_GE(states.size(), 1u) << c.code;
        EXPECT_EQ(states.front().p1, 1);
        EXPECT_EQ(states.front().p2, 2) << "paused at what was heard";
        if (c.result == CMD_RELOAD) {
            // The song is read again and resumes, still paused, where it was.
            EXPECT_EQ(engineParts().playDriver.resumePosition, pausedAt) << c.code;
            EXPECT_EQ(engineParts().playDriver.paused, 1) << c.code;
            EXPECT_EQ(states.size(), 1u) << c.code;
            continue;
        }
        EXPECT_EQ(engineParts().playDriver.paused, 0) << c.code;
        ASSERT_GE(states.size(), 2u) << c.code;
        EXPECT_EQ(states.back().p1, 0) << c.code;
        // Resumed at the same place in the song, whatever the tempo.
        EXPECT_EQ(states.back().p2, 2) << c.code;
        if (c.code == CMD_KEY_RAISE) {
            EXPECT_EQ(noteStarts(0, 62), notesIn(0, kSecond, pausedAt, 8 * kSecond));
        }
    }
}

TEST_F(PlayerCommands, RestartPlaysTheSongAgainFromTheStart) {
    auto ti = tone();
    installMelodic(0, ti.get());
    addNotes(*this, 0, kHalf, 3 * kSecond);
    command(kSecond + kHalf / 2, CMD_RESTART);
    EXPECT_EQ(play(3 * kSecond), CMD_SONG_END);
    EXPECT_EQ(noteStarts(0, 60), 3 + 6);
    EXPECT_TRUE(sawPlayTime(0));
    EXPECT_EQ(device().discards, 1);
}

TEST_F(PlayerCommands, VolumeStepsStayWithinTheRange) {
    struct Case {
        int32_t start, delta, result;
    } cases[] = {
        {70, 50, 120}, {70, 10000, 800}, {70, -10000, 0}, {70, INT32_MIN, 0}, {790, INT32_MAX, 800}, {0, -5, 0},
    };
    for (const Case &c : cases) {
        useDriver(false);
        playerSettings().amplification = c.start;
        command(0, CMD_VOLUME_DELTA, c.delta);
        EXPECT_EQ(pollPlayerCommands(), 0);
        EXPECT_EQ(playerSettings().amplification, c.result);
        auto amp = events(EV_AMPLIFICATION);
        ASSERT_FALSE(amp.empty());
        EXPECT_EQ(amp.back().p1, c.result);
    }
}

TEST_F(PlayerCommands, VolumeChangesTheSoundingVoices) {
    auto ti = tone(2000.0);
    installMelodic(0, ti.get());
    event(0, ME_NOTEON, 0, 60, 100);
    event(3 * kSecond, ME_NOTEOFF, 0, 60, 0);
    command(kSecond, CMD_VOLUME_DELTA, 70);  // 70 % -> 140 %
    play(3 * kSecond);
    auto before = leftChannel(kHalf, kSecond - kHalf / 2);
    auto after = leftChannel(2 * kSecond, 2 * kSecond + kHalf / 2);
    const double ratio = enginetest::rms(after, 0, after.size()) / enginetest::rms(before, 0, before.size());
    EXPECT_NEAR(ratio, 2.0, 0.1);
}

TEST_F(PlayerCommands, KeyChangesApplyToLaterNotesWithoutAResync) {
    // A file cannot tell what was heard: the key applies from the next note.
    auto ti = tone();
    installMelodic(0, ti.get());
    addNotes(*this, 0, kHalf, 3 * kSecond);
    command(kSecond + kHalf / 2, CMD_KEY_RAISE, 12);
    play(3 * kSecond);
    EXPECT_EQ(engineParts().playState.globalTranspose, 12);
    EXPECT_EQ(device().discards, 0);
    EXPECT_EQ(noteStarts(0, 60), 3);
    EXPECT_EQ(noteStarts(0, 72), 3);
    const double low = enginetest::measuredFrequency(leftChannel(kHalf + 2000, kSecond - 2000), 1, 0, kRate);
    const double high =
        enginetest::measuredFrequency(leftChannel(2 * kSecond + 2000, 2 * kSecond + kHalf - 4000), 1, 0, kRate);
    EXPECT_NEAR(high / low, 2.0, 0.02);
}

TEST_F(PlayerCommands, KeyChangesOnADeviceStartFromWhatIsHeard) {
    useDriver(true, kHalf);
    auto ti = tone();
    installMelodic(0, ti.get());
    addNotes(*this, 0, kHalf, 4 * kSecond);
    command(2 * kSecond, CMD_KEY_RAISE, 12);
    play(4 * kSecond);
    EXPECT_EQ(device().discards, 1);
    // Read when the note at 2 s had started and 21 blocks had gone to the
    // device: heard ~1.45 s, so the notes from 1.5 s on play again at the new key.
    EXPECT_EQ(noteStarts(0, 60), 5);
    EXPECT_EQ(noteStarts(0, 72), 5);
}

TEST_F(PlayerCommands, KeyOffsetIsClamped) {
    struct Case {
        int32_t code, value, result;
    } cases[] = {
        {CMD_KEY_RAISE, 5, 5}, {CMD_KEY_RAISE, 1000, 64}, {CMD_KEY_LOWER, -1000, -64}, {CMD_KEY_RAISE, INT32_MAX, 64},
        {CMD_KEY_LOWER, INT32_MIN, -64},
    };
    for (const Case &c : cases) {
        useDriver(false);
        command(0, c.code, c.value);
        pollPlayerCommands();
        EXPECT_EQ(engineParts().playState.globalTranspose, c.result) << c.value;
    }
}

TEST_F(PlayerCommands, TempoChangesKeepThePositionInTheSong) {
    double step3 = 1.0;
    for (int i = 0; i < 3; i++) step3 *= 1.0594630943592953;
    struct Case {
        int32_t code, steps;
        double ratio;
    } cases[] = {
        {CMD_TEMPO_FASTER, 12, 0.5},
        {CMD_TEMPO_SLOWER, 3, step3},
        {CMD_TEMPO_FASTER, 1000, 1.0 / 16},
        {CMD_TEMPO_SLOWER, 1000, 16.0},
    };
    for (const Case &c : cases) {
        useDriver(false);
        event(0, ME_NOTEON, 0, 60, 100);
        event(10 * kSecond, ME_EOT);
        engineParts().playDriver.eventArray = song.data();
        engineParts().playDriver.songLength = 10 * kSecond;
        seekToSample(0);
        engineParts().playState.currentSample = 3 * kSecond;
        const double before = engineParts().playState.currentSample / engineParts().playState.timeRatio;
        command(0, c.code, c.steps);
        EXPECT_EQ(pollPlayerCommands(), CMD_SEEK_TO);
        EXPECT_NEAR(engineParts().playState.timeRatio, c.ratio, 1e-12) << c.steps;
        EXPECT_NEAR(engineParts().playState.currentSample / engineParts().playState.timeRatio, before, 1.0 / c.ratio) << c.steps;
        EXPECT_EQ(traceOffset(), engineParts().playState.currentSample);
        EXPECT_EQ(songEndAtCurrentTempo(), static_cast<int32_t>(10 * kSecond * engineParts().playState.timeRatio + 0.5));
        if (c.steps == 1000) {
            // At the bound a further step changes nothing.
            const int32_t sample = engineParts().playState.currentSample;
            command(0, c.code, 1);
            EXPECT_EQ(pollPlayerCommands(), 0);
            EXPECT_EQ(engineParts().playState.currentSample, sample);
        }
    }
}

TEST_F(PlayerCommands, FasterTempoShortensTheRestOfTheSong) {
    int32_t plainFrames = 0;
    for (bool faster : {false, true}) {
        useDriver(false);
        auto ti = tone();
        installMelodic(0, ti.get());
        addNotes(*this, 0, kHalf, 4 * kSecond);
        if (faster) command(2 * kSecond, CMD_TEMPO_FASTER, 12);
        EXPECT_EQ(play(4 * kSecond), CMD_SONG_END);
        if (!faster) {
            plainFrames = framesOut();
            continue;
        }
        // Read when the note at 2 s had started: the part of the song from
        // there to its last note-off (3.9 s) takes half as long, and the
        // partly rendered block (2184 frames) is dropped with the resync.
        const int32_t expectedSaving = 2184 + (39 * kRate / 10 - 2 * kSecond) / 2;
        EXPECT_NEAR(plainFrames - framesOut(), expectedSaving, blockFrames() + 100);
        EXPECT_EQ(noteStarts(0, 60), 8 + 1) << "the note at the resync position starts again";
        EXPECT_TRUE(sawPlayTime(2)) << "the position in the song did not jump";
    }
}

TEST_F(PlayerCommands, VoiceCommandsKeepTheLimitWithinRange) {
    struct Case {
        int32_t code, value, limit;
        bool reported;
    } cases[] = {
        {CMD_VOICES_ADD, 10, 74, true},     {CMD_VOICES_ADD, 1000, 256, true}, {CMD_VOICES_ADD, 0, 64, false},
        {CMD_VOICES_ADD, -5, 64, false},    {CMD_VOICES_REMOVE, 14, 50, true}, {CMD_VOICES_REMOVE, 1000, 1, true},
        {CMD_VOICES_REMOVE, -3, 64, false}, {CMD_VOICES_REMOVE, INT32_MAX, 1, true},
    };
    for (bool asDevice : {false, true}) {
        for (const Case &c : cases) {
            useDriver(asDevice);
            playerSettings().voiceLimit = 64;
            engineParts().voiceTable.voiceLimit = 64;
            event(0, ME_EOT);
            engineParts().playDriver.eventArray = song.data();
            engineParts().playDriver.songLength = 10 * kSecond;
            seekToSample(0);
            recorder().clear();
            command(0, c.code, c.value);
            pollPlayerCommands();
            EXPECT_EQ(engineParts().voiceTable.voiceLimit, c.limit) << c.code << " " << c.value;
            EXPECT_EQ(playerSettings().voiceLimit, c.limit) << "the new limit is kept for the next song";
            auto reports = events(EV_VOICE_LIMIT);
            EXPECT_EQ(!reports.empty(), c.reported) << c.code << " " << c.value;
            if (!reports.empty()) {
                EXPECT_EQ(reports.back().p1, c.limit);
            }
            // With the position known the change starts from what is heard.
            EXPECT_EQ(device().discards, asDevice && c.reported ? 1 : 0);
        }
    }
}

TEST_F(PlayerCommands, DrumToggleReloadsWithTheChannelFixed) {
    struct Case {
        int32_t channel;
        bool reloads;
    } cases[] = {{3, true}, {9, true}, {31, true}, {32, false}, {-1, false}};
    for (const Case &c : cases) {
        useDriver(false);
        SongInfo *info = find_song_info("drum-toggle.mid", 1);
        info->drums.drumChannels = 1u << 9;
        info->drums.fixedDrumChannels = 0;
        currentSongInfo() = info;
        engineParts().engineSong.present = true;
        engineParts().engineSong.drums.drumChannels = info->drums.drumChannels;
        engineParts().engineSong.drums.fixedDrumChannels = 0;
        addNotes(*this, 0, kSecond, 4 * kSecond);
        command(kSecond, CMD_DRUM_TOGGLE, c.channel);
        const int32_t rc = play(4 * kSecond);
        if (!c.reloads) {
            EXPECT_EQ(rc, CMD_SONG_END) << c.channel;
            EXPECT_EQ(info->drums.drumChannels, 1u << 9);
            EXPECT_EQ(info->drums.fixedDrumChannels, 0u);
            continue;
        }
        EXPECT_EQ(rc, CMD_RELOAD) << c.channel;
        const uint32_t bit = 1u << c.channel;
        EXPECT_EQ(info->drums.drumChannels, (1u << 9) ^ bit);
        EXPECT_EQ(info->drums.fixedDrumChannels, bit);
        EXPECT_EQ(engineParts().engineSong.drums.drumChannels, info->drums.drumChannels);
        EXPECT_EQ(engineParts().engineState.drums.fixedDrumChannels & bit, bit);
        EXPECT_GE(engineParts().playDriver.resumePosition, kSecond);
        EXPECT_LT(engineParts().playDriver.resumePosition, kSecond + blockFrames());
        EXPECT_EQ(device().discards, 1);
    }
    currentSongInfo() = nullptr;
}

// A resync moves the event loop; every note must still start exactly once.
// The commands arrive while the player renders from a note-off towards the
// next note-on: an event loop that was not told about the move would play
// that note twice.
TEST_F(PlayerCommands, ResyncsLoseAndRepeatNoEvent) {
    struct Case {
        int32_t code, value;
    } cases[] = {{CMD_RESYNC, 0}, {CMD_RESYNC, 1}, {24, 0}, {25, 7}};
    for (bool asDevice : {false, true}) {
        for (const Case &c : cases) {
            // On the device the listener is two blocks behind: only a note-off
            // lies between what is heard and what was rendered.
            useDriver(asDevice, asDevice ? 2 * blockFrames() : 0);
            auto ti = tone();
            installMelodic(0, ti.get());
            addNotes(*this, 0, kHalf, 3 * kSecond);
            command(61740, c.code, c.value);   // the note-off at 1.4 s, before the note-on at 1.5 s
            command(105840, c.code, c.value);  // at 2.4 s, before 2.5 s
            EXPECT_EQ(play(3 * kSecond), CMD_SONG_END);
            EXPECT_EQ(noteStarts(0, 60), 6) << asDevice << " " << c.code << " " << c.value;
            const bool moves = asDevice || c.value == 0 || c.code != CMD_RESYNC;
            EXPECT_EQ(events(EV_RESET).size(), moves ? 3u : 1u) << asDevice << " " << c.code << " " << c.value;
        }
    }
}

TEST_F(PlayerCommands, RateChanges) {
    struct Case {
        int32_t rate;
        bool accepts;
        int32_t result;
        const char *message;
    } cases[] = {
        {22050, true, CMD_RELOAD, nullptr},
        {3000, true, CMD_SONG_END, "Out of sample rate: 3000"},
        {65001, true, CMD_SONG_END, "Out of sample rate: 65001"},
        {22050, false, CMD_SONG_END, "Can't change sample rate to 22050"},
        {kRate, true, CMD_SONG_END, nullptr},
    };
    for (const Case &c : cases) {
        useDriver(false);
        device().acceptsRate = c.accepts;
        addNotes(*this, 0, kSecond, 3 * kSecond);
        command(2 * kSecond, CMD_RATE_CHANGE, c.rate);
        EXPECT_EQ(play(3 * kSecond), c.result) << c.rate;
        if (c.message) {
            EXPECT_TRUE(recorder().sawMessage(c.message)) << c.message;
        }
        if (c.result == CMD_RELOAD) {
            EXPECT_EQ(out.rate, c.rate);
            // The song is read again at the new rate: the position follows.
            EXPECT_GE(engineParts().playDriver.resumePosition, kSecond);
            EXPECT_LT(engineParts().playDriver.resumePosition, kSecond + blockFrames());
        } else {
            EXPECT_EQ(out.rate, kRate);
        }
    }
}

TEST_F(PlayerCommands, OutputSwitchNeedsAPendingDriver) {
    OutputDriver other = out;
    other.id = 'X';
    for (bool pending : {false, true}) {
        useDriver(false);
        setPendingOutputDriver(pending ? &other : nullptr);
        addNotes(*this, 0, kSecond, 3 * kSecond);
        command(kSecond, CMD_OUTPUT_SWITCH);
        const int32_t rc = play(3 * kSecond);
        if (!pending) {
            EXPECT_EQ(rc, CMD_SONG_END);
            EXPECT_EQ(play_mode(), &out);
            continue;
        }
        EXPECT_EQ(rc, CMD_RELOAD);
        EXPECT_EQ(play_mode(), &other);
        EXPECT_EQ(pendingOutputDriver(), nullptr);
        EXPECT_GE(engineParts().playDriver.resumePosition, kSecond);
        play_mode() = &out;
    }
}

TEST_F(PlayerCommands, TheEarlyPollReactsWithoutRendering) {
    struct Case {
        int32_t code, value, result;
    } cases[] = {
        {CMD_VOLUME_DELTA, 10, CMD_VOLUME_DELTA},
        {CMD_PAUSE_TOGGLE, 0, 0},
        {CMD_RESYNC, 0, CMD_RESYNC},
        {CMD_RATE_CHANGE_AT_LOAD, 22050, CMD_RELOAD},
        {CMD_RATE_CHANGE, 3000, 0},
        {CMD_OUTPUT_SWITCH, 0, 0},
        {CMD_QUIT, 0, CMD_QUIT},
        {CMD_SEEK_TO, 5, CMD_SEEK_TO},
    };
    for (const Case &c : cases) {
        useDriver(false);
        command(0, c.code, c.value);
        EXPECT_EQ(pollPlayerCommandsEarly(), c.result) << c.code;
        switch (c.code) {
        case CMD_VOLUME_DELTA:
            EXPECT_EQ(playerSettings().amplification, 80);
            ASSERT_FALSE(events(EV_AMPLIFICATION).empty());
            EXPECT_EQ(events(EV_AMPLIFICATION).back().p1, 80);
            break;
        case CMD_PAUSE_TOGGLE:
            EXPECT_EQ(engineParts().playDriver.paused, 1);
            ASSERT_EQ(events(EV_PAUSE_STATE).size(), 1u);
            EXPECT_EQ(events(EV_PAUSE_STATE)[0].p1, 1);
            EXPECT_EQ(events(EV_PAUSE_STATE)[0].p2, 0);
            break;
        case CMD_RESYNC:
            EXPECT_EQ(device().discards, 1);
            break;
        case CMD_RATE_CHANGE_AT_LOAD:
            EXPECT_EQ(out.rate, 22050);
            EXPECT_EQ(engineParts().playDriver.resumePosition, 0);
            break;
        default:
            break;
        }
    }
    // A song read from standard input: the commands wait.
    useDriver(false);
    engineParts().playDriver.songFromStdin = true;
    command(0, CMD_QUIT);
    EXPECT_EQ(pollPlayerCommandsEarly(), 0);
    EXPECT_FALSE(script()[0].sent);
}

// A break (the console handler's count, or a terminate signal) is a quit for
// the early poll too, which is what runs while the last song drains from the
// device; a song from standard input is no exception.
TEST_F(PlayerCommands, TheEarlyPollQuitsOnABreak) {
    runBreakCounter()->store(1);
    EXPECT_EQ(pollPlayerCommandsEarly(), CMD_QUIT);
    engineParts().playDriver.songFromStdin = true;
    EXPECT_EQ(pollPlayerCommandsEarly(), CMD_QUIT);
    resetRunBreakCount();
}

TEST_F(PlayerCommands, ALoadStoppedWhilePausedEndsThePause) {
    command(0, CMD_PAUSE_TOGGLE);
    command(0, CMD_NEXT);
    EXPECT_EQ(pollPlayerCommandsEarly(), 0);
    EXPECT_EQ(engineParts().playDriver.paused, 1);
    EXPECT_EQ(pollPlayerCommandsEarly(), CMD_NEXT);
    EXPECT_EQ(engineParts().playDriver.paused, 0);
    auto states = events(EV_PAUSE_STATE);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[1].p1, 0);
}

TEST_F(PlayerCommands, TheEarlyPollSwitchesToAPendingDriver) {
    OutputDriver other = out;
    other.id = 'X';
    setPendingOutputDriver(&other);
    command(0, CMD_OUTPUT_SWITCH);
    EXPECT_EQ(pollPlayerCommandsEarly(), CMD_RELOAD);
    EXPECT_EQ(play_mode(), &other);
    EXPECT_EQ(engineParts().playDriver.resumePosition, 0) << "a song not yet playing starts from its beginning";
    play_mode() = &out;
}

}  // namespace
