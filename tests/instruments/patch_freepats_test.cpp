// The FreePats set: every patch that freepats.cfg names loads, and the loaded
// samples agree with the wave headers read here straight from the files (the
// drums as converted to their notes at the output rate).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "stream/file_search.h"
#include "engine/tables.h"
#include "host/config.h"
#include "core/control.h"
#include "instruments/banks.h"
#include "instruments/loading.h"
#include "instruments/patch_cache.h"
#include "instruments/patch_loader.h"
#include "output/output.h"

namespace fs = std::filesystem;

namespace {

// The documented offsets, read without the loader's code.
struct HeaderWave {
    // Lengths and loop points stay in bytes, as stored; the test divides them by the point size
    // before comparing with a Sample, whose positions count points.
    uint32_t length, loopStart, loopEnd, rate;
    int32_t low, high, root;
    uint8_t fractions, mode;
};

// The top byte is widened to unsigned first, because a value of 0x80 or more shifted by 24 would
// not fit an int. The caller must have four bytes from `at` on.
uint32_t le32(const std::vector<uint8_t> &b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Waves lie back to back, each a 96-byte header followed by its data, so the place of one is known
// only after the length of the one before has been read. The file must be a complete patch.
std::vector<HeaderWave> readWaves(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A leading zero byte means a 128-byte block stands before the real header, whose magic starts
    // with a letter; all later offsets shift by that much.
    size_t base = !b.empty() && b[0] == 0 ? 128 : 0;
    std::vector<HeaderWave> waves;
    size_t at = base + 239;
    for (int i = 0; i < b[base + 198]; i++) {
        HeaderWave w;
        w.fractions = b[at + 7];
        w.length = le32(b, at + 8);
        w.loopStart = le32(b, at + 12);
        w.loopEnd = le32(b, at + 16);
        w.rate = b[at + 20] | (b[at + 21] << 8);
        w.low = static_cast<int32_t>(le32(b, at + 22));
        w.high = static_cast<int32_t>(le32(b, at + 26));
        w.root = static_cast<int32_t>(le32(b, at + 30));
        w.mode = b[at + 55];
        waves.push_back(w);
        // A wave with 1000 bytes of data puts the next header 1096 bytes further on.
        at += 96 + w.length;
    }
    return waves;
}

// The path list, bank tables and patch cache are shared by the whole process, so the fixture fills
// them before the test and empties them after it.
class FreePats : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(KESTRUNE_SOURCE_DIR) / "instruments" / "freepats";
        // A fatal failure in SetUp keeps the test body from running, so the test never looks into
        // empty banks.
        if (!fs::exists(dir_ / "freepats.cfg")) FAIL() << "no FreePats set in " << dir_ << " (the bundled instruments)";
        clearPathList();
        addToPathList(dir_.string().c_str());
        ASSERT_EQ(readConfigFile((dir_ / "freepats.cfg").string().c_str(), 0), 0);
    }
    void TearDown() override {
        releaseAllInstruments(0);
        patchCacheFlush(nullptr);
        resetBankTables();
        clearPathList();
    }
    fs::path dir_;
};

}  // namespace

// Marks every named slot, loads them all in one call, then reads each file a second time through
// readWaves and compares wave by wave.
TEST_F(FreePats, AllPatchesLoadAndMatchTheirHeaders) {
    int named = 0;
    for (int isDrum = 0; isDrum < 2; isDrum++)
        for (ToneBankEntry &e : findBank(isDrum, 0)->slots)
            if (e.fileName) {
                // loadMarkedInstruments works from this marker, so a slot left without it would
                // still be unloaded at the check below.
                e.loaded = INSTR_TO_LOAD;
                named++;
            }
    // Every patch file of the set is named once (the folders also hold notes in .txt files).
    int files = 0;
    for (const char *sub : {"Tone_000", "Drum_000"})
        for (const fs::directory_entry &f : fs::directory_iterator(dir_ / sub)) files += f.path().extension() == ".pat";
    EXPECT_EQ(named, files);
    EXPECT_EQ(named, 128);
    int32_t status = CMD_NONE;
    ASSERT_EQ(loadMarkedInstruments(&status), 0);
    EXPECT_EQ(status, CMD_NONE);

    int checkedWaves = 0;
    for (int isDrum = 0; isDrum < 2; isDrum++) {
        for (int i = 0; i < 128; i++) {
            ToneBankEntry &e = findBank(isDrum, 0)->slots[i];
            if (!e.fileName) continue;
            SCOPED_TRACE(e.fileName);
            ASSERT_TRUE(isRealInstrument(e.loaded));
            fs::path file = dir_ / e.fileName;
            // The config may name a patch without its extension. The += appends to the last path
            // component, where / would start a new one.
            if (!fs::exists(file)) file += ".pat";
            std::vector<HeaderWave> waves = readWaves(file);
            ASSERT_EQ(e.loaded->sampleCount, static_cast<int>(waves.size()));
            for (size_t k = 0; k < waves.size(); k++) {
                const HeaderWave &h = waves[k];
                const Sample &s = e.loaded->samples[k];
                int32_t scale = (h.mode & SMODE_WIDE) ? 2 : 1;
                // A non-looping fixed-note wave (a drum) is converted at load
                // to its note at the output rate, unless the result would not
                // fit 20.12 positions or hold two samples.
                const int32_t rate = outputRate();
                const int32_t frames = static_cast<int32_t>(h.length / scale);
                // Ratio of converted to recorded length. A drum recorded at 22050 Hz whose root
                // equals its note, played at 44100 Hz, gives 2: twice as many points for the same
                // pitch.
                const double factor = s.fixedNote ? static_cast<double>(rate) * h.root /
                                                        (static_cast<double>(noteFrequency(s.fixedNote)) * h.rate)
                                                  : 0.0;
                // Times 4096 turns points into a 20.12 position: 1000 frames at factor 2 give
                // 8192000, which is 2000 << 12.
                const double converted = factor * (static_cast<double>(frames) * 4096.0);
                // The size test has to come before the cast, since converting a double beyond the
                // int32 range is undefined. For waves without a fixed note the factor is 0 and the
                // first condition already decides.
                const bool expectConverted = s.fixedNote && !(s.modeFlags & SMODE_LOOP) &&
                                             converted < 2147483647.0 && (static_cast<int32_t>(converted) >> 12) >= 2;
                if (expectConverted) {
                    EXPECT_EQ(s.recordedRate, rate);
                    // The points now sound at the slot's note when played one per output sample,
                    // so the note itself becomes the root and the range opens to all notes.
                    EXPECT_EQ(s.freqRoot, noteFrequency(s.fixedNote));
                    EXPECT_EQ(s.freqLow, noteFrequency(0));
                    EXPECT_EQ(s.freqHigh, noteFrequency(127));
                    // A stripped tail moves the data end to the loop end, so the length in the
                    // header no longer predicts it.
                    if (e.tailStrip != 1) {
                        EXPECT_EQ(s.dataEnd, static_cast<int32_t>(converted));
                    }
                    // The converted data fades out over its last two samples.
                    const int32_t n = s.dataEnd >> 12;
                    EXPECT_EQ(s.pcm[n], s.pcm[n - 1] / 2);
                } else {
                    EXPECT_EQ(s.recordedRate, static_cast<int32_t>(h.rate));
                    EXPECT_EQ(s.freqRoot, h.root);
                    EXPECT_EQ(s.freqLow, h.low);
                    EXPECT_EQ(s.freqHigh, h.high);
                    if (e.tailStrip != 1) {
                        EXPECT_EQ(s.dataEnd, static_cast<int32_t>(h.length / scale) << 12);
                    }
                    // Only forward loops that lie inside the data keep their header positions. The
                    // loader changes the others, mirroring backward ones and pulling in those out
                    // of range.
                    if (h.loopStart < h.loopEnd && h.loopEnd <= h.length && !(h.mode & SMODE_BACKWARD)) {
                        // The low four bits of the fraction byte belong to the loop start and the
                        // high four to the end, in sixteenths of a point. Shifting by 8 moves them
                        // to the top of the 12-bit fraction: 3 becomes 768/4096, or 3/16.
                        EXPECT_EQ(s.loopBegin,
                                  static_cast<int32_t>((h.loopStart / scale) << 12 | (h.fractions & 15) << 8));
                        EXPECT_EQ(s.loopEnd, static_cast<int32_t>((h.loopEnd / scale) << 12 | (h.fractions >> 4) << 8));
                    }
                    // One guard point after the data repeats the last one, so interpolation at the
                    // very end reads a defined value.
                    EXPECT_EQ(s.pcm[s.dataEnd >> 12], s.pcm[(s.dataEnd >> 12) - 1]);
                }
                if (isDrum) {
                    // Drum sets strip loops and envelopes unless the slot keeps them.
                    EXPECT_EQ(s.fixedNote, e.noteOverride != -1 ? e.noteOverride : i);
                    // -1 means the slot said nothing, and for drums that counts as strip.
                    if (e.loopStrip == -1) {
                        EXPECT_FALSE(s.modeFlags & SMODE_LOOP);
                    }
                }
                if (e.ampOverride != -1) {
                    EXPECT_DOUBLE_EQ(s.gain, e.ampOverride / 100.0);
                }
                checkedWaves++;
            }
        }
    }
    // A fixed total catches waves dropped from both sides of the comparison, which the checks
    // inside the loop would not notice.
    EXPECT_EQ(checkedWaves, 448);
}
