// Modules made by other people (tests/data/modules): each plays to WAV
// for as long as the library's own player says the song lasts, neither silent
// nor clipped; and `kestrune -Om` writes a MIDI file that our reader and an
// independent parser (python3) agree on, with a sample map that parses back.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <mikmod.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_dir.h"
#include "input/read_song.h"
#include "input/song_info.h"
#include "modules/midi_conversion.h"
#include "modules/mikmod_bridge.h"
#include "output/output.h"
#include "stream/url.h"

namespace {

const std::string kDataDir = std::string(KESTRUNE_DATA_DIR) + "/modules";
const std::string kCli = std::string(KESTRUNE_BINARY_DIR) + "/cli/kestrune";

std::vector<std::string> modules() {
    std::vector<std::string> out;
    if (DIR *d = opendir(kDataDir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') out.push_back(kDataDir + "/" + e->d_name);
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string readFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string leaf(const std::string &path) { return path.substr(path.rfind('/') + 1); }

int run(const std::string &command, std::string *out = nullptr) {
    FILE *p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return -1;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    if (out) *out = text;
    return pclose(p);
}

// The song's length as the library's own player (with its software mixer
// and no sound) counts it, and its tempo at the end.
struct LibrarySong {
    double seconds = -1;
    int endBpm = 0;
};

LibrarySong librarySong(const std::string &path) {
    const ModuleLibraryUse use;
    MikMod_RegisterDriver(&drv_nos);
    md_device = static_cast<UWORD>(MikMod_DriverFromAlias("nosound"));
    md_mode = DMODE_SOFT_MUSIC | DMODE_16BITS | DMODE_STEREO;
    md_mixfreq = 44100;
    LibrarySong song;
    if (MikMod_Init("") != 0) return song;
    if (MODULE *m = Player_Load(path.c_str(), 32, 0)) {
        m->loop = 0;
        m->wrap = 0;
        Player_Start(m);
        for (int i = 0; i < 1000000 && Player_Active() && m->positions[m->sngpos] != 0xFFFF; i++) MikMod_Update();
        song.seconds = m->sngtime / 1024.0;
        song.endBpm = m->bpm;
        Player_Stop();
        Player_Free(m);
    }
    MikMod_Exit();
    return song;
}

struct Wave {
    int rate = 0, channels = 0;
    std::vector<int16_t> samples;
    double seconds() const { return rate && channels ? static_cast<double>(samples.size()) / channels / rate : 0; }
};

Wave readWave(const std::string &path) {
    Wave w;
    const std::string d = readFile(path);
    if (d.size() < 44 || d.compare(0, 4, "RIFF") || d.compare(8, 4, "WAVE")) return w;
    auto le = [&](size_t p, int n) {
        uint32_t v = 0;
        for (int i = n - 1; i >= 0; i--) v = v << 8 | static_cast<uint8_t>(d[p + i]);
        return v;
    };
    w.channels = static_cast<int>(le(22, 2));
    w.rate = static_cast<int>(le(24, 4));
    const size_t bytes = std::min<size_t>(le(40, 4), d.size() - 44);
    w.samples.resize(bytes / 2);
    memcpy(w.samples.data(), d.data() + 44, w.samples.size() * 2);
    return w;
}

// The time of the last tenth of a second in which the wave is not nearly silent.
double lastAudible(const Wave &w) {
    const size_t step = static_cast<size_t>(w.rate / 10) * static_cast<size_t>(w.channels);
    double last = 0;
    for (size_t i = 0; step && i < w.samples.size(); i += step) {
        int peak = 0;
        for (size_t j = i; j < i + step && j < w.samples.size(); j++) peak = std::max(peak, std::abs(w.samples[j]));
        if (peak > 300) last = static_cast<double>(i) / w.channels / w.rate;
    }
    return last;
}

class RealModules : public ::testing::Test {
protected:
    void SetUp() override {
        if (modules().empty()) FAIL() << "no modules in " << kDataDir << ": the test data (tests/data, KESTRUNE_DATA_DIR) is incomplete";
        struct stat st;
        if (stat(kCli.c_str(), &st) != 0) FAIL() << kCli << " is not built";
    }
    ScratchDir dir;
    std::string cli() const { return "HOME='" + dir.str() + "' '" + kCli + "' "; }
};

TEST_F(RealModules, PlayForTheirLengthNeitherSilentNorClipped) {
    for (const std::string &path : modules()) {
        SCOPED_TRACE(leaf(path));
        const LibrarySong lib = librarySong(path);
        ASSERT_GT(lib.seconds, 10.0);

        // Our reading: the library's song, then the all-notes-off 102 ticks later.
        UrlStream *s = streamOpen(path.c_str());
        ASSERT_NE(s, nullptr);
        int32_t count = 0, length = 0;
        SeqEvent *events = read_song(s, &count, &length, path.c_str());
        streamClose(s);
        ASSERT_NE(events, nullptr);
        free(events);
        const int32_t rate = play_mode() && play_mode()->rate > 0 ? play_mode()->rate : 44100;
        const double ours = static_cast<double>(length) / rate;
        const double expected = lib.seconds + 102 * 2.5 / lib.endBpm;
        EXPECT_NEAR(ours, expected, 0.3) << "library " << lib.seconds << " s";

        std::string out;
        ASSERT_EQ(run(cli() + "-Ow -o out.wav '" + path + "'", &out), 0) << out;
        const Wave w = readWave("out.wav");
        ASSERT_EQ(w.channels, 2);
        // The rendered song lasts as long as its events, and rings out briefly.
        EXPECT_GE(w.seconds(), lib.seconds - 0.3);
        EXPECT_LE(w.seconds(), expected + 5.0);
        double sum = 0;
        size_t clipped = 0;
        for (int16_t v : w.samples) {
            sum += static_cast<double>(v) * v;
            if (v == 32767 || v == -32768) clipped++;
        }
        const double rms = std::sqrt(sum / static_cast<double>(w.samples.size())) / 32768.0;
        EXPECT_GT(rms, 0.03);
        EXPECT_LT(rms, 0.5);
        EXPECT_LT(static_cast<double>(clipped) / static_cast<double>(w.samples.size()), 0.001);
        printf("  %s: library %.2f s, events %.2f s, WAV %.2f s, RMS %.3f, clipped %zu of %zu\n", leaf(path).c_str(),
               lib.seconds, ours, w.seconds(), rms, clipped, w.samples.size());
    }
}

// An SMF's chunks walked by a few lines of python3: tracks, note ons, last tick.
const char kPythonSmf[] = R"(
import struct, sys
d = open(sys.argv[1], 'rb').read()
assert d[:4] == b'MThd'
fmt, ntr, div = struct.unpack('>HHH', d[8:14])
p, notes, last, tempos = 14, 0, 0, []
for t in range(ntr):
    assert d[p:p+4] == b'MTrk'
    end = p + 8 + struct.unpack('>I', d[p+4:p+8])[0]
    p += 8; tick = 0; status = 0
    while p < end:
        v = 0
        while True:
            b = d[p]; p += 1; v = (v << 7) | (b & 0x7F)
            if not b & 0x80: break
        tick += v
        if d[p] == 0xFF:
            if d[p+1] == 0x51: tempos.append((tick, d[p+3] << 16 | d[p+4] << 8 | d[p+5]))
            n = d[p+2]; p += 3 + n; continue
        if d[p] & 0x80: status = d[p]; p += 1
        size = 1 if status & 0xF0 in (0xC0, 0xD0) else 2
        if status & 0xF0 == 0x90 and d[p+1] > 0: notes += 1
        p += size
    assert p == end
    last = max(last, tick)
seconds, at, tempo = 0.0, 0, 500000
for tick, t in sorted(tempos) + [(last, 0)]:
    seconds += (tick - at) * tempo / 1e6 / div; at = tick; tempo = t or tempo
print(fmt, ntr, div, notes, last, seconds)
)";

TEST_F(RealModules, ConvertToMidiFiles) {
    dir.write("smf.py", kPythonSmf);
    for (const std::string &path : modules()) {
        SCOPED_TRACE(leaf(path));
        const std::string name = leaf(path);
        dir.write(name, readFile(path));
        const std::string base = name.substr(0, name.rfind('.'));

        // The module's own note ons.
        UrlStream *s = streamOpen(name.c_str());
        int32_t count = 0, length = 0;
        SeqEvent *events = read_song(s, &count, &length, name.c_str());
        streamClose(s);
        ASSERT_NE(events, nullptr);
        int moduleNotes = 0;
        for (int32_t i = 0; i < count; i++) moduleNotes += events[i].code == ME_NOTEON;
        free(events);
        const int32_t moduleLength = length;
        const int32_t moduleRate = play_mode() && play_mode()->rate > 0 ? play_mode()->rate : 44100;

        std::string out;
        ASSERT_EQ(run(cli() + "-Om '" + name + "'", &out), 0) << out;
        EXPECT_NE(out.find("Number of tracks actually used:"), std::string::npos) << out;
        // Every delta time is the distance from the event before it, never below 0.
        EXPECT_EQ(out.find("WTF?"), std::string::npos) << out;

        // Our reader loads the MIDI file; python3 walks its chunks and agrees.
        s = streamOpen((base + ".mid").c_str());
        ASSERT_NE(s, nullptr);
        SeqEvent *midi = read_song(s, &count, &length, (base + ".mid").c_str());
        streamClose(s);
        ASSERT_NE(midi, nullptr);
        int midiNotes = 0;
        for (int32_t i = 0; i < count; i++) midiNotes += midi[i].code == ME_NOTEON;
        free(midi);
        const SongInfo *info = find_song_info((base + ".mid").c_str(), 0);
        ASSERT_EQ(run("python3 smf.py '" + base + ".mid'", &out), 0) << out;
        int format = 0, tracks = 0, division = 0, notes = 0;
        long last = 0;
        double timeline = 0;
        std::istringstream(out) >> format >> tracks >> division >> notes >> last >> timeline;
        // The MIDI file's timeline is the module's: up to its closing all-notes-off.
        EXPECT_NEAR(timeline, static_cast<double>(moduleLength) / moduleRate, 0.05);
        EXPECT_EQ(format, 1);
        EXPECT_EQ(division, 480);
        EXPECT_EQ(tracks, info->trackCount);
        EXPECT_EQ(notes, midiNotes);
        // Every module note is there (chords found in the samples add more).
        EXPECT_GE(midiNotes, moduleNotes);

        // The sample map reads back to what it says.
        resetMidiConversion();
        std::istringstream map(readFile(base + ".m2m"));
        std::string line;
        int lines = 0;
        while (std::getline(map, line)) {
            if (!parseSampleMapLine(line.c_str())) continue;
            lines++;
            const int n = std::atoi(line.c_str());
            char expected[128];
            snprintf(expected, sizeof expected, "%d\t\t%s\t\t%d\t\t!", n, sampleMapProgramField(n).c_str(),
                     midiConversion().samples[n].transpose);
            EXPECT_EQ(line.substr(0, strlen(expected)), expected);
            EXPECT_EQ(midiConversion().samples[n].fineTune, 0);
            EXPECT_EQ(midiConversion().samples[n].volumePercent, 100);
        }
        EXPECT_GT(lines, 0);

        // Played with the map's General MIDI instruments it sounds as long as the
        // module does (a MIDI song ends after its last sound, a module at its
        // closing all-notes-off).
        ASSERT_EQ(run(cli() + "-Ow -o module.wav '" + name + "'", &out), 0) << out;
        ASSERT_EQ(run(cli() + "-Ow -o midi.wav '" + base + ".mid'", &out), 0) << out;
        const Wave moduleWave = readWave("module.wav"), midiWave = readWave("midi.wav");
        const double moduleSeconds = lastAudible(moduleWave), midiSeconds = lastAudible(midiWave);
        EXPECT_NEAR(midiSeconds, moduleSeconds, 2.0);
        printf("  %s: %d module notes, %d MIDI notes, %d tracks, sound until %.2f s as a module, %.2f s as MIDI\n", name.c_str(),
               moduleNotes, midiNotes, tracks, moduleSeconds, midiSeconds);
    }
}

}  // namespace
