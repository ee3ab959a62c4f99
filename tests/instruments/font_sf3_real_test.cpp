// SoundFont 3 banks made by other people's tools: the bundled General MIDI
// bank turned into SoundFont 3 by sf3convert at several Vorbis qualities
// builds every preset exactly as the SoundFont 2 bank does, with data close
// to it; and the SoundFont 3 General MIDI banks Debian ships (hundreds of
// presets, tens of megabytes) build every preset without complaint.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "log_capture.h"
#include "sf_fixture.h"

using namespace sftest;

namespace {

// Loads real SoundFont 3 banks through the registry and builds every preset entry in them. The
// first test converts the bundled bank with an external command into the scratch folder, loads
// both versions, walks the original's entries and looks each one up in the converted bank,
// comparing dumps and sample data. The second has no original to compare with, so it checks
// bounds, counts and key coverage instead. A bank's entries can be walked only after initSoundFont
// succeeds, and each instrument built is freed by the test.
const std::string kBank = std::string(KESTRUNE_SOURCE_DIR) + "/instruments/soundfonts/sf_GMbank.sf2";

// True for whatever stat can reach, a folder included; nothing is opened or read.
bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool haveSf3convert() { return std::system("command -v sf3convert >/dev/null 2>&1") == 0; }

// sf3convert at Vorbis quality q, without its default 1 dB of attenuation
// so that levels compare too; true when the bank was written.
bool convertToSf3(const std::string &from, const std::string &to, const char *quality) {
    // The single quotes keep a path with spaces in one shell argument, so the paths themselves
    // must hold no single quote.
    std::string cmd = "sf3convert -z -a 0 -q " + std::string(quality) + " '" + from + "' '" + to + "' >/dev/null 2>&1";
    // A zero exit status alone is not enough; the output file must be there too.
    return std::system(cmd.c_str()) == 0 && exists(to);
}

// Ratio of the summed squares of signal and error: an error a tenth as large as the signal gives
// 100, so 20 dB. Identical data would divide by zero and gets 200 instead.
double snrDb(const int16_t *want, const int16_t *got, int n) {
    double signal = 0, error = 0;
    for (int i = 0; i < n; i++) {
        signal += static_cast<double>(want[i]) * want[i];
        // A difference can reach 65535, whose square overflows a 32-bit int, hence double.
        double d = static_cast<double>(want[i]) - got[i];
        error += d * d;
    }
    return error == 0 ? 200.0 : 10.0 * std::log10(signal / error);
}

class RealSf3 : public FontFixture {};

TEST_F(RealSf3, TheBundledBankConvertedBuildsEveryPresetAsTheOriginal) {
    if (!exists(kBank)) FAIL() << kBank << " is missing (the bundled instruments)";
    if (!haveSf3convert()) GTEST_SKIP() << "sf3convert is not installed (scripts/setup-debian.sh installs it)";
    // Quality, and the least mean signal-to-error ratio over the samples.
    const struct {
        const char *quality;
        // The floors lie 2, 3 and 6 dB below the measured means.
        double minMeanSnr;
    } cases[] = {{"-0.1", 12.0}, {"0.3", 16.0}, {"1.0", 32.0}};  // measured: 14, 19 and 38 dB
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("quality ") + c.quality);
        std::string sf3 = dir_.file(std::string("gm") + c.quality + ".sf3");
        ASSERT_TRUE(convertToSf3(kBank, sf3, c.quality));
        // Opened anew for each quality, after the conversion, so the error check below judges this
        // round alone.
        LogCapture log;
        SoundFontEntry *a = addSoundFont(kBank.c_str(), -1, -1, -1, -1);
        SoundFontEntry *b = addSoundFont(sf3.c_str(), -1, -1, -1, -1);
        ASSERT_TRUE(initSoundFont(a));
        ASSERT_TRUE(initSoundFont(b));
        EXPECT_EQ(b->version, 3);
        int instruments = 0, samples = 0;
        double snrSum = 0;
        // The table holds linked lists of entries; an empty bucket is null and is passed over.
        for (const FontPresetEntry *bucket : a->presets)
            for (const FontPresetEntry *x = bucket; x; x = x->next) {
                const FontPresetEntry *y = findFontPreset(b, x->bank, x->preset, x->key, -1);
                ASSERT_NE(y, nullptr) << x->bank << " " << x->preset << " " << x->key;
                Instrument *p = buildFontInstrument(a, x, testParams());
                Instrument *q = buildFontInstrument(b, y, testParams());
                ASSERT_NE(p, nullptr);
                ASSERT_NE(q, nullptr) << x->bank << " " << x->preset << " " << x->key << "\n" << log.all();
                EXPECT_EQ(dumpInstrument(p), dumpInstrument(q)) << x->bank << " " << x->preset << " " << x->key;
                // A failed EXPECT on the dumps does not stop the test, so both counts bound the
                // index.
                for (int i = 0; i < p->sampleCount && i < q->sampleCount; i++) {
                    if (!p->samples[i].ownsPcm) continue;
                    // dataEnd carries 12 fraction bits: 4096000 >> 12 is 1000 frames.
                    snrSum += snrDb(p->samples[i].pcm, q->samples[i].pcm, p->samples[i].dataEnd >> 12);
                    samples++;
                }
                instruments++;
                freeInstrument(p);
                freeInstrument(q);
            }
        // At least 780 entries must have been built, so a mostly empty table can't pass.
        EXPECT_GT(instruments, 319 + 10 * 46);
        // Stops the test before the mean below would divide by zero.
        ASSERT_GT(samples, 0);
        EXPECT_GE(snrSum / samples, c.minMeanSnr);
        EXPECT_TRUE(log.texts(MSG_ERROR).empty()) << log.all();
        // Ends the use of a and b; the next quality registers both banks afresh.
        freeSoundFontRegistry();
        resetBankTables();
    }
}

// The SoundFont 3 General MIDI banks of Debian's musescore-general-soundfont-small
// and fluidr3mono-gm-soundfont packages.
class DebianSf3 : public FontFixture, public ::testing::WithParamInterface<const char *> {};

TEST_P(DebianSf3, EveryPresetBuildsWithoutComplaint) {
    std::string path = GetParam();
    if (!exists(path)) FAIL() << path << " is not installed (scripts/setup-debian.sh installs its package)";
    LogCapture log;
    SoundFontEntry *e = addSoundFont(path.c_str(), -1, -1, -1, -1);
    ASSERT_TRUE(initSoundFont(e));
    EXPECT_EQ(e->version, 3);
    int melodic = 0, drumKeys = 0, samples = 0;
    for (const FontPresetEntry *bucket : e->presets)
        for (const FontPresetEntry *x = bucket; x; x = x->next) {
            (x->bank == kPercussionBank ? drumKeys : melodic)++;
            Instrument *ip = buildFontInstrument(e, x, testParams());
            ASSERT_NE(ip, nullptr) << x->bank << " " << x->preset << " " << x->key << "\n" << log.all();
            for (int i = 0; i < ip->sampleCount; i++) {
                const Sample &s = ip->samples[i];
                ASSERT_NE(s.pcm, nullptr);
                ASSERT_GT(s.dataEnd, 0);
                // All three are in the same fixed-point unit, so they compare without shifting.
                EXPECT_LE(s.loopEnd, s.dataEnd);
                EXPECT_LE(s.loopBegin, s.loopEnd);
                EXPECT_GT(s.freqRoot, 0);
                samples++;
            }
            freeInstrument(ip);
        }
    EXPECT_GT(melodic, 128);
    EXPECT_GT(drumKeys, 46);
    // Holds only if some instruments have more than one sample.
    EXPECT_GT(samples, melodic + drumKeys);
    EXPECT_TRUE(log.texts(MSG_ERROR).empty()) << log.all();
    for (int p = 0; p < 128; p++) EXPECT_NE(findFontPreset(e, 0, p, -1, -1), nullptr) << p;
    // General MIDI percussion covers keys 35 to 81, which is 47 keys, the least that the drumKeys
    // check above accepts.
    for (int k = 35; k <= 81; k++) EXPECT_NE(findFontPreset(e, 128, 0, k, -1), nullptr) << k;
}

INSTANTIATE_TEST_SUITE_P(Banks, DebianSf3,
                         ::testing::Values("/usr/share/sounds/sf3/MuseScore_General_Lite.sf3",
                                           "/usr/share/sounds/sf3/FluidR3Mono_GM.sf3"));

}  // namespace
