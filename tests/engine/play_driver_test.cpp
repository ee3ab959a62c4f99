// Whole songs through the play driver into a capturing PCM driver: the early
// end, the ring-out, play-time reports, the commands that end a song, write
// failures, the per-channel reverb buses and the recorded PCM file of -M.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/block_pool.h"
#include "common/test_dir.h"
#include "engine/engine_parts.h"
#include "engine/pcm_file.h"
#include "engine/play_driver.h"
#include "engine/trace_queue.h"
#include "engine_fixture.h"
#include "pcm_builder.h"
#include "input/song_info.h"
#include "core/break_count.h"
#include "output/audio_queue.h"

namespace {

using enginetest::recorder;

// Filled by captureWrite and captureControl, and replaced as a whole by usePlayDriver, so counts
// and samples belong to one run of the play driver.
struct Capture {
    std::vector<int16_t> samples;  // interleaved as the driver received them
    // A negative value turns the limit off. Reaching the limit exactly is still accepted; the
    // first write that would go past it fails.
    int32_t failAfterBytes = -1;   // a write past this many bytes fails
    int32_t written = 0;
    int discards = 0;
    std::vector<int32_t> requests;
};
Capture gCapture;

int32_t captureOpen() { return 0; }
void captureClose() {}
// The limit is tested before anything is stored, so a refused write leaves `samples` and `written`
// as they were. `n` counts bytes, and two bytes make one 16-bit sample.
int32_t captureWrite(const char *bytes, int32_t n) {
    if (gCapture.failAfterBytes >= 0 && gCapture.written + n > gCapture.failAfterBytes) return -1;
    gCapture.written += n;
    const int16_t *p = reinterpret_cast<const int16_t *>(bytes);
    gCapture.samples.insert(gCapture.samples.end(), p, p + n / 2);
    return n;
}
// As a device: it has played all it was given but `deviceLag` frames.
int32_t gDeviceLag = -1;  // -1: not a device
// While gDeviceLag is negative, requests other than PM_REQ_DISCARD get -1, as from a driver that
// cannot tell its position. From 0 upwards the four queue requests are answered from the bytes
// written so far.
int32_t captureControl(int32_t request, void *arg) {
    gCapture.requests.push_back(request);
    if (gDeviceLag >= 0) {
        // Four bytes are one frame of 16-bit stereo, the only format in which the lag is used
        // here. With 52292 frames written and a lag of 8192, the device claims to have played
        // 44100.
        int32_t written = gCapture.written / 4;
        switch (request) {
        case PM_REQ_GETQSIZ:
            *static_cast<int32_t *>(arg) = 8 * 4096 * 4;
            return 0;
        case PM_REQ_GETSAMPLES:
            *static_cast<int32_t *>(arg) = written > gDeviceLag ? written - gDeviceLag : 0;
            return 0;
        case PM_REQ_GETFILLED:
            *static_cast<int32_t *>(arg) = 0;  // nothing to wait for at the end
            return 0;
        case PM_REQ_GETFILLABLE:
            *static_cast<int32_t *>(arg) = 1 << 20;
            return 0;
        default:
            break;
        }
    }
    // Reached in both modes, since the switch above breaks out for this request. The count lets a
    // test tell a cut-off song from one that played out.
    if (request == PM_REQ_DISCARD) {
        gCapture.discards++;
        return 0;
    }
    return -1;
}

// `sent` makes a command go out once, though its time stays in the past for the rest of the song.
struct ScriptedCommand {
    int32_t atSample;
    int32_t code;
    int32_t value;
    bool sent;
};
std::vector<ScriptedCommand> gScript;

int32_t scriptedRead(int32_t *value) {
    for (auto &c : gScript) {
        if (c.sent || engineParts().playState.currentSample < c.atSample) continue;
        c.sent = true;
        *value = c.value;
        return c.code;
    }
    return CMD_NONE;
}



constexpr int32_t kRate = 44100;

class PlayDriverTest : public enginetest::EngineTest {
protected:
    OutputDriver capture{kRate, ENC_16BIT | ENC_SIGNED, ODF_PCM, 0, {0, 0, 0, 0, 0}, "capture", 'C', nullptr,
                         captureOpen, captureClose, captureWrite, captureControl};
    OutputDriver *savedMode = nullptr;
    std::vector<SeqEvent> song;

    void SetUp() override {
        savedMode = play_mode();
        EngineTest::SetUp();
        usePlayDriver();
    }
    void TearDown() override {
        traceInit();
        EngineTest::TearDown();
        // Nothing may keep pointing at this test's driver.
        play_mode() = savedMode;
        audioQueueSetup();
    }
    void usePlayDriver(uint32_t encoding = ENC_16BIT | ENC_SIGNED) {
        gCapture = Capture{};
        gDeviceLag = -1;
        capture.flags = ODF_PCM;
        gScript.clear();
        runBreakCounter()->store(0);
        capture.encoding = encoding;
        play_mode() = &capture;
        throughPlayDriver = true;
        iface.read = scriptedRead;
        engineParts().playDriver.resumePosition = 0;
        audioQueueSetup();
        audioQueueSetSoftBuffer(0, 0);
        traceInit();
        song.clear();
    }
    void event(int32_t at, uint8_t code, int ch = 0, int d1 = 0, int d2 = 0) {
        song.push_back(SeqEvent{at, code, static_cast<uint8_t>(ch), static_cast<uint8_t>(d1), static_cast<uint8_t>(d2)});
    }
    int32_t play(int32_t eotAt) {
        event(eotAt, ME_EOT);
        return playSong(song.data(), eotAt);
    }
    int32_t framesOut() const {
        return static_cast<int32_t>(gCapture.samples.size() / (engineParts().engineOutput.mono ? 1 : 2));
    }
    // A tone that stops by itself after about 0.05 s: non-looping data.
    static std::unique_ptr<enginetest::TestInstrument> shortTone() {
        auto ti = std::make_unique<enginetest::TestInstrument>();
        auto data = enginetest::sineData(1100, 50.0);
        ti->pcm = enginetest::withGuard(data);
        ti->samples.push_back(enginetest::basicSample(data, kRate, 882000));
        ti->finish();
        return ti;
    }
    // A looping tone whose release takes about `releaseSeconds`.
    static std::unique_ptr<enginetest::TestInstrument> sustainedTone(double releaseSeconds) {
        auto ti = enginetest::loopingSine(1000.0, 22050, 40, SMODE_LOOP | SMODE_ENVELOPE);
        Sample &s = ti->sample();
        for (int i = 0; i < 3; i++) {
            s.envLevel[i] = kEnvFullScale;
            s.envRate[i] = kEnvFullScale;
        }
        s.envLevel[3] = s.envLevel[4] = s.envLevel[5] = 0;
        // One control step is 44 samples, about a millisecond.
        s.envRate[3] = static_cast<int32_t>(kEnvFullScale / (releaseSeconds * 1000.0));
        s.envRate[4] = s.envRate[5] = kEnvFullScale;
        return ti;
    }
    static bool logged(const std::string &text) { return recorder().sawMessage(text); }
};

TEST_F(PlayDriverTest, OnlyInaudibleEventsLeftEndTheSongEarly) {
    struct Case {
        bool noteAhead;
    } cases[] = {{false}, {true}};
    for (const Case &c : cases) {
        resetEngine();
        usePlayDriver();
        auto ti = shortTone();
        installMelodic(0, ti.get());
        event(0, ME_NOTEON, 0, 69, 100);
        // 2205 frames is also the length of the tone, so the voice ends by itself about when the
        // note-off comes.
        event(2205, ME_NOTEOFF, 0, 69, 0);
        // Volume changes at 10 to 14 s make no sound of their own. They are the five events that
        // the log line counts when the song ends early.
        for (int i = 0; i < 5; i++) event((10 + i) * kRate, ME_MAINVOLUME, 0, 100);
        // With this note-on in the list the song has to play on through the silence from the first
        // block to 19 s.
        if (c.noteAhead) event(19 * kRate, ME_NOTEON, 1, 60, 100);
        EXPECT_EQ(play(20 * kRate), CMD_SONG_END);
        if (c.noteAhead) {
            EXPECT_GE(framesOut(), 19 * kRate) << "a note-on within the next 32 events keeps the song going";
            EXPECT_FALSE(logged("Last 5 MIDI events are ignored"));
        } else {
            // The voice died in the first block; then one second of reverb tail.
            EXPECT_EQ(framesOut(), blockFrames() + kRate);
            EXPECT_TRUE(logged("Last 5 MIDI events are ignored"));
        }
    }
}

TEST_F(PlayDriverTest, RingOutIsBoundedAfterTheLastEvent) {
    struct Case {
        double releaseSeconds;
        int32_t expectedFrames;  // -1: at most the bound
    } cases[] = {
        // 1 s, then six half seconds of release, a 20-frame fade and 1 s more.
        {10.0, kRate + kRate + 6 * (kRate / 2) + 20 + kRate},
        {0.05, -1},
    };
    for (const Case &c : cases) {
        resetEngine();
        usePlayDriver();
        auto ti = sustainedTone(c.releaseSeconds);
        installMelodic(0, ti.get());
        event(0, ME_NOTEON, 0, 69, 100);
        EXPECT_EQ(play(kRate), CMD_SONG_END);
        if (c.expectedFrames > 0) {
            EXPECT_EQ(framesOut(), c.expectedFrames);
            EXPECT_TRUE(logged("Playing time: ~8 seconds"));  // 6 s rendered, reported + 2
        } else {
            EXPECT_LE(framesOut(), kRate + kRate + kRate / 2 + 20 + kRate);
            EXPECT_GE(framesOut(), kRate + kRate + 20 + kRate);
        }
        EXPECT_EQ(engineParts().voiceTable.upperVoices, 0);
        EXPECT_TRUE(logged("Notes cut: 0"));
        EXPECT_TRUE(logged("Notes lost totally: 0"));
        // The very end is silent: the voices are gone and no reverb ran.
        for (int32_t i = 1; i <= 2 * 1000; i++) ASSERT_EQ(gCapture.samples[gCapture.samples.size() - i], 0);
    }
}

TEST_F(PlayDriverTest, ASongWithoutVoicesGetsOneSecondAfterItsEnd) {
    event(0, ME_MAINVOLUME, 0, 100);
    event(3 * kRate, ME_NOTEON, 0, 60, 100);  // no instrument: nothing sounds
    EXPECT_EQ(play(3 * kRate + 100), CMD_SONG_END);
    // 132300 + 100 + 44100 = 176500 frames. With no voice to ring out, neither the half-second
    // steps nor the 20-frame fade are added.
    EXPECT_EQ(framesOut(), 3 * kRate + 100 + kRate);
}

TEST_F(PlayDriverTest, PlayTimeIsReportedWhenSecondsOrVoicesChange) {
    auto ti = sustainedTone(0.01);
    installMelodic(0, ti.get());
    event(0, ME_NOTEON, 0, 69, 100);
    event(2 * kRate, ME_NOTEOFF, 0, 69, 0);
    event(4 * kRate, ME_NOTEON, 1, 60, 100);  // keeps the song from ending early
    play(4 * kRate + 10);
    auto times = recorder().ofType(EV_PLAY_TIME);
    ASSERT_FALSE(times.empty());
    std::vector<std::pair<intptr_t, intptr_t>> seen;
    for (const auto &e : times) {
        // `p1` is the time in seconds and `p2` the number of voices. A new report is due when
        // either changes, so two neighbouring pairs must differ.
        std::pair<intptr_t, intptr_t> v{e.p1, e.p2};
        if (!seen.empty()) {
            EXPECT_NE(seen.back(), v) << "a report repeats the previous one";
        }
        seen.push_back(v);
    }
    EXPECT_EQ(seen.front(), (std::pair<intptr_t, intptr_t>{0, 1}));
    bool sawSecondOne = false, sawNoVoices = false;
    for (auto &v : seen) {
        // The pair (1, 1) shows the second ticking over under a held note. The pair (2, 0) shows
        // the voice count falling within second 2, as the 0.01 s release is over soon after the
        // note-off at 2 s.
        if (v.first == 1 && v.second == 1) sawSecondOne = true;
        if (v.first == 2 && v.second == 0) sawNoVoices = true;
    }
    EXPECT_TRUE(sawSecondOne);
    EXPECT_TRUE(sawNoVoices);
    // Seconds never go back while the song plays on.
    for (size_t i = 1; i < seen.size(); i++) EXPECT_GE(seen[i].first, seen[i - 1].first);
}

TEST_F(PlayDriverTest, CommandsThatEndTheSong) {
    struct Case {
        int32_t code;
        int32_t atSeconds;
        int32_t result;
        bool discards;
    } cases[] = {
        {CMD_QUIT, 1, CMD_QUIT, true},
        {CMD_NEXT, 1, CMD_NEXT, true},
        {CMD_SKIP_FILE, 1, CMD_SKIP_FILE, true},
        {CMD_SONG_END, 1, CMD_SONG_END, true},
        {CMD_STOP_FILE, 1, CMD_STOP_FILE, true},
        {CMD_PREVIOUS_FILE, 1, CMD_PREVIOUS_FILE, true},
        {CMD_PREVIOUS, 1, CMD_PREVIOUS_FILE, true},
        {CMD_PREVIOUS, 3, CMD_RESTART, true},
        {CMD_RELOAD, 3, CMD_RELOAD, true},
    };
    for (const Case &c : cases) {
        resetEngine();
        usePlayDriver();
        auto ti = sustainedTone(0.01);
        installMelodic(0, ti.get());
        event(0, ME_NOTEON, 0, 69, 100);
        event(8 * kRate, ME_NOTEOFF, 0, 69, 0);
        gScript.push_back({c.atSeconds * kRate, c.code, 0, false});
        EXPECT_EQ(play(8 * kRate + 10), c.result) << c.code;
        EXPECT_LT(framesOut(), (c.atSeconds + 1) * kRate) << c.code;
        EXPECT_EQ(gCapture.discards > 0, c.discards) << c.code;
        if (c.code == CMD_RELOAD) {
            // A file driver cannot tell what was heard: the play resumes from the render position.
            EXPECT_GE(engineParts().playDriver.resumePosition, c.atSeconds * kRate);
            EXPECT_LT(engineParts().playDriver.resumePosition, c.atSeconds * kRate + blockFrames());
        }
    }
}

TEST_F(PlayDriverTest, TheQuitFlagEndsTheSongAtTheNextPoll) {
    auto ti = sustainedTone(0.01);
    installMelodic(0, ti.get());
    event(0, ME_NOTEON, 0, 69, 100);
    runBreakCounter()->store(1);  // a console break
    EXPECT_EQ(play(5 * kRate), CMD_QUIT);
    resetRunBreakCount();
    EXPECT_EQ(framesOut(), 0);
    EXPECT_EQ(gCapture.discards, 0) << "the end of the run discards, not the song";
}

TEST_F(PlayDriverTest, AFailedWriteEndsTheSongWithMinusOne) {
    auto ti = sustainedTone(0.01);
    installMelodic(0, ti.get());
    event(0, ME_NOTEON, 0, 69, 100);
    // Room for exactly three blocks of four-byte frames. The fourth write would go past the limit,
    // so it is refused whole and three blocks remain in the capture.
    gCapture.failAfterBytes = 3 * blockFrames() * 4;
    EXPECT_EQ(play(5 * kRate), -1);
    EXPECT_EQ(framesOut(), 3 * blockFrames());
}

// Lyrics with tracing on, through a device that is `lag` frames behind what
// it was given: each arrives when the device has played up to its time.
int32_t gWrittenAtLyric = -1;
void lyricSeen(ControlEvent *ev) {
    // Keeps the first lyric's moment only, as the number of frames the device had been given by
    // then. The test sets it back to -1 before playing.
    if (ev->type == EV_LYRIC_TEXT && gWrittenAtLyric < 0) gWrittenAtLyric = gCapture.written / 4;
}

TEST_F(PlayDriverTest, ATracedLyricArrivesWhenTheDevicePlaysIt) {
    const int32_t lag = 2 * blockFrames();
    gDeviceLag = lag;
    capture.flags = ODF_PCM | ODF_DEVICE_QUEUE;
    // The flags and the lag changed after usePlayDriver set up the queue, so the queue is set up
    // again to see a device with a queue of its own.
    audioQueueSetup();
    audioQueueSetSoftBuffer(0, 0);
    iface.trace = 1;
    iface.opened = 1;
    iface.event = lyricSeen;
    gWrittenAtLyric = -1;
    event(kRate, ME_LYRIC, 0, 1, 0);
    event(3 * kRate - 100, ME_NOTEON, 0, 60, 100);  // no instrument: keeps the song going
    play(3 * kRate);
    ASSERT_GE(gWrittenAtLyric, 0) << "the lyric never arrived";
    // The device has played what was written less the lag, so it reaches 44100 when 44100 + 8192 =
    // 52292 frames are written. The position is looked at block by block, which allows up to one
    // block of 4096 more.
    EXPECT_GE(gWrittenAtLyric, kRate + lag);
    EXPECT_LT(gWrittenAtLyric, kRate + lag + blockFrames()) << "it arrived late, at " << gWrittenAtLyric;
    iface.trace = 0;
}

TEST_F(PlayDriverTest, ADriverThatPlaysNothingStopsAtTheLastEvent) {
    // Without ODF_PCM no sound is rendered for the driver, so the song gets neither the ring-out
    // nor the second after its end, and nothing is written.
    capture.flags = 0;
    event(0, ME_NOTEON, 0, 60, 100);
    event(100, ME_NOTEOFF, 0, 60, 0);
    EXPECT_EQ(play(200), CMD_SONG_END);
    EXPECT_EQ(framesOut(), 0);
}

// The loop's step for one event renders up to the event's time (its stamp
// scaled by the tempo ratio) first. A command that render returns ends the
// song without the event; a seek inside it is reported once more by the step,
// which leaves the event for the loop's new place.
TEST_F(PlayDriverTest, AnEventWaitsForTheFramesBeforeIt) {
    struct Case {
        int32_t command;
        bool applied;
        int32_t returned;
    } cases[] = {{CMD_NONE, true, 0}, {CMD_SEEK_TO, false, 0}, {CMD_QUIT, false, CMD_QUIT}};
    for (const Case &c : cases) {
        resetEngine();
        usePlayDriver();
        const int32_t block = blockFrames();
        event(block, ME_MAINVOLUME, 0, 33);
        event(4 * block, ME_EOT);
        engineParts().playDriver.eventArray = song.data();
        engineParts().playDriver.songLength = 8 * block;
        engineParts().playState.currentEvent = song.data();
        engineParts().playState.timeRatio = 2.0;
        engineParts().playDriver.endCheck = false;  // no early end: the song has no voices
        if (c.command != CMD_NONE) gScript.push_back({0, c.command, 100, false});
        EXPECT_EQ(playEvent(&song[0]), c.returned) << c.command;
        EXPECT_EQ(engineParts().channelStates[0].mainVolume == 33, c.applied) << c.command;
        if (c.command == CMD_NONE) {
            EXPECT_EQ(framesOut(), 2 * block);
        }
        if (c.command == CMD_SEEK_TO) {
            EXPECT_EQ(engineParts().playState.currentSample, 100);
            EXPECT_EQ(recorder().ofType(EV_PLAY_TIME).size(), 2u) << "the seek's report and the step's";
        }
    }
}

TEST_F(PlayDriverTest, TheLastEventEndsTheSong) {
    event(0, ME_EOT);
    engineParts().playDriver.eventArray = song.data();
    engineParts().playState.currentEvent = song.data();
    EXPECT_EQ(playEvent(&song[0]), CMD_SONG_END);
    EXPECT_EQ(framesOut(), kRate) << "the second of reverb tail after the end";
}

TEST_F(PlayDriverTest, PerChannelReverbBusesOnlyInStereo) {
    // A channel's reverb send shapes the tail only where the channel feeds a
    // bus of its own: in stereo. In mono the whole output goes through the
    // reverb alike, whatever the send.
    auto tailEnergy = [](const std::vector<int16_t> &s, bool mono) {
        const size_t stride = mono ? 1 : 2;
        double e = 0;
        for (size_t i = static_cast<size_t>(0.3 * kRate) * stride; i < static_cast<size_t>(2 * kRate) * stride; i++)
            e += static_cast<double>(s[i]) * s[i];
        return e;
    };
    for (bool mono : {false, true}) {
        std::vector<int16_t> out[2];
        int32_t lastActive[2] = {};
        const int sends[2] = {100, 10};
        for (int k = 0; k < 2; k++) {
            resetEngine();
            usePlayDriver(ENC_16BIT | ENC_SIGNED | (mono ? ENC_MONO : 0));
            playerSettings().reverbMode = 1;
            auto ti = sustainedTone(0.01);
            installMelodic(0, ti.get());
            song.clear();
            event(0, ME_REVERB_EFFECT, 0, sends[k]);
            event(0, ME_NOTEON, 0, 69, 100);
            event(kRate / 10, ME_NOTEOFF, 0, 69, 0);
            event(7 * kRate, ME_NOTEON, 1, 60, 100);  // keeps the song going, plays nothing
            play(7 * kRate + 10);
            out[k] = gCapture.samples;
            lastActive[k] = engineParts().channelStates[0].lastActiveSample;
            ASSERT_GE(out[k].size(), static_cast<size_t>(2 * kRate) * (mono ? 1 : 2));
        }
        if (mono) {
            EXPECT_EQ(out[0], out[1]) << "the send level changed the mono output";
            continue;
        }
        EXPECT_GT(tailEnergy(out[0], false), 2 * tailEnergy(out[1], false));
        // The channel was last active when its note ended (the second block
        // of 4096 frames), so its own bus was given up 4 s after.
        EXPECT_GT(lastActive[0], kRate / 10);
        EXPECT_LE(lastActive[0], 3 * blockFrames());
    }
}

TEST_F(PlayDriverTest, ARecordedPcmFilePlaysInsteadOfTheVoices) {
    using namespace pcmtest;
    ScratchDir dir(ScratchDir::Stay);
    const std::string base = dir.file("song.mid");
    std::vector<int16_t> pcm;
    for (int i = 0; i < 6000; i++) pcm.push_back(static_cast<int16_t>((i * 97) % 65536 - 32768));
    WaveLayout tagged;  // chunks of other kinds around the format, one of odd length
    tagged.beforeFormat = riffChunk("LIST", std::string("INFOISFT\x03\0\0\0ab\0", 15));
    tagged.afterFormat = riffChunk("fact", std::string(4, '\0'));
    AiffLayout late;  // the sound data far from the start, after an offset
    late.beforeCommon = iffChunk("APPL", std::string(201, 'x'));
    late.afterCommon = iffChunk("MARK", std::string(2, '\0'));
    late.offset = 6;
    AiffLayout plainAifc;
    plainAifc.compression = "NONE";
    struct Case {
        const char *option;
        std::string file;
        std::string bytes;
        int32_t mode;
    } cases[] = {
        {"auto", base + ".wav", waveFile(pcm), 1},
        {nullptr, dir.file("take.WAV"), waveFile(pcm, tagged), 1},
        {nullptr, dir.file("take.aiff"), aiffFile(pcm), 2},
        {nullptr, dir.file("late.aiff"), aiffFile(pcm, late), 2},
        {nullptr, dir.file("plain.aiff"), aiffFile(pcm, plainAifc), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        resetEngine();
        usePlayDriver();
        dir.write(c.file.substr(dir.str().size() + 1), c.bytes);
        setSettingText(&playerSettings().pcmFileName, c.option ? c.option : c.file.c_str());
        SongInfo *info = find_song_info(base.c_str(), 1);
        currentSongInfo() = info;
        info->pcmMode = 0;
        openPcmFile();
        ASSERT_EQ(info->pcmMode, c.mode) << log.all();
        EXPECT_TRUE(log.texts(MSG_WARNING).empty()) << log.all();
        engineParts().engineSong.pcmMode = info->pcmMode;
        event(0, ME_NOTEON, 0, 60, 100);
        play(5000);
        closePcmFile();
        engineParts().engineSong.pcmMode = 0;
        EXPECT_EQ(info->pcmFileName, nullptr);
        ASSERT_GE(gCapture.samples.size(), pcm.size());
        for (size_t i = 0; i < pcm.size(); i++) ASSERT_EQ(gCapture.samples[i], pcm[i]) << " at " << i;
        // Past the recording the song goes on in silence.
        for (size_t i = pcm.size(); i < gCapture.samples.size(); i++) ASSERT_EQ(gCapture.samples[i], 0) << i;
    }
    setSettingText(&playerSettings().pcmFileName, nullptr);
}

// A file whose samples cannot be played as they are is named and left alone:
// the song plays its voices. One recorded for another output still plays,
// with a warning.
TEST_F(PlayDriverTest, APcmFileThatCannotPlayKeepsTheVoices) {
    using namespace pcmtest;
    ScratchDir dir(ScratchDir::Stay);
    const std::vector<int16_t> pcm(400, 1000);
    WaveLayout eightBit;
    eightBit.bits = 8;
    WaveLayout floats;
    floats.format = 3;
    floats.bits = 32;
    WaveLayout mono;
    mono.channels = 1;
    AiffLayout ulaw;
    ulaw.compression = "ulaw";
    std::string noData = waveFile(pcm);
    noData.resize(36);  // the format chunk, and nothing after it
    struct Case {
        const char *name;
        std::string bytes;
        int32_t mode;
        std::string warning;  // after the file's name
    } cases[] = {
        {"eight.wav", waveFile(pcm, eightBit), 0, ": only 16-bit PCM samples can be played"},
        {"float.wav", waveFile(pcm, floats), 0, ": only 16-bit PCM samples can be played"},
        {"ulaw.aiff", aiffFile(pcm, ulaw), 0, ": only 16-bit PCM samples can be played"},
        {"text.wav", "just some words, long enough for a header", 0, ": not a RIFF WAVE file"},
        {"text.aiff", "just some words, long enough for a header", 0, ": not an AIFF file"},
        {"short.wav", noData, 0, ": no sound data found"},
        {"mono.wav", waveFile(pcm, mono), 1, ": recorded as 1-channel sound at 44100 Hz; the output is 2-channel at 44100 Hz"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        resetEngine();
        usePlayDriver();
        const std::string file = dir.write(c.name, c.bytes);
        setSettingText(&playerSettings().pcmFileName, file.c_str());
        SongInfo *info = find_song_info(dir.file("song.mid").c_str(), 1);
        currentSongInfo() = info;
        info->pcmMode = 0;
        openPcmFile();
        EXPECT_EQ(info->pcmMode, c.mode);
        EXPECT_EQ(log.texts(MSG_WARNING), std::vector<std::string>{file + c.warning});
        closePcmFile();
    }
    setSettingText(&playerSettings().pcmFileName, nullptr);
}

TEST_F(PlayDriverTest, AMissingPcmFileLeavesTheVoices) {
    setSettingText(&playerSettings().pcmFileName, "auto");
    SongInfo *info = find_song_info("/nonexistent/x.mid", 1);
    currentSongInfo() = info;
    info->pcmMode = 0;
    openPcmFile();
    EXPECT_EQ(info->pcmMode, 0);
    EXPECT_TRUE(logged("wav filename: /nonexistent/x.mid.wav"));
    EXPECT_TRUE(logged("open failed."));
    EXPECT_TRUE(logged("aiff filename: /nonexistent/x.mid.aiff"));
    closePcmFile();
    setSettingText(&playerSettings().pcmFileName, nullptr);
}

}  // namespace
