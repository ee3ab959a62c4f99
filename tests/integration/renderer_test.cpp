// The renderer API as a host uses it, through the public headers only: whole
// songs read in pieces give the bytes of `kestrune -Or`, floats that round to
// them, seeks that repeat, loops by controller 111 and by loopStart/loopEnd
// markers without a seam, renderers on several threads beside a run of the
// player, bad handles and bad songs that give an error and a message, and no
// text on the standard streams.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "common/test_dir.h"
#include "host_session.h"
#include "kestrune_render.h"
#include "support/smf_builder.h"

namespace {

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

const std::string kDataDir = KESTRUNE_DATA_DIR;
const std::string kCli = std::string(KESTRUNE_BINARY_DIR) + "/cli/kestrune";
const std::string kLibrary = std::string(KESTRUNE_BINARY_DIR) + "/src/libkestrune.so";
const std::string kBundledConfig = std::string(KESTRUNE_BINARY_DIR) + "/cli/KESTRUNE.CFG";
const std::string kBank = std::string(KESTRUNE_SOURCE_DIR) + "/instruments/soundfonts/sf_GMbank.sf2";

std::string midi(const std::string &name) { return kDataDir + "/midi/" + name; }
std::string module(const std::string &name) { return kDataDir + "/modules/" + name; }

bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string readFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

using Pcm = std::vector<int16_t>;

Pcm samplesOf(const std::string &bytes) {
    Pcm s(bytes.size() / 2);
    for (size_t i = 0; i < s.size(); i++)
        s[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    return s;
}

// Where two renders part, for the failure message.
std::string firstDifference(const Pcm &a, const Pcm &b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) i++;
    if (i == a.size() && i == b.size()) return "equal";
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at sample " +
           std::to_string(i);
}

// What a renderer's log callback received.
struct Log {
    std::vector<std::string> texts;
    std::vector<int32_t> kinds;
    static void KESTRUNE_CALL collect(void *user, int32_t kind, int32_t, const char *text) {
        Log *log = static_cast<Log *>(user);
        log->kinds.push_back(kind);
        log->texts.push_back(text ? text : "");
    }
    bool hasError() const { return std::count(kinds.begin(), kinds.end(), KESTRUNE_LOG_ERROR) > 0; }
    // A warning or an error since the message numbered `from`.
    bool warned(size_t from) const {
        for (size_t i = from; i < kinds.size(); i++)
            if (kinds[i] == KESTRUNE_LOG_WARNING || kinds[i] == KESTRUNE_LOG_ERROR) return true;
        return false;
    }
    bool has(const std::string &part) const {
        for (const std::string &t : texts)
            if (t.find(part) != std::string::npos) return true;
        return false;
    }
    std::string all() const {
        std::string s;
        for (const std::string &t : texts) s += t + "\n";
        return s;
    }
};

// A renderer that closes itself, with its messages collected.
class Renderer {
public:
    explicit Renderer(const std::string &options) : r_(kestruneRenderOpen(options.c_str())) {
        if (r_) kestruneRenderSetLog(r_, &Log::collect, &log_);
    }
    ~Renderer() { kestruneRenderClose(r_); }
    Renderer(const Renderer &) = delete;
    Renderer &operator=(const Renderer &) = delete;
    operator KestruneRenderer *() const { return r_; }
    const Log &log() const { return log_; }
    std::string why() const { return std::string(kestruneRenderError(r_)) + "\n" + log_.all(); }

private:
    KestruneRenderer *r_;
    Log log_;
};

int32_t readInto(KestruneRenderer *r, int16_t *out, int32_t frames) { return kestruneRenderRead(r, out, frames); }
int32_t readInto(KestruneRenderer *r, float *out, int32_t frames) { return kestruneRenderReadFloat(r, out, frames); }

// Reads to the end in pieces of `blocks` frames (taken in turn); a short
// piece comes only at the end, and a read after it gives 0.
template <class T> std::vector<T> readAll(KestruneRenderer *r, std::vector<int32_t> blocks) {
    const int32_t channels = kestruneRenderChannels(r);
    std::vector<T> out;
    std::vector<T> buf;
    for (size_t turn = 0;; turn++) {
        const int32_t want = blocks[turn % blocks.size()];
        buf.assign(static_cast<size_t>(want) * static_cast<size_t>(channels), T{});
        const int32_t n = readInto(r, buf.data(), want);
        if (n <= 0) {
            EXPECT_EQ(n, 0) << kestruneRenderError(r);
            break;
        }
        EXPECT_LE(n, want);
        out.insert(out.end(), buf.begin(), buf.begin() + static_cast<ptrdiff_t>(n) * channels);
        if (n < want) {
            EXPECT_EQ(readInto(r, buf.data(), want), 0) << "a short read comes only at the end";
            break;
        }
    }
    return out;
}
Pcm readAll(KestruneRenderer *r, int32_t block = 4096) { return readAll<int16_t>(r, {block}); }

// Loading from memory: the bytes with a name.
struct Song {
    std::string path;   // a file, or
    std::string bytes;  // a memory block named `path`
    bool fromMemory() const { return !bytes.empty(); }
};

int32_t load(KestruneRenderer *r, const Song &song) {
    return song.fromMemory()
               ? kestruneRenderLoadMemory(r, song.bytes.data(), static_cast<int64_t>(song.bytes.size()), song.path.c_str())
               : kestruneRenderLoad(r, song.path.c_str());
}

// A whole song rendered alone: open, load, read, close.
Pcm renderAlone(const std::string &options, const Song &song, int32_t block = 4096, int32_t loops = 1) {
    Renderer r(options);
    if (!r) {
        ADD_FAILURE() << "open " << options << ": " << kestruneRenderError(nullptr);
        return {};
    }
    if (loops != 1) {
        EXPECT_EQ(kestruneRenderSetLoop(r, loops, KESTRUNE_LOOP_POINTS), KESTRUNE_RENDER_OK);
    }
    if (load(r, song) != KESTRUNE_RENDER_OK) {
        ADD_FAILURE() << "load " << song.path << ": " << r.why();
        return {};
    }
    return readAll(r, block);
}

// The raw output of the kestrune command, run with an empty home: `program`
// reads the configuration next to it (the bundled instruments) and then
// those of its -c options.
Pcm commandRaw(const std::string &program, const std::string &options, const std::string &song, const ScratchDir &tmp) {
    const std::string out = tmp.file("command.raw");
    std::string log;
    const int rc = it::runProgram(
        "HOME='" + tmp.str() + "' '" + program + "' " + options + " -o '" + out + "' '" + song + "'", &log);
    EXPECT_EQ(rc, 0) << options << " " << song << "\n" << log;
    Pcm s = samplesOf(readFile(out));
    std::remove(out.c_str());
    return s;
}

// Songs of a few seconds with loop points, at 120 beats a minute and 480
// ticks a beat (a tick is 1/960 s), of strings (sustained, with a slow
// release): a loud low chord at the loop's end, whose cut would show as a
// step, and a softer note at the loop's start.
constexpr int kTicksPerSecond = 960;

// Controller 111 at 2 s after a two-second intro; the loop runs to the song's
// end at 4 s, where a chord is let go (the song ends with its last event).
std::string controller111Song() {
    using testsmf::Track;
    Track t;
    t.text(0, 3, "Loop by controller").program(0, 0, 48);
    t.on(0, 0, 48, 80).on(0, 0, 55, 80);
    t.off(1920, 0, 48).off(0, 0, 55);
    t.control(0, 0, 111, 0).on(0, 0, 45, 60);
    t.off(960, 0, 45).on(0, 0, 36, 110).on(0, 0, 43, 110).on(0, 0, 48, 110);
    t.off(960, 0, 36).off(0, 0, 43).off(0, 0, 48);
    t.end();
    return testsmf::text(testsmf::smf(0, 480, {t}));
}

// Loop markers 2 ms apart in a song of 2 s.
std::string tinyLoopSong() {
    using testsmf::Track;
    Track t;
    t.program(0, 0, 48).on(0, 0, 50, 80);
    t.text(960, 6, "loopStart").text(2, 6, "loopEnd");
    t.off(958, 0, 50);
    t.end();
    return testsmf::text(testsmf::smf(0, 480, {t}));
}

// Marker meta events "loopStart" at 1 s and "LoopEND" at 3 s (markers are
// read in any letter case); a chord held across the loop's end, and an
// outro up to 4 s.
std::string markerSong() {
    using testsmf::Track;
    Track t;
    t.text(0, 3, "Loop by markers").program(0, 0, 48);
    t.on(0, 0, 50, 80);
    t.text(960, 6, "loopStart").off(0, 0, 50).on(0, 0, 45, 60);
    t.off(960, 0, 45).on(0, 0, 36, 110).on(0, 0, 43, 110).on(0, 0, 48, 110);
    t.text(960, 6, "LoopEND");
    t.off(480, 0, 36).off(0, 0, 43).off(0, 0, 48).on(0, 0, 52, 70);
    t.off(480, 0, 52);
    t.end();
    return testsmf::text(testsmf::smf(0, 480, {t}));
}

// The loudest step between neighbouring samples of one channel in frames [from, to).
int maxStep(const Pcm &s, int channels, int64_t from, int64_t to) {
    int m = 0;
    from = std::max<int64_t>(from, 0);
    to = std::min<int64_t>(to, static_cast<int64_t>(s.size() / channels) - 1);
    for (int64_t f = from; f < to; f++)
        for (int c = 0; c < channels; c++)
            m = std::max(m, std::abs(s[(f + 1) * channels + c] - s[f * channels + c]));
    return m;
}

// The longest run of frames in [0, end) whose every sample is 0.
int64_t longestSilence(const Pcm &s, int channels, int64_t end) {
    int64_t longest = 0, run = 0;
    end = std::min<int64_t>(end, static_cast<int64_t>(s.size() / channels));
    for (int64_t f = 0; f < end; f++) {
        bool zero = true;
        for (int c = 0; c < channels; c++) zero = zero && s[f * channels + c] == 0;
        run = zero ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// Captures what is written to the standard output and error meanwhile.
class StdCapture {
public:
    StdCapture() : file_(std::tmpfile()) {
        fflush(stdout);
        fflush(stderr);
        saved1_ = dup(1);
        saved2_ = dup(2);
        dup2(fileno(file_), 1);
        dup2(fileno(file_), 2);
    }
    // Restores the streams; what was written.
    std::string end() {
        fflush(stdout);
        fflush(stderr);
        dup2(saved1_, 1);
        dup2(saved2_, 2);
        close(saved1_);
        close(saved2_);
        std::string text;
        std::rewind(file_);
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, file_)) > 0) text.append(buf, n);
        fclose(file_);
        return text;
    }

private:
    FILE *file_;
    int saved1_ = -1, saved2_ = -1;
};

}  // namespace

// Whole songs read through the renderer give the bytes of the command's raw
// output with the same options: the songs with the patches in stereo and in
// mono, a song with the SoundFont alone, and tracker modules.
TEST(Renderer, WholeSongsGiveTheBytesOfTheCommand) {
    ScratchDir tmp{ScratchDir::Stay};
    const std::string bankOnly = tmp.write("bank.cfg", "soundfont " + kBank + "\n");
    // The renderer reads the configuration of its -c alone, the command the
    // one next to it first: a copy of the command in a folder without one
    // reads the SoundFont alone too.
    const std::string bare = tmp.file("bare/kestrune");
    std::string copied;
    ASSERT_EQ(it::runProgram("mkdir '" + tmp.file("bare") + "' && cp '" + kCli + "' '" + kLibrary + "' '" +
                                 tmp.file("bare") + "/'",
                             &copied),
              0)
        << copied;
    struct Case {
        std::string song;
        std::string options;  // for both
        std::string output;   // the command's -O option; the renderer's is the modifier after the letter
        std::string program = kCli;
    };
    std::vector<Case> cases;
    std::vector<std::string> songs = {"bill-bailey.mid", "bossa.mid",           "city_blues_redfarn.mid",
                                      "cresc.mid",       "dink-104.mid",        "flying_scotsman.mid",
                                      "harp_harmony.mid", "keep_on_rolling.mid", "twinkle-kar.kar"};
    // Under the thread sanitizer a few songs do, at low rates.
    if (kThreadSanitizer) songs = {"twinkle-kar.kar", "bossa.mid"};
    for (const std::string &s : songs) {
        cases.push_back({midi(s), kThreadSanitizer ? "-s 11025" : "-s 22050", "-Or"});
        cases.push_back({midi(s), "-s 8000 -EFreverb=0 -A 150", "-OrM"});
    }
    cases.push_back({midi("city_blues_redfarn.mid"), "-c " + bankOnly + " -s 32000", "-Or", bare});
    cases.push_back({module("zb-tnt.xm"), "-s 22050", "-Or"});
    if (!kThreadSanitizer) cases.push_back({module("bb2.s3m"), "-s 44100 -EFreverb=0", "-Or"});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.song + " " + c.options + " " + c.output);
        ASSERT_TRUE(exists(c.song)) << "the test data (tests/data, KESTRUNE_DATA_DIR) is incomplete";
        const Pcm expected = commandRaw(c.program, c.output + " " + c.options, c.song, tmp);
        ASSERT_GT(expected.size(), 8000u);
        const std::string modifiers = c.output.substr(3);
        const Pcm got = renderAlone(c.options + (modifiers.empty() ? "" : " -O" + modifiers), {c.song, ""});
        EXPECT_TRUE(got == expected) << firstDifference(got, expected);
    }
}

// A song written to a file by the renderer holds the bytes the command
// writes with the same options, and the renderer stands at the end.
TEST(Renderer, WrittenFilesHoldTheBytesOfTheCommand) {
    ScratchDir tmp{ScratchDir::Stay};
    const std::string song = midi("twinkle-kar.kar");
    ASSERT_TRUE(exists(song)) << "the test data (tests/data, KESTRUNE_DATA_DIR) is incomplete";
    struct Case {
        const char *options;  // for both
        const char *mode;
        const char *renderer;  // the renderer's own options besides
    } cases[] = {
        {"-s 22050", "w", ""}, {"-s 22050", "r", ""}, {"-s 16000 -EFreverb=0", "F,8", ""}, {"-s 11025", "wM", "-OM"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.options) + " " + c.mode);
        Renderer r(std::string(c.options) + " " + c.renderer);
        ASSERT_TRUE(r) << kestruneRenderError(nullptr);
        ASSERT_EQ(kestruneRenderLoad(r, song.c_str()), KESTRUNE_RENDER_OK) << r.why();
        const std::string mine = tmp.file("renderer.out"), theirs = tmp.file("command.out");
        ASSERT_EQ(kestruneRenderWriteFile(r, c.mode, mine.c_str()), KESTRUNE_RENDER_OK) << r.why();
        // At the end: the frames written, the ring-out past the length included.
        EXPECT_GT(kestruneRenderPosition(r), kestruneRenderLength(r));
        std::vector<int16_t> some(2 * 4096);
        EXPECT_EQ(kestruneRenderRead(r, some.data(), 4096), 0);
        // Written again after reads from a seek, the file is the same.
        ASSERT_EQ(kestruneRenderSeek(r, 0), KESTRUNE_RENDER_OK) << r.why();
        EXPECT_EQ(kestruneRenderRead(r, some.data(), 4096), 4096);
        const std::string again = tmp.file("renderer-again.out");
        ASSERT_EQ(kestruneRenderWriteFile(r, c.mode, again.c_str()), KESTRUNE_RENDER_OK) << r.why();
        std::string log;
        ASSERT_EQ(it::runProgram("HOME='" + tmp.str() + "' '" + kCli + "' -O" + c.mode + " " + c.options + " -o '" +
                                     theirs + "' '" + song + "'",
                                 &log),
                  0)
            << log;
        const std::string a = readFile(mine), b = readFile(theirs);
        EXPECT_GT(a.size(), 11025u);
        EXPECT_TRUE(a == b) << "sizes " << a.size() << " and " << b.size();
        EXPECT_TRUE(readFile(again) == b) << "the second write differs";
    }
}

// A song loaded from memory, or as a member of an archive, reads as the file does.
TEST(Renderer, MemoryBlocksAndArchiveMembersReadAsTheirFiles) {
    ScratchDir tmp{ScratchDir::Stay};
    const std::string kar = midi("twinkle-kar.kar"), xm = module("zb-tnt.xm");
    ASSERT_TRUE(exists(kar) && exists(xm)) << "the test data (tests/data, KESTRUNE_DATA_DIR) is incomplete";
    std::string out;
    ASSERT_EQ(it::runProgram("cd '" + kDataDir + "/midi' && zip -q '" + tmp.file("songs.zip") + "' twinkle-kar.kar", &out),
              0)
        << out;
    const std::string options = "-s 16000";
    const Pcm karFile = renderAlone(options, {kar, ""});
    const Pcm xmFile = renderAlone(options, {xm, ""});
    ASSERT_GT(karFile.size(), 16000u);
    ASSERT_GT(xmFile.size(), 16000u);
    struct Case {
        Song song;
        const Pcm &expected;
    } cases[] = {
        {{"karaoke.kar", readFile(kar)}, karFile},
        {{"theme.xm", readFile(xm)}, xmFile},
        {{tmp.file("songs.zip") + "#twinkle-kar.kar", ""}, karFile},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.song.path);
        const Pcm got = renderAlone(options, c.song);
        EXPECT_TRUE(got == c.expected) << firstDifference(got, c.expected);
    }
}

// Reads of 64, 256 and 4096 frames, of an odd size and of changing sizes
// give the same bytes; the float samples round to them wherever the 16-bit
// sample is not clipped, and go past full scale where it is.
TEST(Renderer, EveryReadSizeGivesTheSameBytesAndFloatsRoundToThem) {
    struct Case {
        std::string song;
        std::string options;
    } cases[] = {
        {midi("twinkle-kar.kar"), "-s 22050"},
        {module("cinderella_clown.mod"), "-s 16000 -OM"},
        {midi("keep_on_rolling.mid"), "-s 11025 -A 800"},  // loud enough to clip
    };
    bool clipped = false;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.song + " " + c.options);
        ASSERT_TRUE(exists(c.song)) << "the test data (tests/data, KESTRUNE_DATA_DIR) is incomplete";
        Renderer r(c.options);
        ASSERT_TRUE(r) << kestruneRenderError(nullptr);
        ASSERT_EQ(kestruneRenderLoad(r, c.song.c_str()), KESTRUNE_RENDER_OK) << r.why();
        const Pcm whole = readAll(r, 4096);
        ASSERT_GT(whole.size(), 10000u);
        for (const std::vector<int32_t> &blocks :
             std::vector<std::vector<int32_t>>{{64}, {256}, {1001}, {1, 7, 4095, 300, 64, 2}}) {
            SCOPED_TRACE("blocks of " + std::to_string(blocks[0]) + (blocks.size() > 1 ? " and others" : ""));
            ASSERT_EQ(kestruneRenderSeek(r, 0), KESTRUNE_RENDER_OK) << r.why();
            const Pcm got = readAll<int16_t>(r, blocks);
            EXPECT_TRUE(got == whole) << firstDifference(got, whole);
        }
        ASSERT_EQ(kestruneRenderSeek(r, 0), KESTRUNE_RENDER_OK) << r.why();
        const std::vector<float> f = readAll<float>(r, {4096});
        ASSERT_EQ(f.size(), whole.size());
        size_t wrong = 0, first = 0;
        for (size_t i = 0; i < f.size(); i++) {
            if (whole[i] >= 32767 || whole[i] <= -32767) {
                if (std::fabs(f[i]) > 1.0f) clipped = true;
                continue;
            }
            if (std::lround(static_cast<double>(f[i]) * 32768.0) != whole[i] && wrong++ == 0) first = i;
        }
        EXPECT_EQ(wrong, 0u) << "first at sample " << first << ": float " << f[first] << ", 16-bit " << whole[first];
    }
    EXPECT_TRUE(clipped) << "no float beyond full scale where the 16-bit output clips";
}

// Seeks at 20 frames, inside notes and inside loop passes: the position is
// the frame and advances by what each read gives, two seeks to a frame give
// the same bytes, a seek to 0 gives the bytes of a fresh load, and a seek
// past the end stands at the end.
TEST(Renderer, SeeksRepeatAndReportTheirFrame) {
    struct Case {
        Song song;
        int32_t loops;
        std::vector<double> at;  // fractions of the length
    } cases[] = {
        {{midi("bossa.mid"), ""}, 1, {0.0, 0.013, 0.1, 0.21, 0.333, 0.4, 0.5, 0.61, 0.7, 0.77, 0.85, 0.9, 0.95, 0.999}},
        // 1..3 s is the loop, played three times: 0..1, 1..3, 3..5, 5..7, 7..8 s.
        {{"markers.mid", markerSong()}, 3, {0.2, 0.33, 0.4, 0.625, 0.70, 0.9}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.song.path);
        Renderer r("-s 22050");
        ASSERT_TRUE(r) << kestruneRenderError(nullptr);
        ASSERT_EQ(kestruneRenderSetLoop(r, c.loops, KESTRUNE_LOOP_POINTS), KESTRUNE_RENDER_OK) << r.why();
        ASSERT_EQ(load(r, c.song), KESTRUNE_RENDER_OK) << r.why();
        const int64_t length = kestruneRenderLength(r);
        ASSERT_GT(length, 22050);
        const Pcm fresh = readAll(r, 4096);
        ASSERT_EQ(kestruneRenderSeek(r, 0), KESTRUNE_RENDER_OK) << r.why();
        EXPECT_EQ(kestruneRenderPosition(r), 0);
        const Pcm again = readAll(r, 4096);
        EXPECT_TRUE(again == fresh) << "after a seek to 0: " << firstDifference(again, fresh);

        for (double at : c.at) {
            const int64_t frame = static_cast<int64_t>(at * static_cast<double>(length)) | 1;
            SCOPED_TRACE("frame " + std::to_string(frame));
            Pcm reads[2];
            for (Pcm &got : reads) {
                ASSERT_EQ(kestruneRenderSeek(r, frame), KESTRUNE_RENDER_OK) << r.why();
                int64_t position = frame;
                EXPECT_EQ(kestruneRenderPosition(r), position);
                int16_t buf[777 * 2];
                for (int i = 0; i < 8; i++) {
                    const int32_t n = kestruneRenderRead(r, buf, 777);
                    ASSERT_GE(n, 0) << r.why();
                    got.insert(got.end(), buf, buf + n * 2);
                    position += n;
                    EXPECT_EQ(kestruneRenderPosition(r), position);
                }
            }
            EXPECT_TRUE(reads[0] == reads[1]) << firstDifference(reads[0], reads[1]);
            EXPECT_GT(reads[0].size(), 0u);
        }

        EXPECT_EQ(kestruneRenderSeek(r, length + 5000), KESTRUNE_RENDER_CLAMPED) << r.why();
        EXPECT_EQ(kestruneRenderPosition(r), length);
        int16_t buf[64 * 2];
        EXPECT_EQ(kestruneRenderRead(r, buf, 64), 0);
    }
}

// Loops by controller 111 and by markers, three passes: the length counts
// them, the seams are as smooth as the music before them, no silence appears
// that the song does not have, and after the last pass every note has ended.
// Forever reports an unbounded length and keeps playing.
TEST(Renderer, LoopsRepeatWithoutASeam) {
    const int rate = 22050, channels = 2;
    const std::string options = "-s " + std::to_string(rate);
    struct Case {
        Song song;
        int32_t source;
        double start, end;  // seconds
        const char *title;
    } cases[] = {
        {{"cc111.mid", controller111Song()}, KESTRUNE_LOOP_FROM_CONTROLLER, 2.0, 4.0, "Loop by controller"},
        {{"markers.mid", markerSong()}, KESTRUNE_LOOP_FROM_MARKERS, 1.0, 3.0, "Loop by markers"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.song.path);
        Renderer once(options);
        ASSERT_TRUE(once) << kestruneRenderError(nullptr);
        ASSERT_EQ(load(once, c.song), KESTRUNE_RENDER_OK) << once.why();
        KestruneSongInfo info{};
        ASSERT_EQ(kestruneRenderGetInfo(once, &info), KESTRUNE_RENDER_OK) << once.why();
        EXPECT_STREQ(info.title, c.title);
        EXPECT_EQ(info.loopSource, c.source);
        EXPECT_EQ(info.rate, rate);
        EXPECT_EQ(info.channels, channels);
        EXPECT_NEAR(static_cast<double>(info.loopStart), c.start * rate, rate / 1000.0);
        EXPECT_NEAR(static_cast<double>(info.loopEnd), c.end * rate, rate / 1000.0);
        EXPECT_EQ(kestruneRenderLength(once), info.length);
        if (c.source == KESTRUNE_LOOP_FROM_CONTROLLER) {
            EXPECT_EQ(info.loopEnd, info.length) << "the loop ends with the song";
        }
        const int64_t start = info.loopStart, end = info.loopEnd, pass = end - start;
        const Pcm single = readAll(once, 4096);
        ASSERT_EQ(kestruneRenderSeek(once, start), KESTRUNE_RENDER_OK) << once.why();
        const Pcm fromStart = readAll(once, 4096);
        ASSERT_GT(fromStart.size(), static_cast<size_t>(rate / 20 * channels));

        Renderer looped(options);
        ASSERT_TRUE(looped) << kestruneRenderError(nullptr);
        ASSERT_EQ(kestruneRenderSetLoop(looped, 3, KESTRUNE_LOOP_POINTS), KESTRUNE_RENDER_OK) << looped.why();
        ASSERT_EQ(load(looped, c.song), KESTRUNE_RENDER_OK) << looped.why();
        const int64_t length = kestruneRenderLength(looped);
        EXPECT_EQ(length, info.length + 2 * pass);
        const Pcm s = readAll(looped, 1000);
        ASSERT_GT(static_cast<int64_t>(s.size()) / channels, length) << "the ring-out follows the length";
        EXPECT_TRUE(std::equal(s.begin(), s.begin() + end * channels, single.begin()))
            << "the first pass up to the loop's end is the song's";

        for (int k = 0; k < 2; k++) {
            const int64_t seam = end + k * pass;
            const int around = maxStep(s, channels, seam - rate / 200, seam + rate / 200);
            const int before = maxStep(s, channels, seam - rate / 10, seam - 1);
            EXPECT_GT(before, 0);
            EXPECT_LE(around, 1.5 * before) << "seam " << k + 1 << " at frame " << seam;
            // What sounds after the seam beyond what a seek to the loop's
            // start gives: the notes of the loop's end, released, and the
            // reverb's tail. Cut, they would leave nothing.
            const int64_t w = rate / 20;
            double tail = 0, level = 0;
            for (int64_t i = 0; i < w * channels; i++) {
                const double d = s[seam * channels + i] - fromStart[i];
                const double v = s[(seam - w) * channels + i];
                tail += d * d;
                level += v * v;
            }
            EXPECT_GT(std::sqrt(tail), 0.25 * std::sqrt(level)) << "seam " << k + 1 << ": the notes were cut";
        }
        const int64_t allowed = std::max<int64_t>(rate / 100, longestSilence(single, channels, info.length));
        EXPECT_LE(longestSilence(s, channels, length), allowed);
        const int64_t frames = static_cast<int64_t>(s.size()) / channels;
        EXPECT_EQ(longestSilence(Pcm(s.end() - 64 * channels, s.end()), channels, 64), 64)
            << "a note still sounds at the end (" << frames - length << " frames after the length)";

        Renderer forever(options);
        ASSERT_TRUE(forever) << kestruneRenderError(nullptr);
        ASSERT_EQ(kestruneRenderSetLoop(forever, 0, KESTRUNE_LOOP_POINTS), KESTRUNE_RENDER_OK) << forever.why();
        ASSERT_EQ(load(forever, c.song), KESTRUNE_RENDER_OK) << forever.why();
        EXPECT_EQ(kestruneRenderLength(forever), KESTRUNE_RENDER_UNBOUNDED);
        std::vector<int16_t> buf(4096 * channels);
        int64_t read = 0;
        while (read < length + 2 * rate) {
            const int32_t n = kestruneRenderRead(forever, buf.data(), 4096);
            ASSERT_EQ(n, 4096) << "at frame " << read << ": " << forever.why();
            read += n;
        }
    }

    // A loop set after the song passed its loop's end lets the song play on
    // to its end; the next seek plays the passes.
    {
        Renderer r(options);
        ASSERT_TRUE(r) << kestruneRenderError(nullptr);
        ASSERT_EQ(load(r, {"markers.mid", markerSong()}), KESTRUNE_RENDER_OK) << r.why();
        const Pcm once = readAll(r);
        ASSERT_EQ(kestruneRenderSeek(r, 0), KESTRUNE_RENDER_OK) << r.why();
        std::vector<int16_t> buf(static_cast<size_t>(channels) * 4096);
        int64_t read = 0;
        while (read < static_cast<int64_t>(3.5 * rate)) read += kestruneRenderRead(r, buf.data(), 4096);
        ASSERT_EQ(kestruneRenderSetLoop(r, 0, KESTRUNE_LOOP_POINTS), KESTRUNE_RENDER_OK) << r.why();
        int32_t n;
        while ((n = kestruneRenderRead(r, buf.data(), 4096)) > 0) {
            read += n;
            ASSERT_LE(read, static_cast<int64_t>(once.size()) / channels) << "the song went back to its loop";
        }
        EXPECT_EQ(read, static_cast<int64_t>(once.size()) / channels);
        ASSERT_EQ(kestruneRenderSeek(r, 0), KESTRUNE_RENDER_OK) << r.why();
        read = 0;
        while (read < static_cast<int64_t>(once.size()) / channels + 2 * rate) {
            ASSERT_EQ(kestruneRenderRead(r, buf.data(), 4096), 4096) << "at frame " << read;
            read += 4096;
        }
    }

    // The whole song as the loop: a song without loop points, the loop
    // points set aside, and loop points 2 ms apart (a loop that short would
    // replay the song's events hundreds of times a second).
    struct Whole {
        Song song;
        int32_t count, mode;
    } wholes[] = {
        {{midi("twinkle-kar.kar"), ""}, 2, KESTRUNE_LOOP_POINTS},
        {{"markers.mid", markerSong()}, 3, KESTRUNE_LOOP_WHOLE},
        {{"tiny-loop.mid", tinyLoopSong()}, 3, KESTRUNE_LOOP_POINTS},
    };
    for (const Whole &w : wholes) {
        SCOPED_TRACE(w.song.path);
        Renderer r(options);
        ASSERT_TRUE(r) << kestruneRenderError(nullptr);
        ASSERT_EQ(load(r, w.song), KESTRUNE_RENDER_OK) << r.why();
        const int64_t one = kestruneRenderLength(r);
        ASSERT_GT(one, 0);
        ASSERT_EQ(kestruneRenderSetLoop(r, w.count, w.mode), KESTRUNE_RENDER_OK) << r.why();
        EXPECT_EQ(kestruneRenderLength(r), w.count * one);
    }
}

// Four renderers on four threads, each with its song and options, each
// reading its song several times over, give the bytes of a render alone;
// so does one renderer read while the player converts a song to a file.
TEST(Renderer, RenderersOnThreadsGiveTheBytesOfARenderAlone) {
    struct Job {
        std::string options;
        Song song;
        int32_t block;
        int32_t loops;
        Pcm expected;
        std::vector<bool> equal;
    } jobs[] = {
        {"-s 22050", {midi("bossa.mid"), ""}, 4096, 1, {}, {}},
        {"-s 32000 -EFreverb=0", {midi("twinkle-kar.kar"), ""}, 256, 1, {}, {}},
        {"-s 16000 -OM", {module("zb-tnt.xm"), ""}, 1000, 1, {}, {}},
        {"-s 44100", {"markers.mid", markerSong()}, 64, 3, {}, {}},
    };
    for (Job &j : jobs) {
        ASSERT_TRUE(j.song.fromMemory() || exists(j.song.path)) << j.song.path << ": the test data is incomplete";
        j.expected = renderAlone(j.options, j.song, 4096, j.loops);
        ASSERT_GT(j.expected.size(), 16000u) << j.song.path;
    }
    const int rounds = kThreadSanitizer ? 2 : 3;
    std::vector<std::thread> threads;
    for (Job &j : jobs)
        threads.emplace_back([&j, rounds] {
            KestruneRenderer *r = kestruneRenderOpen(j.options.c_str());
            if (!r) return;
            if (kestruneRenderSetLoop(r, j.loops, KESTRUNE_LOOP_POINTS) == KESTRUNE_RENDER_OK &&
                load(r, j.song) == KESTRUNE_RENDER_OK)
                for (int round = 0; round < rounds; round++) {
                    if (round > 0 && kestruneRenderSeek(r, 0) != KESTRUNE_RENDER_OK) break;
                    j.equal.push_back(readAll(r, j.block) == j.expected);
                }
            kestruneRenderClose(r);
        });
    for (std::thread &t : threads) t.join();
    for (const Job &j : jobs)
        EXPECT_EQ(j.equal, std::vector<bool>(static_cast<size_t>(rounds), true)) << j.song.path << " " << j.options;

    // Beside a conversion by the player: both give what they give alone.
    ScratchDir tmp{ScratchDir::Stay};
    const std::string song = midi(kThreadSanitizer ? "bossa.mid" : "dink-104.mid");
    const std::string line = "kestrune -c " + kBundledConfig + " -Ow -s 22050 -o ";
    it::HostSession session;
    ASSERT_EQ(session.run(line + tmp.file("alone.wav") + " " + song), 0) << session.allLogs();
    const std::string alone = readFile(tmp.file("alone.wav"));
    ASSERT_GT(alone.size(), 44100u);
    ASSERT_EQ(session.start(line + tmp.file("beside.wav") + " " + song), KESTRUNE_PLAY_STARTED);
    {
        Renderer r(jobs[2].options);
        ASSERT_TRUE(r) << kestruneRenderError(nullptr);
        ASSERT_EQ(load(r, jobs[2].song), KESTRUNE_RENDER_OK) << r.why();
        for (int round = 0; round < rounds; round++) {
            ASSERT_EQ(kestruneRenderSeek(r, 0), KESTRUNE_RENDER_OK) << r.why();
            const Pcm got = readAll(r, 512);
            EXPECT_TRUE(got == jobs[2].expected) << "round " << round << ": " << firstDifference(got, jobs[2].expected);
        }
    }
    ASSERT_TRUE(it::HostSession::waitIdle(std::chrono::minutes(5))) << "the conversion did not end";
    EXPECT_EQ(kestruneGetResult(), 0) << session.allLogs();
    EXPECT_TRUE(readFile(tmp.file("beside.wav")) == alone) << "the conversion beside a renderer differs";
}

// Every function given a null handle or one already closed gives an error
// result and says why (the thread's last error), never a crash.
TEST(Renderer, NullAndClosedHandlesAreRefused) {
    KestruneRenderer *closed = kestruneRenderOpen("-s 8000");
    ASSERT_TRUE(closed) << kestruneRenderError(nullptr);
    kestruneRenderClose(closed);
    int16_t s16[64 * 2];
    float f32[64 * 2];
    KestruneSongInfo info{};
    const std::string song = midi("twinkle-kar.kar");
    const char bytes[] = "MThd";
    struct Call {
        const char *name;
        std::function<int64_t(KestruneRenderer *)> call;
    } calls[] = {
        {"SetLog", [](KestruneRenderer *r) { return kestruneRenderSetLog(r, &Log::collect, nullptr); }},
        {"Rate", [](KestruneRenderer *r) { return kestruneRenderRate(r); }},
        {"Channels", [](KestruneRenderer *r) { return kestruneRenderChannels(r); }},
        {"Load", [&](KestruneRenderer *r) { return kestruneRenderLoad(r, song.c_str()); }},
        {"LoadMemory", [&](KestruneRenderer *r) { return kestruneRenderLoadMemory(r, bytes, 4, "x.mid"); }},
        {"Read", [&](KestruneRenderer *r) { return kestruneRenderRead(r, s16, 64); }},
        {"ReadFloat", [&](KestruneRenderer *r) { return kestruneRenderReadFloat(r, f32, 64); }},
        {"Seek", [](KestruneRenderer *r) { return kestruneRenderSeek(r, 0); }},
        {"Position", [](KestruneRenderer *r) { return kestruneRenderPosition(r); }},
        {"Length", [](KestruneRenderer *r) { return kestruneRenderLength(r); }},
        {"SetLoop", [](KestruneRenderer *r) { return kestruneRenderSetLoop(r, 2, KESTRUNE_LOOP_POINTS); }},
        {"WriteFile", [](KestruneRenderer *r) { return kestruneRenderWriteFile(r, "r", "/dev/null"); }},
        {"GetInfo", [&](KestruneRenderer *r) { return kestruneRenderGetInfo(r, &info); }},
    };
    for (KestruneRenderer *handle : {static_cast<KestruneRenderer *>(nullptr), closed}) {
        for (const Call &c : calls) {
            SCOPED_TRACE(std::string(c.name) + (handle ? " on a closed handle" : " on a null handle"));
            EXPECT_EQ(c.call(handle), KESTRUNE_RENDER_ERROR);
            EXPECT_STRNE(kestruneRenderError(nullptr), "");
            EXPECT_STRNE(kestruneRenderError(handle), "");
        }
        kestruneRenderClose(handle);
    }
}

// Options that cannot open a renderer: null, and the reason in the thread's
// last error.
TEST(Renderer, BadOptionsOpenNothing) {
    const char *const options[] = {"-Z", "-c /nonexistent/kestrune-test.cfg", "-s 22050 song.mid", "-A 900",
                                   "-s 22050 -EFnothing=1"};
    for (const char *o : options) {
        SCOPED_TRACE(o);
        KestruneRenderer *r = kestruneRenderOpen(o);
        EXPECT_EQ(r, nullptr);
        kestruneRenderClose(r);
        EXPECT_STRNE(kestruneRenderError(nullptr), "");
    }
}

// Songs that do not load, reads of no frames and calls out of range give an
// error result, the renderer's last error and a message to its log; a good
// song loads afterwards.
TEST(Renderer, BadSongsAndBadCountsGiveAnErrorAndAMessage) {
    const std::string good = controller111Song();
    std::string garbage(4096, '\0');
    uint32_t x = 12345;
    for (char &ch : garbage) {
        x = x * 1103515245u + 12345u;
        ch = static_cast<char>(x >> 23);
    }
    std::string hostile = good;  // the track claims far more bytes than there are
    hostile[18] = hostile[19] = hostile[20] = hostile[21] = '\xff';
    std::string manyTracks = good;  // 65535 tracks declared, one there
    manyTracks[10] = manyTracks[11] = '\xff';
    // A file whose header is whole but whose tracks are missing or cut short
    // may play as far as it goes (as the command plays it), with a warning;
    // one whose header or track length claims more than there is may play
    // what there is, which is the whole song.
    enum class Outcome { Fails, PlaysWithWarning, PlaysWhole };
    struct Case {
        const char *what;
        std::function<int32_t(KestruneRenderer *)> call;
        Outcome outcome = Outcome::Fails;
    } cases[] = {
        {"a missing file", [](KestruneRenderer *r) { return kestruneRenderLoad(r, "/nonexistent/song.mid"); }},
        {"a null path", [](KestruneRenderer *r) { return kestruneRenderLoad(r, nullptr); }},
        {"a truncated header", [&](KestruneRenderer *r) { return kestruneRenderLoadMemory(r, good.data(), 10, "t.mid"); }},
        {"only the header", [&](KestruneRenderer *r) { return kestruneRenderLoadMemory(r, good.data(), 14, "t.mid"); },
         Outcome::PlaysWithWarning},
        {"a track cut short",
         [&](KestruneRenderer *r) {
             return kestruneRenderLoadMemory(r, good.data(), static_cast<int64_t>(good.size() / 2), "t.mid");
         },
         Outcome::PlaysWithWarning},
        {"garbage", [&](KestruneRenderer *r) { return kestruneRenderLoadMemory(r, garbage.data(), 4096, "g.mid"); }},
        {"garbage named a module",
         [&](KestruneRenderer *r) { return kestruneRenderLoadMemory(r, garbage.data(), 4096, "g.xm"); }},
        {"garbage without a name",
         [&](KestruneRenderer *r) { return kestruneRenderLoadMemory(r, garbage.data(), 4096, nullptr); }},
        {"a zero-size block", [&](KestruneRenderer *r) { return kestruneRenderLoadMemory(r, good.data(), 0, "z.mid"); }},
        {"a negative size", [&](KestruneRenderer *r) { return kestruneRenderLoadMemory(r, good.data(), -5, "z.mid"); }},
        {"a null block", [](KestruneRenderer *r) { return kestruneRenderLoadMemory(r, nullptr, 100, "n.mid"); }},
        {"a track longer than the file",
         [&](KestruneRenderer *r) {
             return kestruneRenderLoadMemory(r, hostile.data(), static_cast<int64_t>(hostile.size()), "h.mid");
         },
         Outcome::PlaysWhole},
        {"65535 tracks declared",
         [&](KestruneRenderer *r) {
             return kestruneRenderLoadMemory(r, manyTracks.data(), static_cast<int64_t>(manyTracks.size()), "m.mid");
         },
         Outcome::PlaysWhole},
    };
    Renderer r("-s 8000");
    ASSERT_TRUE(r) << kestruneRenderError(nullptr);
    int16_t s16[64 * 2];
    float f32[64 * 2];
    EXPECT_EQ(kestruneRenderRead(r, s16, 64), KESTRUNE_RENDER_ERROR) << "no song loaded yet";
    ASSERT_EQ(kestruneRenderLoadMemory(r, good.data(), static_cast<int64_t>(good.size()), "good.mid"),
              KESTRUNE_RENDER_OK)
        << r.why();
    const int64_t goodLength = kestruneRenderLength(r);
    ASSERT_GT(goodLength, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = r.log().texts.size();
        const int32_t rc = c.call(r);
        const bool messaged = r.log().texts.size() > before;
        if (c.outcome != Outcome::Fails && rc == KESTRUNE_RENDER_OK) {
            if (c.outcome == Outcome::PlaysWhole) {
                EXPECT_EQ(kestruneRenderLength(r), goodLength);
            } else {
                EXPECT_TRUE(r.log().warned(before)) << r.log().all();
            }
            continue;
        }
        EXPECT_EQ(rc, KESTRUNE_RENDER_ERROR);
        EXPECT_STRNE(kestruneRenderError(r), "");
        EXPECT_TRUE(messaged && r.log().warned(before)) << r.log().all();
        EXPECT_EQ(kestruneRenderRead(r, s16, 64), KESTRUNE_RENDER_ERROR) << "no song after a failed load";
        EXPECT_EQ(kestruneRenderLength(r), KESTRUNE_RENDER_ERROR);
    }

    ASSERT_EQ(kestruneRenderLoadMemory(r, good.data(), static_cast<int64_t>(good.size()), "good.mid"),
              KESTRUNE_RENDER_OK)
        << r.why();
    EXPECT_EQ(kestruneRenderRead(r, s16, 64), 64) << r.why();
    struct Refused {
        const char *what;
        std::function<int64_t()> call;
    } refused[] = {
        {"reading 0 frames", [&] { return kestruneRenderRead(r, s16, 0); }},
        {"reading -1 frames", [&] { return kestruneRenderRead(r, s16, -1); }},
        {"reading INT32_MIN frames", [&] { return kestruneRenderRead(r, s16, INT32_MIN); }},
        {"reading 0 floats", [&] { return kestruneRenderReadFloat(r, f32, 0); }},
        {"reading -64 floats", [&] { return kestruneRenderReadFloat(r, f32, -64); }},
        {"seeking to -1", [&] { return kestruneRenderSeek(r, -1); }},
        {"a negative loop count", [&] { return kestruneRenderSetLoop(r, -1, KESTRUNE_LOOP_POINTS); }},
        {"an unknown loop mode", [&] { return kestruneRenderSetLoop(r, 2, 7); }},
        {"info into null", [&] { return kestruneRenderGetInfo(r, nullptr); }},
        {"an unknown file output", [&] { return kestruneRenderWriteFile(r, "Z", "/dev/null"); }},
    };
    for (const Refused &c : refused) {
        SCOPED_TRACE(c.what);
        const size_t before = r.log().texts.size();
        EXPECT_EQ(c.call(), KESTRUNE_RENDER_ERROR);
        EXPECT_STRNE(kestruneRenderError(r), "");
        EXPECT_GT(r.log().texts.size(), before) << "no message";
    }
    EXPECT_EQ(kestruneRenderPosition(r), 64) << "the refused calls moved nothing";
    EXPECT_EQ(kestruneRenderRead(r, s16, 64), 64) << r.why();
}

// Opening, loading and reading print nothing, even when they fail; the
// messages, with -v and the module's warnings among them, reach the log.
TEST(Renderer, MessagesGoToTheLogAndNothingIsPrinted) {
    const std::string xm = module("zb-tnt.xm");
    ASSERT_TRUE(exists(xm)) << "the test data (tests/data, KESTRUNE_DATA_DIR) is incomplete";
    Log log;
    int32_t loaded = -100, failed = -100;
    int64_t frames = 0;
    bool badOpen = true;
    StdCapture capture;
    {
        KestruneRenderer *bad = kestruneRenderOpen("-Z");
        badOpen = bad == nullptr;
        kestruneRenderClose(bad);
        KestruneRenderer *r = kestruneRenderOpen("-iDv -s 22050");
        if (r) {
            kestruneRenderSetLog(r, &Log::collect, &log);
            failed = kestruneRenderLoad(r, "/nonexistent/song.mid");
            loaded = kestruneRenderLoad(r, xm.c_str());
            frames = static_cast<int64_t>(readAll(r, 4096).size()) / 2;
        }
        kestruneRenderClose(r);
    }
    const std::string printed = capture.end();
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(badOpen);
    EXPECT_EQ(failed, KESTRUNE_RENDER_ERROR);
    EXPECT_EQ(loaded, KESTRUNE_RENDER_OK);
    EXPECT_GT(frames, 22050);
    EXPECT_TRUE(log.hasError()) << log.all();
    EXPECT_TRUE(log.has("BAD period")) << log.all();
    EXPECT_GT(log.texts.size(), 3u) << log.all();
}
