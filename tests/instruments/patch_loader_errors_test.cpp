// Bad patch files: every one gives its message and no instrument, and the
// loader never reads past the bytes it was given.
#include <gtest/gtest.h>

#include <functional>

#include "instruments/instrument.h"
#include "instruments/patch_loader.h"
#include "core/control.h"
#include "log_capture.h"
#include "support/patch_builder.h"

using patchtest::build;
using patchtest::PatchLayout;
using patchtest::Wave;
using patchtest::wide;

namespace {

// -1 means no override for pan, amp and note. The strip options stay 0 from the value
// initialisation, which keeps loop, envelope and tail.
PatchLoadParams params() {
    PatchLoadParams p{};
    p.outputRate = 44100;
    p.controlRatio = 44;
    p.pan = p.amp = p.note = -1;
    return p;
}

// Six 16-bit points make 12 bytes, so each wave takes 96 + 12 = 108 bytes in the file. The resize
// offsets in the cases below are built on that size; change them together.
Wave goodWave() {
    Wave w;
    w.data = wide({1, 2, 3, 4, 5, 6});
    w.mode = SMODE_WIDE;
    return w;
}

// With the first wave header at 239, the whole file is 239 + 3 * 108 = 563 bytes.
PatchLayout threeWaves() {
    PatchLayout layout;
    layout.waves = {goodWave(), goodWave(), goodWave()};
    return layout;
}

// Loads from an exact-size heap copy, so AddressSanitizer sees any read past the end.
Instrument *loadExact(const std::vector<uint8_t> &bytes) {
    std::vector<uint8_t> copy(bytes);
    // An empty input still gets a real one-byte block, while the size passed on stays 0.
    uint8_t *exact = new uint8_t[copy.size() ? copy.size() : 1];
    if (!copy.empty()) memcpy(exact, copy.data(), copy.size());
    // The input is deleted before the instrument is returned, so a good load must have copied its
    // points out of it.
    Instrument *ip = parsePatchInstrument(exact, copy.size(), "bad.pat", params());
    delete[] exact;
    return ip;
}

// Each case builds its bytes when it runs. All listed messages must appear; others may appear as
// well.
struct BadCase {
    const char *name;
    std::function<std::vector<uint8_t>()> bytes;
    std::vector<std::string> messages;
};

}  // namespace

TEST(PatchLoaderErrors, EachBadFileGivesItsMessagesAndNoInstrument) {
    const BadCase cases[] = {
        {"empty file", [] { return std::vector<uint8_t>(); }, {"bad.pat: not an instrument"}},
        {"wrong magic",
         [] {
             PatchLayout s = threeWaves();
             s.magic = "GF1PATCH120";
             return build(s);
         },
         {"bad.pat: not an instrument"}},
        {"truncated header", [] { auto b = build(threeWaves()); b.resize(200); return b; },
         {"bad.pat: not an instrument"}},
        {"prefix block only", [] { return std::vector<uint8_t>(128, 0); }, {"bad.pat: not an instrument"}},
        {"two instruments",
         [] {
             PatchLayout s = threeWaves();
             s.instruments = 2;
             return build(s);
         },
         {"Can't handle patches with 2 instruments"}},
        {"two layers",
         [] {
             PatchLayout s = threeWaves();
             s.layers = 2;
             return build(s);
         },
         {"Can't handle instruments with 2 layers"}},
        {"no waves",
         [] {
             PatchLayout s;
             return build(s);
         },
         {"bad.pat: the instrument has no samples"}},
        {"more waves announced than present",
         [] {
             // Samples are numbered from 0, so the three real waves are 0 to 2 and the announced
             // fourth fails as sample 3, at the end of the file. The three already read must not
             // come back as a partial instrument.
             PatchLayout s = threeWaves();
             s.waveCount = 4;
             return build(s);
         },
         {"Error reading sample 3"}},
        {"truncated wave header", [] { auto b = build(threeWaves()); b.resize(239 + 2 * (96 + 12) + 50); return b; },
         {"Error reading sample 2"}},
        {"file ends inside the data of wave 2",
         [] { auto b = build(threeWaves()); b.resize(239 + 2 * (96 + 12) + 96 + 5); return b; },
         {"Too small this patch length: 5 < 12", "Error reading sample 2"}},
        {"absurd data length",
         [] {
             PatchLayout s = threeWaves();
             s.waves[0].overrideLength = true;
             // The length is reported as a signed number, hence -1. The 228 is what remains after
             // the first wave header: its own 12 bytes plus two waves of 108.
             s.waves[0].length = 0xFFFFFFFFu;
             return build(s);
         },
         {"Too small this patch length: 228 < -1", "Error reading sample 0"}},
        {"zero-length wave",
         [] {
             PatchLayout s = threeWaves();
             s.waves[1].data.clear();
             return build(s);
         },
         {"bad.pat: sample 1 holds no data", "Error reading sample 1"}},
        {"one byte of 16-bit data",
         [] {
             PatchLayout s = threeWaves();
             // One byte holds no whole 16-bit point, so it is treated like a wave without data.
             s.waves[1].data = {7};
             return build(s);
         },
         {"bad.pat: sample 1 holds no data", "Error reading sample 1"}},
        {"rate 0",
         [] {
             PatchLayout s = threeWaves();
             // Rate and root frequency both set the playing pitch, so a zero in either leaves no
             // usable step through the wave. The message prints both values whichever one is bad.
             s.waves[2].rate = 0;
             return build(s);
         },
         {"bad.pat: sample 2 has a rate of 0 Hz and a root frequency of 261626", "Error reading sample 2"}},
        {"root frequency 0",
         [] {
             PatchLayout s = threeWaves();
             s.waves[0].root = 0;
             return build(s);
         },
         {"bad.pat: sample 0 has a rate of 44100 Hz and a root frequency of 0", "Error reading sample 0"}},
        {"negative root frequency",
         [] {
             PatchLayout s = threeWaves();
             s.waves[0].root = -5;
             return build(s);
         },
         {"Error reading sample 0"}},
    };
    for (const BadCase &c : cases) {
        // A fresh capture for each case, so a message logged by an earlier one cannot satisfy this
        // one.
        LogCapture cap;
        EXPECT_EQ(loadExact(c.bytes()), nullptr) << c.name;
        for (const std::string &m : c.messages) {
            auto found = cap.find(m);
            // Fatal, because the next two lines dereference the result.
            ASSERT_TRUE(found) << c.name << ": missing \"" << m << "\"";
            EXPECT_EQ(found->kind, MSG_ERROR) << c.name;
            EXPECT_EQ(found->level, LV_NORMAL) << c.name;
        }
    }
}

// Cuts the 563-byte file at every length from 0 to 562, so each header field and each data block
// is the first thing missing in turn. Even a file short by one byte must give nothing, not an
// instrument of two waves.
TEST(PatchLoaderErrors, EveryTruncationOfAGoodFileFailsCleanly) {
    std::vector<uint8_t> good = build(threeWaves());
    for (size_t n = 0; n < good.size(); n++) {
        LogCapture cap;
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
        EXPECT_EQ(loadExact(cut), nullptr) << n;
    }
    // The uncut file has to load; otherwise the failures above could come from the layout and not
    // from the cuts.
    Instrument *ip = loadExact(good);
    ASSERT_NE(ip, nullptr);
    EXPECT_EQ(ip->sampleCount, 3);
    freeInstrument(ip);
}

// Positions are 20.12 numbers in 32 bits, so a longer wave is cut instead of refused. The 100
// extra points are the part that has to go.
TEST(PatchLoaderErrors, OverlongWaveIsShortenedToWhatPositionsHold) {
    Wave w;
    w.mode = 0;  // 8-bit: one byte per sample
    w.data.assign(static_cast<size_t>(kMaxSampleFrames) + 100, 0x10);
    w.loopStart = 10;
    w.loopEnd = static_cast<uint32_t>(w.data.size());
    // Without SMODE_WIDE the data is still 8-bit, so the byte offset in loopEnd is also the point
    // count and lies 100 past the cut.
    w.mode = SMODE_LOOP;
    PatchLayout s;
    s.waves = {w};
    LogCapture cap;
    std::vector<uint8_t> bytes = build(s);
    Instrument *ip = parsePatchInstrument(bytes.data(), bytes.size(), "long.pat", params());
    ASSERT_NE(ip, nullptr);
    EXPECT_EQ(ip->samples[0].dataEnd, kMaxSampleFrames << 12);
    EXPECT_FALSE(ip->samples[0].modeFlags & SMODE_LOOP);  // the loop ran past the kept data
    // The loop end must be inside the data even with the loop switched off.
    EXPECT_LE(ip->samples[0].loopEnd, ip->samples[0].dataEnd);
    freeInstrument(ip);
}
