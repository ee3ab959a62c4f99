// Runs one after another in one process, as a host makes them: every run
// prepares its instruments for its own settings, a default instrument plays
// every program, and the end of a run gives its memory blocks back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/test_dir.h"
#include "host_session.h"
#include "support/patch_builder.h"
#include "support/smf_builder.h"

namespace {

// GUS wave mode bits.
constexpr uint8_t kWide = 0x01, kLoop = 0x04, kSustain = 0x20, kEnvelope = 0x40;

// A patch of one looped sine wave recorded at 44100 Hz whose root is middle
// C: note 60 sounds at `hz`, note 72 an octave above.
std::string tonePatch(double hz) {
    const int frames = 4410;  // a whole number of cycles for the tones used here
    std::vector<int16_t> pcm(frames);
    for (int i = 0; i < frames; i++) pcm[i] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * hz * i / 44100.0));
    patchtest::Wave w;
    w.data = patchtest::wide(pcm);
    w.loopStart = 0;
    w.loopEnd = frames * 2;
    w.mode = kWide | kLoop | kSustain | kEnvelope;
    // A quick attack to full level and a slower release (not all rates at
    // the maximum, which the loader takes for a patch without an envelope).
    const uint8_t rates[6] = {0x3F, 0x3F, 0x3F, 0x20, 0x20, 0x20};
    for (int k = 0; k < 6; k++) w.envRate[k] = rates[k];
    patchtest::PatchLayout layout;
    layout.waves = {w};
    const std::vector<uint8_t> bytes = patchtest::build(layout);
    return std::string(bytes.begin(), bytes.end());
}

std::string readFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

uint32_t le(const std::string &b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; i--) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
    return v;
}

// The left channel of a 16-bit stereo RIFF WAVE file and its rate (0 when the
// file is not one).
struct Wav {
    uint32_t rate = 0;
    std::vector<int16_t> left;
};

Wav readWav(const std::string &path) {
    Wav w;
    const std::string b = readFile(path);
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return w;
    size_t at = 12;
    uint32_t rate = 0, channels = 0, bits = 0;
    while (at + 8 <= b.size()) {
        const std::string tag = b.substr(at, 4);
        const uint32_t size = le(b, at + 4, 4);
        const size_t body = at + 8;
        if (tag == "fmt " && size >= 16 && body + 16 <= b.size()) {
            channels = le(b, body + 2, 2);
            rate = le(b, body + 4, 4);
            bits = le(b, body + 14, 2);
        } else if (tag == "data" && channels == 2 && bits == 16) {
            const size_t end = std::min(b.size(), body + size);
            for (size_t i = body; i + 4 <= end; i += 4) w.left.push_back(static_cast<int16_t>(le(b, i, 2)));
            w.rate = rate;
            return w;
        }
        at = body + size + (size & 1);
    }
    return w;
}

// Zero crossings upward per second between two times.
double pitchHz(const Wav &w, double from, double to) {
    const size_t a = static_cast<size_t>(from * w.rate), b = static_cast<size_t>(to * w.rate);
    if (b > w.left.size() || a + 2 >= b) return 0;
    int crossings = 0;
    for (size_t i = a + 1; i < b; i++)
        if (w.left[i - 1] < 0 && w.left[i] >= 0) crossings++;
    return crossings / (to - from);
}

// The largest magnitude between two times.
int peak(const Wav &w, double from, double to) {
    int p = 0;
    const size_t b = std::min(w.left.size(), static_cast<size_t>(to * w.rate));
    for (size_t i = static_cast<size_t>(from * w.rate); i < b; i++) p = std::max(p, std::abs(static_cast<int>(w.left[i])));
    return p;
}

// Seconds from `release` until the sound stays below a tenth of its level
// while the note was held.
double ringOut(const Wav &w, double release) {
    const int held = peak(w, release - 0.2, release);
    const double step = 0.005;
    double t = release;
    while (t < static_cast<double>(w.left.size()) / w.rate && peak(w, t, t + step) >= held / 10) t += step;
    return t - release;
}

// Note 60 on channel 0 for half a second, after a program change to `program`.
std::string heldNote(int program) {
    using namespace testsmf;
    return text(smf(0, 96, {Track().program(0, 0, program).on(0, 0, 60).off(96, 0, 60).end()}));
}

struct RunFigures {
    uint32_t rate;
    double pitch;
    double ringOut;
};

TEST(RepeatedRuns, EveryRunPreparesItsInstrumentsForItsOwnSettings) {
    ScratchDir dir(ScratchDir::Stay);
    dir.write("tone.pat", tonePatch(1000));
    const std::string song = dir.write("held.mid", heldNote(0));
    // The same patch as a bank slot and as the default instrument (-P).
    const std::string slotConfig = dir.write("slot.cfg", "dir " + dir.str() + "\nbank 0\n0 tone.pat\n");
    const std::string plainConfig = dir.write("plain.cfg", "dir " + dir.str() + "\n");
    struct Way {
        const char *name;
        std::string options;
    } ways[] = {{"bank slot", "-c " + slotConfig}, {"default instrument", "-c " + plainConfig + " -P tone.pat"}};
    // A fixed control ratio makes the envelope steps depend on the rate they
    // were computed for; the third run changes only the release (-R), which is
    // applied when the patch is loaded.
    struct Run {
        int rate;
        int releaseMs;
    } runs[] = {{44100, 200}, {22050, 200}, {22050, 800}};

    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        std::vector<RunFigures> figures;
        it::HostSession s;
        for (const Run &r : runs) {
            const std::string out = dir.file("out.wav");
            // No reverb: its tail would lengthen the ring-out that is measured.
            const std::string line = "kestrune " + way.options + " -EFreverb=0 -C 20 -R " +
                                     std::to_string(r.releaseMs) + " -s " + std::to_string(r.rate) + " -Ow -o " + out +
                                     " " + song;
            ASSERT_EQ(s.run(line), 0) << s.allLogs();
            const Wav w = readWav(out);
            figures.push_back({w.rate, pitchHz(w, 0.1, 0.4), ringOut(w, 0.5)});
            printf("%s: -s %d -R %d: rate %u, %.1f Hz, rings out %.3f s\n", way.name, r.rate, r.releaseMs, w.rate,
                   figures.back().pitch, figures.back().ringOut);
        }
        for (size_t i = 0; i < figures.size(); i++) {
            EXPECT_EQ(figures[i].rate, static_cast<uint32_t>(runs[i].rate)) << "run " << i;
            EXPECT_NEAR(figures[i].pitch, 1000.0, 10.0) << "run " << i;
        }
        // The release lasts as long in seconds at either rate, and four times
        // as long with the longer release.
        ASSERT_GT(figures[0].ringOut, 0.02);
        EXPECT_NEAR(figures[1].ringOut / figures[0].ringOut, 1.0, 0.2);
        EXPECT_NEAR(figures[2].ringOut / figures[1].ringOut, 4.0, 0.8);
    }
}

// Three notes, half a second apart: program 0 and program 40 on channel 0
// (note 60), program 73 on channel 1 (note 72).
std::string threePrograms() {
    using namespace testsmf;
    return text(smf(0, 96,
                    {Track()
                         .program(0, 0, 0)
                         .on(0, 0, 60)
                         .off(77, 0, 60)
                         .program(19, 0, 40)
                         .on(0, 0, 60)
                         .off(77, 0, 60)
                         .program(19, 1, 73)
                         .on(0, 1, 72)
                         .off(77, 1, 72)
                         .end()}));
}

// Last in this file: a default instrument, once named, stays the setting of
// the runs that follow (settings persist from run to run).
TEST(RepeatedRuns, ADefaultInstrumentPlaysEveryProgram) {
    ScratchDir dir(ScratchDir::Stay);
    dir.write("low.pat", tonePatch(250));
    dir.write("high.pat", tonePatch(1000));
    dir.write("mid.pat", tonePatch(500));
    const std::string song = dir.write("three.mid", threePrograms());
    // Only program 0 has an instrument of its own.
    const std::string config = dir.write("k.cfg", "dir " + dir.str() + "\nbank 0\n0 low.pat\n");
    const std::string defaultConfig = dir.write("default.cfg", "default high.pat\n");
    struct Run {
        const char *what;
        std::string options;
        double hz[3];  // per note; 0 = silent
    } runs[] = {
        {"without a default instrument", "", {250, 0, 0}},
        {"the configuration's default", "-c " + defaultConfig, {1000, 1000, 2000}},
        {"-P", "-P mid.pat", {500, 500, 1000}},
    };
    it::HostSession s;
    for (const Run &r : runs) {
        SCOPED_TRACE(r.what);
        const std::string out = dir.file("out.wav");
        // No reverb: a note's tail would reach into the silence after it.
        ASSERT_EQ(s.run("kestrune -c " + config + " " + r.options + " -EFreverb=0 -C 20 -R 20 -s 44100 -Ow -o " + out + " " +
                        song),
                  0)
            << s.allLogs();
        const Wav w = readWav(out);
        ASSERT_EQ(w.rate, 44100u);
        const int loud = peak(w, 0.1, 0.3);
        for (int n = 0; n < 3; n++) {
            const double from = 0.5 * n + 0.1, to = 0.5 * n + 0.3;
            const int level = peak(w, from, to);
            printf("%s, note %d: %.1f Hz, peak %d\n", r.what, n + 1, pitchHz(w, from, to), level);
            if (r.hz[n] == 0) {
                EXPECT_LT(level, 30) << "note " << n + 1;
                continue;
            }
            EXPECT_NEAR(pitchHz(w, from, to), r.hz[n], r.hz[n] / 50) << "note " << n + 1;
            // Every note of the default instrument plays at the same level.
            EXPECT_NEAR(level, loud, loud / 5) << "note " << n + 1;
            EXPECT_GT(level, 1000) << "note " << n + 1;
        }
    }
}

}  // namespace
