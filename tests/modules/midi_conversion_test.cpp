// Module to MIDI conversion: output names, the sample map (its lines, its
// writer and reader), and whole conversions of small event arrays made in the
// test, read back from the written SMF.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "common/test_dir.h"
#include "core/control.h"
#include "input/song_info.h"
#include "instruments/default_instrument.h"
#include "log_capture.h"
#include "modules/midi_conversion.h"
#include "modules/modules.h"
#include "output/output.h"

namespace {

// Feeds songs, samples and map lines made in memory to the module-to-MIDI converter and checks the
// names, settings, log texts and file bytes that come out. The fixture selects output driver 'm',
// fixes the rate and the song, and resets the shared conversion settings before each test.
// installPatch fills the global patch slots, moduleSong supplies the events, and parseSmf turns a
// written file into messages that find() filters by track and leading bytes. Because patches and
// settings are global, a test must install its patches before it starts a conversion.
std::string readFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// One channel message or meta event of a written SMF, at its absolute tick.
struct Message {
    int track;
    long tick;
    // For a meta event the length byte is kept too, so its data starts at index 3 and a search
    // prefix must include the length, as in FF 21 01 00.
    std::vector<uint8_t> bytes;  // status and data (meta: FF, type, data)
};

// The header values stay -1 until they are read. Look at `ok` before relying on the messages,
// since a failed parse leaves those read so far in place.
struct Smf {
    int format = -1, tracks = -1, division = -1;
    std::vector<Message> messages;
    bool ok = false;
    // Messages of one track whose bytes begin with `prefix`.
    std::vector<Message> find(int track, std::vector<uint8_t> prefix) const {
        std::vector<Message> out;
        // The size test comes before std::equal, which would otherwise read past the end of a
        // message shorter than the prefix.
        for (const Message &m : messages)
            if (m.track == track && m.bytes.size() >= prefix.size() &&
                std::equal(prefix.begin(), prefix.end(), m.bytes.begin()))
                out.push_back(m);
        return out;
    }
};

// A strict reader of what the writer produces: no running status, lengths exact.
Smf parseSmf(const std::string &d) {
    Smf smf;
    auto u8 = [&](size_t p) { return static_cast<uint8_t>(d[p]); };
    // Reads n bytes, most significant first: 01 E0 gives 1 << 8 | 0xE0 = 480.
    auto be = [&](size_t p, int n) {
        long v = 0;
        for (int i = 0; i < n; i++) v = v << 8 | u8(p + i);
        return v;
    };
    // A header chunk takes 14 bytes: the tag, a length of 6 and three 16-bit fields. The size is
    // tested first, so the reads after it stay inside the string.
    if (d.size() < 14 || d.compare(0, 4, "MThd") != 0 || be(4, 4) != 6) return smf;
    smf.format = static_cast<int>(be(8, 2));
    smf.tracks = static_cast<int>(be(10, 2));
    smf.division = static_cast<int>(be(12, 2));
    size_t p = 14;
    std::vector<int> trackNumbers;
    for (int t = 0; t < smf.tracks; t++) {
        if (p + 8 > d.size() || d.compare(p, 4, "MTrk") != 0) return smf;
        // The chunk length does not count the 8 bytes of tag and length, so they are added to find
        // where the track ends.
        const size_t end = p + 8 + static_cast<size_t>(be(p + 4, 4));
        if (end > d.size()) return smf;
        p += 8;
        // Delta times add up within one track, so the absolute tick starts again at 0 for each.
        long tick = 0;
        int number = -1;
        bool ended = false;
        while (p < end) {
            long delta = 0;
            // Seven bits come from each byte, and a clear high bit marks the last one: 81 00 gives
            // 1 << 7 | 0 = 128. A fourth byte that still has the high bit set fails the parse, as
            // a delta time has at most four bytes.
            for (int i = 0;; i++) {
                const uint8_t b = u8(p++);
                delta = delta << 7 | (b & 0x7F);
                if (!(b & 0x80)) break;
                if (i == 3) return smf;
            }
            tick += delta;
            Message m{t, tick, {}};
            const uint8_t st = u8(p);
            if (st == 0xFF) {
                const uint8_t type = u8(p + 1);
                // The meta length is taken as a single byte, which holds for lengths up to 127.
                const uint8_t len = u8(p + 2);
                m.bytes.assign(d.begin() + static_cast<long>(p), d.begin() + static_cast<long>(p + 3 + len));
                p += 3 + len;
                if (type == 0x21) number = m.bytes[3];
                if (type == 0x2F) ended = true;
            } else {
                // A data byte where a status byte belongs would mean running status, which this
                // reader rejects.
                if (!(st & 0x80)) return smf;
                // Program change (Cx) and channel pressure (Dx) carry one data byte, and the other
                // channel messages carry two.
                const int n = (st & 0xF0) == 0xC0 || (st & 0xF0) == 0xD0 ? 2 : 3;
                m.bytes.assign(d.begin() + static_cast<long>(p), d.begin() + static_cast<long>(p + n));
                p += n;
            }
            smf.messages.push_back(m);
        }
        // The last event must finish exactly at the chunk's end, and an end-of-track event (type
        // 2F) must have been seen.
        if (p != end || !ended) return smf;
        (void)number;
    }
    // Only this line can set `ok`, so every early return reports failure. Bytes left over after
    // the last track also make it false.
    smf.ok = p == d.size();
    return smf;
}

// Special patch n with one sample of `frames` frames (looped or not) at 8287 Hz.
void installPatch(int n, int32_t frames, bool loops, int period = 20) {
    freeSpecialPatches(n);
    SpecialPatch *sp = static_cast<SpecialPatch *>(calloc(1, sizeof(SpecialPatch)));
    sp->kind = INSTR_MOD;
    sp->sampleCount = 1;
    sp->samples = static_cast<Sample *>(calloc(1, sizeof(Sample)));
    Sample &s = sp->samples[0];
    s.pcm = static_cast<int16_t *>(calloc(static_cast<size_t>(frames) + 2, sizeof(int16_t)));
    for (int32_t i = 0; i < frames + 2; i++) s.pcm[i] = (i % period) < period / 2 ? 12000 : -12000;
    s.ownsPcm = 1;
    s.dataEnd = frames << 12;
    s.loopBegin = 0;
    s.loopEnd = loops ? frames << 12 : 0;
    s.modeFlags = static_cast<uint8_t>(SMODE_ENVELOPE | (loops ? SMODE_LOOP : 0));
    s.recordedRate = 8287;
    s.freqRoot = 65406;
    specialPatches()[n] = sp;
}

class MidiConversionTest : public ::testing::Test {
protected:
    void SetUp() override {
        freeSpecialPatches(-1);
        selectOutputDriver('m');
        savedName = play_mode()->name;
        play_mode()->name = nullptr;
        savedRate = play_mode()->rate;
        play_mode()->rate = 32000;
        currentSongInfo() = find_song_info("song.mod", 1);
        currentSongInfo()->division = 24;
        resetMidiConversion();
    }
    void TearDown() override {
        freeSpecialPatches(-1);
        freeMidiTracks();
        play_mode()->name = savedName;
        play_mode()->rate = savedRate;
    }
    char *savedName = nullptr;
    int32_t savedRate = 0;
};

TEST_F(MidiConversionTest, OutputNamesFollowTheSong) {
    struct Case {
        const char *song, *output, *midi, *map;
    } cases[] = {
        {"tunes/song.old.mod", nullptr, "tunes/song_old.mid", "tunes/song_old.m2m"},
        {"song.mod", "out.mid", "out.mid", "song.m2m"},
        {"x.MOD.gz", nullptr, "x.mid", "x.m2m"},
        {"dir/a.zip#sub/b.xm", nullptr, "dir/a_zip_sub_b.mid", "dir/a_zip_sub_b.m2m"},
    };
    for (const Case &c : cases) {
        makeMidiOutputNames(c.song, c.output);
        EXPECT_EQ(midiConversion().midiFileName, c.midi) << c.song;
        EXPECT_EQ(midiConversion().mapFileName, c.map) << c.song;
    }
}

TEST_F(MidiConversionTest, SampleMapLines) {
    const float units = 8191.0f / 24;
    struct Case {
        const char *line;
        bool read;
        int sample, program, bank, transpose, fine, volume, chord;
        bool drum, skipped;
    } cases[] = {
        {"3 48M1 -12 0.5 80", true, 3, 48, 0, -12, static_cast<int>(0.5 * units), 80, 1, false, false},
        {"5 36* 0 !0 100\n", true, 5, 36, 0, 0, 0, 100, -1, true, false},
        {"7\t\t!12\t\t0\t\t!0.25\t100\r\n", true, 7, 12, 0, 0, 0, 100, -1, false, true},
        {"8 2/40 3 -1 90", true, 8, 40, 2, 3, static_cast<int>(-1 * units), 90, -1, false, false},
        {"9 200 0 0 100", true, 9, 127, 0, 0, 0, 100, -1, false, false},  // program clamped
        {"10 300/-5 0 0 100", true, 10, 5, 127, 0, 0, 100, -1, false, false},
        {"11 50d2 0 0 100", true, 11, 50, 0, 0, 0, 100, 8, false, false},
        {"12 50mM 0 0 100", true, 12, 50, 0, 0, 0, 100, 0, false, false},  // 'M' is looked for first
        {"13 50f 0 0 100", true, 13, 50, 0, 0, 0, 100, 9, false, false},
        {"14 50M3 0 0 100", false, 14, 0, 0, 0, 0, 0, 0, false, false},  // position digit outside 0..2
        {"0 1 0 0 100", false, 0, 0, 0, 0, 0, 0, 0, false, false},
        {"256 1 0 0 100", false, 0, 0, 0, 0, 0, 0, 0, false, false},
        {"-3 1 0 0 100", false, 0, 0, 0, 0, 0, 0, 0, false, false},
        {"# 15 1 0 0 100", false, 0, 0, 0, 0, 0, 0, 0, false, false},
        {"\n", false, 0, 0, 0, 0, 0, 0, 0, false, false},
        {"\r\n", false, 0, 0, 0, 0, 0, 0, 0, false, false},
        {"16 48 0", false, 16, 0, 0, 0, 0, 0, 0, false, false},  // too few fields
        {"17 0123456789012345678901234567890123456789012345678901234567890123456789 0 0 100", false, 17, 0, 0, 0, 0,
         0, 0, false, false},  // a field too long for its buffer
        {"18 48x 0z 0 100", false, 18, 0, 0, 0, 0, 0, 0, false, false},
    };
    for (const Case &c : cases) {
        resetMidiConversion();
        const ModuleSampleSettings before = midiConversion().samples[c.sample];
        EXPECT_EQ(parseSampleMapLine(c.line), c.read) << c.line;
        const ModuleSampleSettings &s = midiConversion().samples[c.sample];
        if (!c.read) {
            EXPECT_EQ(s.program, before.program) << c.line;
            EXPECT_EQ(s.volumePercent, before.volumePercent) << c.line;
            continue;
        }
        EXPECT_EQ(s.program, c.program) << c.line;
        EXPECT_EQ(s.bank, c.bank) << c.line;
        EXPECT_EQ(s.transpose, c.transpose) << c.line;
        EXPECT_EQ(s.fineTune, c.fine) << c.line;
        EXPECT_EQ(s.volumePercent, c.volume) << c.line;
        EXPECT_EQ(s.chord, c.chord) << c.line;
        EXPECT_EQ(s.isDrum, c.drum) << c.line;
        EXPECT_EQ(s.isSkipped, c.skipped) << c.line;
    }
    // The start values: program n, above 127 n - 127.
    resetMidiConversion();
    EXPECT_EQ(midiConversion().samples[5].program, 5);
    EXPECT_EQ(midiConversion().samples[130].program, 3);
    EXPECT_EQ(midiConversion().samples[255].program, 127);
}

TEST_F(MidiConversionTest, SampleMapIsCreatedFromEstimatesAndReadBack) {
    ScratchDir dir;
    LogCapture log;
    installPatch(1, 4000, true, 20);  // 8287 / 20 = 414 Hz: about note 68, an octave and more above 36
    installPatch(3, 4000, true, 80);
    midiConversion().mapFileName = "song.m2m";
    read_sample_map();
    EXPECT_EQ(log.count("Couldn't open 'song.m2m' cfg file.  Creating song.m2m ..."), 1);
    const std::string text = readFile("song.m2m");
    ASSERT_EQ(text.substr(0, 51), "# Sample\tProgram\t\tTranspose\tFineTuning\t%Volume\n\n1\t\t");
    EXPECT_NE(text.find("\n# 2 unused\n3\t\t3\t\t"), std::string::npos) << text;
    const int transpose1 = midiConversion().samples[1].transpose;
    EXPECT_NEAR(transpose1, 68 - 36, 1);
    EXPECT_NEAR(midiConversion().samples[3].transpose, transpose1 - 24, 1);
    // The fine tuning is written with its '!', so it reads back as 0.
    EXPECT_EQ(midiConversion().samples[1].fineTune, 0);
    EXPECT_GE(log.countContaining("Sample   1 Freq "), 1);

    // Written and read again: the same values.
    midiConversion().samples[1].program = 48;
    midiConversion().samples[1].chord = 1;
    midiConversion().samples[3].chord = 9;
    midiConversion().samples[3].transpose = -7;
    ASSERT_EQ(write_sample_map("again.m2m"), 1);
    const ModuleSampleSettings one = midiConversion().samples[1], three = midiConversion().samples[3];
    resetMidiConversion();
    midiConversion().mapFileName = "again.m2m";
    read_sample_map();
    EXPECT_EQ(midiConversion().samples[1].program, one.program);
    EXPECT_EQ(midiConversion().samples[1].chord, one.chord);
    EXPECT_EQ(midiConversion().samples[1].transpose, one.transpose);
    EXPECT_EQ(midiConversion().samples[3].chord, three.chord);
    EXPECT_EQ(midiConversion().samples[3].transpose, -7);
    EXPECT_NE(readFile("again.m2m").find("1\t\t48M1\t\t"), std::string::npos);
}

// A module song as the import makes it, stamps in samples at 32000 Hz with
// 640 samples per tick (125 bpm, 24 ticks per quarter note).
std::vector<SeqEvent> moduleSong() {
    std::vector<SeqEvent> ev;
    // The values are cut to eight bits, so a parameter may exceed the MIDI limit of 127, as the
    // bend range of 128 below does.
    auto add = [&](int32_t stamp, int code, int chan, int d1, int d2 = 0) {
        ev.push_back({stamp, static_cast<uint8_t>(code), static_cast<uint8_t>(chan), static_cast<uint8_t>(d1),
                      static_cast<uint8_t>(d2)});
    };
    const int32_t t = 480000;
    // The tempo of 480000 microseconds per quarter note is 0x075300. Its low byte 00 travels in
    // the channel field, the high byte 07 in the first value and the middle byte 53 in the second.
    add(0, ME_TEMPO, t & 0xFF, (t >> 16) & 0xFF, (t >> 8) & 0xFF);
    for (int c : {0, 2, 4, 9}) {
        add(0, ME_RPN_LSB, c, 0);
        add(0, ME_RPN_MSB, c, 0);
        add(0, ME_DATA_ENTRY_MSB, c, 128);
        add(0, ME_EXPRESSION, c, 127);
    }
    add(0, ME_SET_PATCH, 0, 3);
    add(0, ME_SET_PATCH, 2, 5);
    add(0, ME_SET_PATCH, 4, 6);
    add(0, ME_SET_PATCH, 9, 4);
    // Stamp 640 is one module tick. At 480 ticks per quarter note in the file against 24 in the
    // module, it is written as tick 20, and stamp 32000 as tick 1000.
    add(640, ME_NOTEON, 0, 60, 127);
    add(640, ME_NOTEON, 2, 40, 127);
    add(640, ME_NOTEON, 4, 36, 127);
    add(640, ME_NOTEON, 9, 50, 127);
    add(1280, ME_PAN, 2, 10);
    add(32000, ME_NOTEOFF, 0, 60, 63);
    add(32000, ME_NOTEOFF, 2, 40, 63);
    add(32000, ME_NOTEOFF, 4, 36, 63);
    add(32000, ME_NOTEOFF, 9, 50, 63);
    add(40000, ME_EOT, 0, 0);
    return ev;
}

TEST_F(MidiConversionTest, AWholeConversion) {
    ScratchDir dir;
    LogCapture log;
    installPatch(3, 100000, true);
    installPatch(4, 100000, true);
    installPatch(5, 100000, true);
    installPatch(6, 1000, false);  // 1000 frames at 8287 Hz: gone after 3861 output samples
    // Samples 4 and 6 have no line here, so they keep their start values. That is why program 4 is
    // expected for voice 9 further down.
    dir.write("song.m2m",
              "# Sample\tProgram\t\tTranspose\tFineTuning\t%Volume\n\n"
              "3 48M1 -12 0.5 80\n"
              "5 36* 0 !0 100\n");
    std::vector<SeqEvent> ev = moduleSong();
    // The last event's stamp, 40000, is passed along with the events, so the list has to stay in
    // time order and end with ME_EOT.
    EXPECT_EQ(write_module_as_midi(ev.data(), ev.back().stamp), CMD_SONG_END);
    EXPECT_EQ(log.count("Output song.mid"), 1);
    const Smf smf = parseSmf(readFile("song.mid"));
    ASSERT_TRUE(smf.ok);
    EXPECT_EQ(smf.format, 1);
    EXPECT_EQ(smf.division, 480);
    // Voices 0 and 4 keep their tracks, voice 2 plays drums on track 9, voice
    // 9's melodic notes go to the first track no voice uses: 1.
    EXPECT_EQ(smf.tracks, 4);
    EXPECT_EQ(log.count("Number of tracks actually used: 4"), 1);
    EXPECT_EQ(log.count("Track accepting drum refugees: 1"), 1);
    std::map<int, int> trackOf;  // written track index -> track number, from the order 0, 1, 4, 9
    const int order[4] = {0, 1, 4, 9};

    // Track 0: the bend range of 128 written as 24, the chord, the expression at 80 %.
    const int t0 = 0, t1 = 1, t4 = 2, t9 = 3;
    (void)order;
    EXPECT_EQ(smf.find(t0, {0xFF, 0x21, 0x01, 0x00}).size(), 1u);
    EXPECT_EQ(smf.find(t0, {0xFF, 0x51, 0x03, 0x07, 0x53, 0x00}).size(), 1u);
    EXPECT_EQ(smf.find(t0, {0xB0, 0x06, 24}).size(), 1u);
    EXPECT_EQ(smf.find(t0, {0xB0, 0x0B, 102}).size(), 1u);  // ceil(127 * 0.8 - 0.5)
    std::vector<int> on, off;
    for (const Message &m : smf.find(t0, {0x90})) {
        EXPECT_EQ(m.tick, 20);
        on.push_back(m.bytes[1]);
    }
    for (const Message &m : smf.find(t0, {0x80})) {
        EXPECT_EQ(m.tick, 1000);
        off.push_back(m.bytes[1]);
    }
    EXPECT_EQ(on, (std::vector<int>{48, 43, 52}));  // an octave down, with 5 below and 4 above
    EXPECT_EQ(off, (std::vector<int>{48, 43, 52}));

    // The refugee track: voice 9's note on MIDI channel 2.
    ASSERT_EQ(smf.find(t1, {0x91, 50, 127}).size(), 1u);
    EXPECT_EQ(smf.find(t1, {0x91, 50, 127})[0].tick, 20);
    EXPECT_EQ(smf.find(t1, {0xC1, 4}).size(), 1u);

    // Track 9: the drum sample's notes are all note 36; its pan stays off the drum track.
    EXPECT_EQ(smf.find(t9, {0xC9, 0x00}).size(), 1u);
    ASSERT_EQ(smf.find(t9, {0x99, 36, 127}).size(), 1u);
    EXPECT_EQ(smf.find(t9, {0x89, 36}).size(), 1u);
    EXPECT_TRUE(smf.find(t9, {0xB9, 0x0A, 10}).empty());

    // Track 4: the unlooped note ends where its data does; the later note off writes nothing.
    ASSERT_EQ(smf.find(t4, {0x94, 36}).size(), 1u);
    const std::vector<Message> ends = smf.find(t4, {0x84, 36});
    // Exactly one end is expected: a second would mean that the note off at tick 1000 was written
    // as well.
    ASSERT_EQ(ends.size(), 1u);
    const double dataEndsAt = 640 + 1000.0 / (8287.0 / 32000.0);  // samples
    // 1000 frames last about 3861 output samples, so the data ends near sample 4501, and 4501 /
    // 640 * 20 is about tick 140.7.
    EXPECT_NEAR(ends[0].tick, dataEndsAt / 640 * 20, 1.0);
    EXPECT_EQ(log.count("Number of unlooped notes killed early: 1"), 1);
    (void)trackOf;
}

// One voice on sample 3 (looped): events given as {stamp, code, d1, d2},
// converted, the SMF read back.
Smf convertVoice0(const std::vector<std::vector<int>> &list, LogCapture *log) {
    std::vector<SeqEvent> ev;
    const int32_t t = 480000;  // 640 samples per tick, 20 output ticks per tick
    ev.push_back({0, ME_TEMPO, static_cast<uint8_t>(t & 0xFF), static_cast<uint8_t>((t >> 16) & 0xFF),
                  static_cast<uint8_t>((t >> 8) & 0xFF)});
    for (const std::vector<int> &e : list)
        ev.push_back({e[0], static_cast<uint8_t>(e[1]), 0, static_cast<uint8_t>(e[2]), static_cast<uint8_t>(e[3])});
    EXPECT_EQ(write_module_as_midi(ev.data(), ev.back().stamp), CMD_SONG_END) << log->all();
    return parseSmf(readFile("song.mid"));
}

// An expression change is the track's expression from then on: a return to
// the value before it is written, and a later note at it writes none.
TEST_F(MidiConversionTest, AnExpressionThatComesBackIsWritten) {
    ScratchDir dir;
    LogCapture log;
    installPatch(3, 100000, true);
    dir.write("song.m2m", "3 0 0 !0 100\n");
    const Smf smf = convertVoice0({{0, ME_SET_PATCH, 3, 0},
                                   {0, ME_EXPRESSION, 127, 0},
                                   {640, ME_NOTEON, 60, 100},
                                   {1280, ME_EXPRESSION, 64, 0},
                                   {1920, ME_EXPRESSION, 127, 0},
                                   {2560, ME_NOTEOFF, 60, 0},
                                   {3200, ME_NOTEON, 62, 100},
                                   {3840, ME_EXPRESSION, 127, 0},
                                   {4480, ME_NOTEOFF, 62, 0},
                                   {6400, ME_EOT, 0, 0}},
                                  &log);
    ASSERT_TRUE(smf.ok);
    std::vector<std::pair<long, int>> expressions;
    for (const Message &m : smf.find(0, {0xB0, 0x0B})) expressions.push_back({m.tick, m.bytes[2]});
    EXPECT_EQ(expressions, (std::vector<std::pair<long, int>>{{0, 127}, {40, 64}, {60, 127}}));
    EXPECT_EQ(smf.find(0, {0x90}).size(), 2u);
}

// Delta times are the truncated distance from the track's last event: an
// event a fraction of a tick after an early note-off written at the rounded
// time follows it at delta 0, without a negative delta to report.
TEST_F(MidiConversionTest, AnEventJustAfterAnEarlyNoteOffHasDeltaZero) {
    ScratchDir dir;
    LogCapture log;
    installPatch(3, 1000, false);  // 1000 frames at 8287 Hz played at note 36: done after 3861.5 samples
    dir.write("song.m2m", "3 0 0 !0 100\n");
    // The data ends at sample 4501.5, output tick 140.67, where the note off
    // goes at tick 141; the pan at sample 4508 lies at tick 140.875.
    const Smf smf = convertVoice0({{0, ME_SET_PATCH, 3, 0},
                                   {640, ME_NOTEON, 36, 100},
                                   {4508, ME_PAN, 20, 0},
                                   {32000, ME_NOTEOFF, 36, 0},
                                   {40000, ME_EOT, 0, 0}},
                                  &log);
    ASSERT_TRUE(smf.ok);
    ASSERT_EQ(smf.find(0, {0x80, 36}).size(), 1u);
    EXPECT_EQ(smf.find(0, {0x80, 36})[0].tick, 141);
    ASSERT_EQ(smf.find(0, {0xB0, 0x0A, 20}).size(), 1u);
    EXPECT_EQ(smf.find(0, {0xB0, 0x0A, 20})[0].tick, 141);
    EXPECT_EQ(log.countContaining("WTF?"), 0) << log.all();
    EXPECT_EQ(log.count("Number of unlooped notes killed early: 1"), 1);
}

TEST_F(MidiConversionTest, VarLengthQuantities) {
    LogCapture log;
    struct Case {
        long v;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x81, 0x00}},
        {0x3FFF, {0xFF, 0x7F}},
        {0x4000, {0x81, 0x80, 0x00}},
        {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
        {-1, {0x00}},
    };
    // Each byte holds seven bits, so 0x0FFFFFFF, with 28 bits, is the largest value that fits the
    // four-byte buffer. A negative value is written as a single 0 and logged.
    for (const Case &c : cases) {
        uint8_t out[4];
        const int n = write_varlen(out, c.v);
        EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.bytes) << c.v;
    }
    EXPECT_EQ(log.count("WTF?  Delta Time = -1"), 1);
}

TEST_F(MidiConversionTest, NoModuleAndNoFolder) {
    ScratchDir dir;
    LogCapture log;
    std::vector<SeqEvent> ev = moduleSong();
    write_module_as_midi(ev.data(), 0);
    EXPECT_EQ(log.count("Aborting!  This doesn't look like a MOD file!"), 1);
    EXPECT_TRUE(readFile("song.mid").empty());

    log.clear();
    installPatch(3, 1000, true);
    currentSongInfo() = find_song_info("no/such/dir/tune.mod", 1);
    currentSongInfo()->division = 24;
    write_module_as_midi(ev.data(), 0);
    EXPECT_EQ(log.count("Couldn't open 'no/such/dir/tune.m2m' cfg file.  Creating no/such/dir/tune.m2m ..."), 1);
    EXPECT_EQ(log.count("Could not open cfg file no/such/dir/tune.m2m for writing"), 1);
    EXPECT_EQ(log.count("Couldn't open mod cfg file!  Proceeding without it."), 1);
    EXPECT_EQ(log.count("Uh oh, can't open 'no/such/dir/tune.mid' output file.  Bombing out..."), 1);

    // A per-song target that is not a regular file is refused, never written into.
    log.clear();
    currentSongInfo() = find_song_info("tune.mod", 1);
    currentSongInfo()->division = 24;
    std::filesystem::create_directory("tune.mid");
    write_module_as_midi(ev.data(), 0);
    EXPECT_EQ(log.count("Uh oh, can't open 'tune.mid' output file.  Bombing out..."), 1);
    EXPECT_TRUE(std::filesystem::is_directory("tune.mid"));
}

}  // namespace
