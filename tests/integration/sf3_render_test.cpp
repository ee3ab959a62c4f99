// Songs rendered by the kestrune command from a SoundFont 3 bank, as a user
// renders them: the bundled General MIDI bank turned into SoundFont 3 by
// sf3convert plays a song of tests/data with the loudness envelope, level and
// length of the SoundFont 2 bank, and a tone fixture at the same pitches; a
// SoundFont 3 bank made by other people plays a song without complaint.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/test_dir.h"
#include "host_session.h"
#include "support/smf_builder.h"

namespace {

const std::string kDataDir = KESTRUNE_DATA_DIR;
const std::string kCli = std::string(KESTRUNE_BINARY_DIR) + "/cli/kestrune";
const std::string kBank = std::string(KESTRUNE_SOURCE_DIR) + "/instruments/soundfonts/sf_GMbank.sf2";
const std::string kSong = kDataDir + "/midi/city_blues_redfarn.mid";
const std::string kDebianSf3 = "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3";

bool exists(const std::string &path) {
    // Any failure of stat counts as absent, so an unreachable path leads to a skip as well.
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

struct Wav {
    int rate = 0;
    std::vector<double> mono;  // full scale 1.0
};

Wav readWav(const std::string &name) {
    std::ifstream in(name, std::ios::binary);
    std::string d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Wav w;
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(d[at]) | static_cast<uint8_t>(d[at + 1]) << 8 |
                                     static_cast<uint8_t>(d[at + 2]) << 16 |
                                     static_cast<uint32_t>(static_cast<uint8_t>(d[at + 3])) << 24);
    };
    // The early return leaves the rate at 0 and no samples, which is how callers see that there
    // was no WAV file.
    if (d.size() < 44 || d.compare(0, 4, "RIFF") != 0) return w;
    int channels = 0;
    // Chunks begin after the 12 bytes of RIFF, size and WAVE; the bound keeps the id and size
    // fields inside the data.
    for (size_t at = 12; at + 8 <= d.size();) {
        const uint32_t size = u32(at + 4);
        if (d.compare(at, 4, "fmt ") == 0) {
            // Past the 8-byte chunk header and the 2-byte format tag; the low byte is enough for
            // the channel count.
            channels = static_cast<uint8_t>(d[at + 10]);
            w.rate = static_cast<int>(u32(at + 12));
        } else if (d.compare(at, 4, "data") == 0 && channels > 0) {
            // Limited to the bytes really present, in case the size field claims more. For stereo,
            // 400 bytes give 100 frames.
            const size_t frames = std::min<size_t>(size, d.size() - at - 8) / (2 * static_cast<size_t>(channels));
            for (size_t f = 0; f < frames; ++f) {
                double sum = 0;
                for (int c = 0; c < channels; ++c) {
                    const size_t p = at + 8 + 2 * (f * static_cast<size_t>(channels) + static_cast<size_t>(c));
                    // The cast to 16 bits brings the sign back: bytes 00 80 form 0x8000, which
                    // becomes -32768 and, after scaling, -1.0.
                    sum += static_cast<int16_t>(static_cast<uint8_t>(d[p]) | static_cast<uint8_t>(d[p + 1]) << 8);
                }
                w.mono.push_back(sum / channels / 32768.0);
            }
            break;
        }
        // Chunks are padded to an even length: one of 5 bytes moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return w;
}

// RMS of 50 ms windows.
std::vector<double> loudness(const Wav &w) {
    std::vector<double> env;
    // A twentieth of a second, 2205 samples at 44100 Hz; a shorter rest at the end is dropped.
    const size_t win = static_cast<size_t>(w.rate / 20);
    for (size_t a = 0; a + win <= w.mono.size(); a += win) {
        double s = 0;
        for (size_t i = a; i < a + win; i++) s += w.mono[i] * w.mono[i];
        env.push_back(std::sqrt(s / static_cast<double>(win)));
    }
    return env;
}

// Pearson correlation over the shorter length. It ignores a constant gain, so level needs a check
// of its own. A flat or empty series yields NaN, which fails the callers' greater-than checks.
double correlation(const std::vector<double> &x, const std::vector<double> &y) {
    const size_t n = std::min(x.size(), y.size());
    double mx = 0, my = 0;
    for (size_t i = 0; i < n; i++) mx += x[i], my += y[i];
    mx /= static_cast<double>(n);
    my /= static_cast<double>(n);
    double sxy = 0, sxx = 0, syy = 0;
    for (size_t i = 0; i < n; i++) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
        syy += (y[i] - my) * (y[i] - my);
    }
    return sxy / std::sqrt(sxx * syy);
}

// The end is clamped to the recording, so callers pass 1e9 seconds to mean all of it.
double rms(const Wav &w, double from, double to) {
    const size_t a = static_cast<size_t>(from * w.rate);
    const size_t b = std::min(w.mono.size(), static_cast<size_t>(to * w.rate));
    double s = 0;
    for (size_t i = a; i < b; ++i) s += w.mono[i] * w.mono[i];
    return b > a ? std::sqrt(s / static_cast<double>(b - a)) : 0;
}

// Frequency from the rising zero crossings between the first and the last.
double zeroCrossingHz(const Wav &w, double from, double to) {
    // Starts one sample late because the loop looks back at i - 1.
    const size_t a = static_cast<size_t>(from * w.rate) + 1;
    const size_t b = std::min(w.mono.size(), static_cast<size_t>(to * w.rate));
    long first = -1, last = -1, count = 0;
    for (size_t i = a; i < b; i++)
        if (w.mono[i - 1] < 0 && w.mono[i] >= 0) {
            if (first < 0) first = static_cast<long>(i);
            last = static_cast<long>(i);
            count++;
        }
    // n crossings enclose n - 1 periods: five crossings spanning 400 samples at 44100 Hz give 4 *
    // 44100 / 400 = 441 Hz. Measuring between crossings keeps partial periods at the edges out of
    // the result.
    return count < 2 ? 0.0 : static_cast<double>(count - 1) * w.rate / static_cast<double>(last - first);
}

class Sf3Render : public ::testing::Test {
protected:
    void SetUp() override {
        if (!exists(kBank)) FAIL() << kBank << " is missing (the bundled instruments)";
        if (std::system("command -v sf3convert >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "sf3convert is not installed (scripts/setup-debian.sh installs it)";
        // The SoundFont 2 bank renders from a copy: the bundled configuration
        // registers the bundled file behind the patches, and naming that same
        // file again would keep it there.
        sf2_ = dir_.file("gm.sf2");
        std::filesystem::copy_file(kBank, sf2_, std::filesystem::copy_options::overwrite_existing);
        sf3_ = dir_.file("gm.sf3");
        std::string out;
        // Without the converter's default 1 dB of attenuation, so levels compare.
        ASSERT_EQ(it::runProgram("sf3convert -z -a 0 '" + kBank + "' '" + sf3_ + "'", &out), 0) << out;
    }

    // Renders `song` with the bank alone (an empty home: only the bundled
    // configuration beside the program is read, and the bank stands before
    // its patches) into a WAV file.
    Wav render(const std::string &bank, const std::string &song, const std::string &name) {
        // The name keys both the configuration and the WAV file, so two renders in one test need
        // different names.
        std::string cfg = dir_.write(name + ".cfg", "soundfont " + bank + "\n");
        std::string wav = dir_.file(name + ".wav"), out;
        int rc = it::runProgram("HOME='" + home_.str() + "' '" + kCli + "' -c '" + cfg + "' -Ow -o '" + wav + "' '" +
                                    song + "'",
                                &out);
        EXPECT_EQ(rc, 0) << out;
        // Matches both "Error" and "error"; a complaint fails the test even when the exit code is
        // 0.
        EXPECT_EQ(out.find("rror"), std::string::npos) << out;
        EXPECT_EQ(out.find("can't"), std::string::npos) << out;
        return readWav(wav);
    }

    ScratchDir dir_{ScratchDir::Stay};
    ScratchDir home_{ScratchDir::Stay};
    std::string sf2_, sf3_;
};

TEST_F(Sf3Render, ASongSoundsAsWithTheSoundFont2Bank) {
    if (!exists(kSong)) FAIL() << kSong << " is missing: the test data (tests/data, KESTRUNE_DATA_DIR) is incomplete";
    Wav a = render(sf2_, kSong, "sf2");
    Wav b = render(sf3_, kSong, "sf3");
    ASSERT_GT(a.mono.size(), static_cast<size_t>(60 * a.rate));
    EXPECT_EQ(a.mono.size(), b.mono.size());
    double r = correlation(loudness(a), loudness(b));
    EXPECT_GT(r, 0.95) << "loudness envelopes";
    double levelDb = 20 * std::log10(rms(b, 0, 1e9) / rms(a, 0, 1e9));
    EXPECT_LT(std::fabs(levelDb), 0.5) << levelDb << " dB";
}

TEST_F(Sf3Render, AToneFixturePlaysAtTheSamePitches) {
    // The bank's sine wave (bank 8, program 80) holding five notes for a
    // second each, half a second apart.
    using testsmf::Track;
    const int notes[] = {57, 64, 69, 76, 81};
    Track t;
    t.tempo(0, 500000).control(0, 0, 0, 8).program(0, 0, 80);
    uint32_t gap = 0;
    for (int n : notes) {
        t.on(gap, 0, n, 100).off(960, 0, n);
        gap = 480;
    }
    t.end(480);
    std::string song = dir_.write("tones.mid", testsmf::text(testsmf::smf(0, 480, {t})));
    Wav a = render(sf2_, song, "tones2");
    Wav b = render(sf3_, song, "tones3");
    ASSERT_GT(a.mono.size(), static_cast<size_t>(7 * a.rate));
    for (size_t k = 0; k < std::size(notes); k++) {
        SCOPED_TRACE(notes[k]);
        // The middle of each note, past its attack and before its release.
        double from = 1.5 * static_cast<double>(k) + 0.3, to = from + 0.6;
        double expected = 440.0 * std::pow(2.0, (notes[k] - 69) / 12.0);
        double fa = zeroCrossingHz(a, from, to), fb = zeroCrossingHz(b, from, to);
        EXPECT_NEAR(fa, expected, expected * 0.02) << "the SoundFont 2 bank";
        EXPECT_NEAR(fb, fa, fa * 0.002) << "the same pitch from the SoundFont 3 bank";
        EXPECT_GT(rms(b, from, to), 0.5 * rms(a, from, to));
    }
}

TEST_F(Sf3Render, ASoundFont3BankMadeByOthersPlaysASong) {
    if (!exists(kDebianSf3))
        FAIL() << kDebianSf3 << " is not installed (package musescore-general-soundfont-small; scripts/setup-debian.sh installs it)";
    if (!exists(kSong)) FAIL() << kSong << " is missing: the test data (tests/data, KESTRUNE_DATA_DIR) is incomplete";
    Wav a = render(sf2_, kSong, "sf2");
    Wav b = render(kDebianSf3, kSong, "lite");
    EXPECT_EQ(a.mono.size(), b.mono.size());
    EXPECT_GT(rms(b, 0, 1e9), 0.02);
    EXPECT_GT(correlation(loudness(a), loudness(b)), 0.7) << "another bank, the same song";
}

}  // namespace
