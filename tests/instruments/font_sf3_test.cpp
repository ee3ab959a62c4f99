// SoundFont 3 banks built in the test: the fixture bank with its samples
// stored as Ogg Vorbis streams builds the same instruments as the plain bank
// (geometry, envelopes, sharing) with data close to the original, at every
// quality, for mono streams, linked pairs and two-channel streams; zone
// offsets count decoded frames; and broken streams fail only their preset.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "log_capture.h"
#include "ogg_encode.h"
#include "sf_fixture.h"

using namespace sftest;

namespace {

constexpr uint16_t kCompressed = 0x10;

// The bank with the chosen samples (all when `which` is empty) stored as
// Ogg Vorbis streams of the given quality.
Bank compressedBank(Bank b, float quality, std::vector<int> which = {}) {
    b.version = 3;
    for (size_t i = 0; i < b.samples.size(); i++) {
        bool pick = which.empty();
        for (int w : which) pick = pick || w == static_cast<int>(i);
        if (!pick) continue;
        SampleDef &s = b.samples[i];
        s.stream = encodeVorbis(s.data, static_cast<int>(s.rate), quality, static_cast<int>(i) + 1);
        s.type |= kCompressed;
    }
    return b;
}

void put32at(Bytes &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// Signal to error ratio of `got` against `want` over n points, in dB.
double snrDb(const int16_t *want, const int16_t *got, int n) {
    double signal = 0, error = 0;
    for (int i = 0; i < n; i++) {
        signal += static_cast<double>(want[i]) * want[i];
        double d = static_cast<double>(want[i]) - got[i];
        error += d * d;
    }
    if (error == 0) return 200.0;
    return 10.0 * std::log10(signal / error);
}

// Every preset-table entry of a bank: bank, preset, key.
struct EntryKey {
    int bank, preset, key;
};
std::vector<EntryKey> entries(const SoundFontEntry *e) {
    std::vector<EntryKey> out;
    for (const FontPresetEntry *b : e->presets)
        for (const FontPresetEntry *x = b; x; x = x->next) out.push_back({x->bank, x->preset, x->key});
    return out;
}

class FontSf3 : public FontFixture {
protected:
    // Builds every entry of both banks and expects the same samples, with
    // data at least `minSnr` dB close.
    void expectSameInstruments(const Bank &plain, const Bank &packed, double minSnr) {
        SoundFontEntry *a = load(plain, "plain.sf2");
        SoundFontEntry *b = load(packed, "packed.sf3");
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->version, 3);
        std::vector<EntryKey> list = entries(a);
        ASSERT_EQ(list.size(), entries(b).size());
        for (const EntryKey &k : list) {
            SCOPED_TRACE("bank " + std::to_string(k.bank) + " preset " + std::to_string(k.preset) + " key " +
                         std::to_string(k.key));
            Instrument *x = instrument(a, k.bank, k.preset, k.key);
            Instrument *y = instrument(b, k.bank, k.preset, k.key);
            ASSERT_NE(x, nullptr);
            ASSERT_NE(y, nullptr) << log_.all();
            EXPECT_EQ(dumpInstrument(x), dumpInstrument(y));
            for (int i = 0; i < x->sampleCount && i < y->sampleCount; i++) {
                const Sample &s = x->samples[i];
                int n = s.dataEnd >> 12;
                EXPECT_GE(snrDb(s.pcm, y->samples[i].pcm, n), minSnr) << "sample " << i;
                // The guard point follows the same rule as the plain bank's.
                if (s.pcm[n] == s.pcm[n - 1]) {
                    EXPECT_EQ(y->samples[i].pcm[n], y->samples[i].pcm[n - 1]) << "the guard point";
                }
            }
        }
    }
    LogCapture log_;
};

TEST_F(FontSf3, EveryPresetBuildsAsFromTheUncompressedBank) {
    Bank plain = fixtureBank();
    expectSameInstruments(plain, compressedBank(plain, 0.4f), 25.0);
    EXPECT_TRUE(log_.texts(MSG_ERROR).empty()) << log_.all();
    EXPECT_TRUE(log_.texts(MSG_WARNING).empty()) << log_.all();
}

TEST_F(FontSf3, EveryQualityDecodesToTheSameLengthAndCloseData) {
    const struct {
        float quality;
        double minSnr;
    } cases[] = {{-0.1f, 12.0}, {0.0f, 14.0}, {0.3f, 20.0}, {0.7f, 25.0}, {1.0f, 25.0}};
    Bank plain = fixtureBank();
    for (const auto &c : cases) {
        SCOPED_TRACE("quality " + std::to_string(c.quality));
        expectSameInstruments(plain, compressedBank(plain, c.quality), c.minSnr);
        freeSoundFontRegistry();
    }
    EXPECT_TRUE(log_.texts(MSG_ERROR).empty()) << log_.all();
}

TEST_F(FontSf3, ABankMixingCompressedAndPlainSamplesBuildsBoth) {
    Bank plain = fixtureBank();
    expectSameInstruments(plain, compressedBank(plain, 0.5f, {SINE, RIGHT}), 25.0);
    EXPECT_TRUE(log_.texts(MSG_ERROR).empty()) << log_.all();
}

TEST_F(FontSf3, ZoneOffsetsAndLoopsCountDecodedFrames) {
    // Start, end and loop offsets, the loop-until-release mode and a fine
    // and coarse start offset, on a long sample.
    Bank plain = fixtureBank();
    plain.samples[SINE].data = triangle(70000, 100, 16000);
    plain.samples[SINE].loopStart = 40000;
    plain.samples[SINE].loopEnd = 60000;
    plain.instruments[LEAD].zones[1].gens = {range(GEN_KEY_RANGE, 0, 63),
                                             gen(GEN_START_OFFSET, 300),
                                             gen(GEN_END_OFFSET, -1000),
                                             gen(GEN_LOOP_START_OFFSET, 50),
                                             gen(GEN_LOOP_END_OFFSET, -200),
                                             gen(GEN_SAMPLE_MODES, 3),
                                             gen(GEN_SAMPLE_ID, SINE)};
    plain.instruments[LEAD].zones.push_back(Zone{{range(GEN_KEY_RANGE, 64, 127), gen(GEN_START_COARSE, 1),
                                                  gen(GEN_END_OFFSET, -10), gen(GEN_SAMPLE_MODES, 1),
                                                  gen(GEN_SAMPLE_ID, SINE)}});
    expectSameInstruments(plain, compressedBank(plain, 0.5f), 25.0);
    EXPECT_TRUE(log_.texts(MSG_ERROR).empty()) << log_.all();
}

TEST_F(FontSf3, LayersOfOneStreamShareItsDataWhenTheyStartAlike) {
    Bank bank = compressedBank(fixtureBank(), 0.5f);
    // Split: two looping velocity layers of one sample share its data.
    SoundFontEntry *e = load(bank, "packed.sf3");
    Instrument *split = instrument(e, 0, 1);
    ASSERT_NE(split, nullptr);
    ASSERT_EQ(split->sampleCount, 2);
    EXPECT_EQ(split->samples[0].pcm, split->samples[1].pcm);
    freeSoundFontRegistry();

    // Different start offsets: the data differs, so nothing is shared.
    bank.instruments[SPLIT].zones[1].gens.insert(bank.instruments[SPLIT].zones[1].gens.begin(),
                                                 gen(GEN_START_OFFSET, 10));
    e = load(bank, "packed2.sf3");
    split = instrument(e, 0, 1);
    ASSERT_NE(split, nullptr);
    ASSERT_EQ(split->sampleCount, 2);
    EXPECT_NE(split->samples[0].pcm, split->samples[1].pcm);
    EXPECT_EQ(split->samples[0].dataEnd - split->samples[1].dataEnd, 10 << 12);
    const Sample &a = split->samples[0], &b = split->samples[1];
    for (int i = 0; i < (b.dataEnd >> 12); i++) ASSERT_EQ(a.pcm[i + 10], b.pcm[i]) << i;
}

// A stream of two channels (not what converters write, but a valid stream):
// a left sample plays its first channel, a right one its second, a mono one
// their mean.
TEST_F(FontSf3, TwoChannelStreamsGiveTheChannelTheSampleTypeNames) {
    std::vector<int16_t> left = triangle(4000, 100, 12000), right = triangle(4000, 37, 12000);
    std::vector<int16_t> mean(left.size());
    for (size_t i = 0; i < left.size(); i++) mean[i] = static_cast<int16_t>((left[i] + right[i]) / 2);
    Bytes stereo = encodeVorbis({left, right}, 44100, 0.6f);
    ASSERT_FALSE(stereo.empty());
    const struct {
        uint16_t type;
        const std::vector<int16_t> *want;
    } cases[] = {{FONT_SAMPLE_LEFT, &left}, {FONT_SAMPLE_RIGHT, &right}, {FONT_SAMPLE_MONO, &mean}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        Bank bank = fixtureBank();
        bank.version = 3;
        SampleDef &s = bank.samples[SINE];
        s.data = *c.want;
        s.stream = stereo;
        s.type = static_cast<uint16_t>(c.type | kCompressed);
        s.loopStart = 1000;
        s.loopEnd = 3000;
        SoundFontEntry *e = load(bank, "stereo.sf3");
        Instrument *ip = instrument(e, 0, 0);
        ASSERT_NE(ip, nullptr) << log_.all();
        ASSERT_EQ(ip->samples[0].dataEnd >> 12, 4000);
        EXPECT_GE(snrDb(c.want->data(), ip->samples[0].pcm, 4000), 20.0);
        freeSoundFontRegistry();
    }
}

// A stream of the bank made unusable in one way; the preset of that sample
// fails with a message, the others build.
struct Breakage {
    const char *what;
    void (*breakIt)(Bank &);
    const char *message;
};

Bytes &sineStream(Bank &b) { return b.samples[SINE].stream; }

const Breakage kBreakages[] = {
    {"no Ogg data at all", [](Bank &b) { sineStream(b).assign(4000, 0x5A); }, "is no Ogg Vorbis stream"},
    {"a damaged setup header",
     [](Bank &b) {
         Bytes &s = sineStream(b);
         std::vector<size_t> pages = oggPages(s);
         // The second page holds the comment and setup headers; its bytes
         // are changed and its checksum made right again.
         size_t at = pages[1] + 27 + s[pages[1] + 26] + 40;
         for (size_t i = at; i < at + 200 && i < pages[2]; i++) s[i] = static_cast<uint8_t>(s[i] * 7 + 3);
         setGranule(s, pages[1], 0);
     },
     "is no Ogg Vorbis stream"},
    {"a damaged audio page",
     [](Bank &b) {
         Bytes &s = sineStream(b);
         std::vector<size_t> pages = oggPages(s);
         size_t at = pages[3] + 40;  // a page in the middle of the sound
         for (size_t i = at; i < at + 50; i++) s[i] ^= 0xA5;
     },
     "can't decode the compressed sample"},
    {"a stream that says it holds more frames than it does",
     [](Bank &b) {
         Bytes &s = sineStream(b);
         std::vector<size_t> pages = oggPages(s);
         setGranule(s, pages.back(), 5000000);
     },
     "ends after"},
    {"an end offset beyond the decoded frames",
     [](Bank &b) {
         for (Zone &z : b.instruments[LEAD].zones) z.gens.insert(z.gens.begin(), gen(GEN_END_OFFSET, 10));
     },
     "lie outside its 100000 frames"},
    {"a start offset beyond the decoded frames",
     [](Bank &b) {
         for (Zone &z : b.instruments[LEAD].zones) z.gens.insert(z.gens.begin(), gen(GEN_START_OFFSET, 30000));
         for (Zone &z : b.instruments[LEAD].zones) z.gens.insert(z.gens.begin(), gen(GEN_START_COARSE, 3));
     },
     "lie outside its 100000 frames"},
};

TEST_F(FontSf3, BrokenStreamsFailOnlyTheirPresetWithAMessage) {
    // A sample long enough for a stream of several pages.
    Bank plain = fixtureBank();
    plain.samples[SINE].data = triangle(100000, 100, 16000);
    for (const Breakage &c : kBreakages) {
        SCOPED_TRACE(c.what);
        Bank bank = compressedBank(plain, 0.5f);
        c.breakIt(bank);
        LogCapture log;
        SoundFontEntry *e = load(bank, "broken.sf3");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(instrument(e, 0, 0), nullptr);
        EXPECT_GE(log.countContaining(c.message), 1) << log.all();
        EXPECT_NE(instrument(e, 0, 2), nullptr) << "another preset still builds";
        EXPECT_NE(instrument(e, 128, 0, 36), nullptr) << "the drum kit still builds";
        freeSoundFontRegistry();
    }
}

TEST_F(FontSf3, AStreamOutsideTheSampleDataLosesItsZoneAtOnce) {
    Bank bank = compressedBank(fixtureBank(), 0.5f);
    Bytes sf = build(bank);
    // The sample header of "Sine" claims an end far past the data.
    size_t at = 0;
    for (size_t i = 0; i + 4 <= sf.size(); i++)
        if (memcmp(&sf[i], "Sine", 4) == 0) at = i;
    ASSERT_GT(at, 0u);
    put32at(sf, at + 24, 0x00FFFFFF);
    LogCapture log;
    SoundFontEntry *e = addSoundFont(write("outside.sf3", sf).c_str(), -1, -1, -1, -1);
    ASSERT_TRUE(initSoundFont(e));
    EXPECT_EQ(findFontPreset(e, 0, 0, -1, -1), nullptr);
    EXPECT_GE(log.countContaining("sample Sine (bytes 0..16777215) lies outside"), 1) << log.all();
    EXPECT_NE(instrument(e, 0, 2), nullptr);
}

TEST_F(FontSf3, ALoopOutsideTheDecodedFramesPlaysUnlooped) {
    Bank bank = compressedBank(fixtureBank(), 0.5f);
    bank.samples[SINE].loopStart = 2000;  // the stream holds 1000 frames
    bank.samples[SINE].loopEnd = 5000;
    LogCapture log;
    SoundFontEntry *e = load(bank, "loop.sf3");
    Instrument *ip = instrument(e, 0, 0);
    ASSERT_NE(ip, nullptr);
    EXPECT_EQ(ip->samples[0].modeFlags & SMODE_LOOP, 0);
    EXPECT_EQ(ip->samples[0].dataEnd >> 12, 1000);
    EXPECT_GE(log.countContaining("outside its data, not looped"), 1) << log.all();
}

// A sample is one Vorbis stream: a second stream chained after it, whole or
// with broken headers, is not part of the sample. (libvorbisfile loses
// memory opening a chained link whose headers are broken; the sanitizer
// build would name that leak.)
TEST_F(FontSf3, AStreamChainedAfterTheSampleIsNotPartOfIt) {
    Bank plain = fixtureBank();
    plain.samples[SINE].data = triangle(30000, 100, 16000);
    Bytes second = encodeVorbis(triangle(20000, 50, 9000), 22050, 0.5f, 77);
    Bytes damaged = second;
    std::vector<size_t> pages = oggPages(damaged);
    ASSERT_GE(pages.size(), 3u);
    size_t at = pages[1] + 27 + damaged[pages[1] + 26] + 40;
    for (size_t i = at; i < at + 200 && i < pages[2]; i++) damaged[i] = static_cast<uint8_t>(damaged[i] * 7 + 3);
    setGranule(damaged, pages[1], 0);
    for (const Bytes *tail : std::vector<const Bytes *>{&second, &damaged}) {
        Bank bank = compressedBank(plain, 0.5f);
        Bytes &s = sineStream(bank);
        s.insert(s.end(), tail->begin(), tail->end());
        LogCapture log;
        SoundFontEntry *e = load(bank, "chained.sf3");
        ASSERT_NE(e, nullptr);
        Instrument *ip = instrument(e, 0, 0);
        ASSERT_NE(ip, nullptr) << log.all();
        EXPECT_EQ(ip->samples[0].dataEnd >> 12, 30000) << "the frames of the first stream only";
        freeSoundFontRegistry();
    }
}

// Bytes of a stream changed everywhere, one run per place: whatever the
// decoder makes of them, the builder gives an instrument whose bounds hold
// or fails with a message; the sanitizer build watches the memory.
TEST_F(FontSf3, DamageAnywhereInAStreamNeverBreaksTheBuilder) {
    Bank bank = compressedBank(fixtureBank(), 0.2f);
    const Bytes whole = bank.samples[SINE].stream;
    int failed = 0, built = 0;
    for (size_t at = 0; at < whole.size(); at += 7) {
        SCOPED_TRACE(at);
        bank.samples[SINE].stream = whole;
        bank.samples[SINE].stream[at] ^= static_cast<uint8_t>(0x5B + at);
        LogCapture log;
        SoundFontEntry *e = load(bank, "damaged.sf3");
        ASSERT_NE(e, nullptr);
        Instrument *ip = instrument(e, 0, 0);
        if (!ip) {
            failed++;
            EXPECT_FALSE(log.texts(MSG_ERROR).empty());
        } else {
            built++;
            const Sample &s = ip->samples[0];
            EXPECT_GT(s.dataEnd, 0);
            EXPECT_LE(s.loopEnd, s.dataEnd);
            EXPECT_LE(s.loopBegin, s.loopEnd);
        }
        freeSoundFontRegistry();
    }
    EXPECT_GT(failed, 0);
    EXPECT_GT(built, 0) << "damage past the headers leaves a stream that decodes";
}

}  // namespace
