// SoundFont drum keys on a drum channel, from a small kit written in the
// test: a key made of a linked stereo pair plays both of its layers, one per
// side, and a key of one layer plays one voice; exclusive classes cut only
// the notes of the same kit and bank on the same channel, never a patch drum.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/test_dir.h"
#include "engine/engine_parts.h"
#include "engine_fixture.h"
#include "instruments/font_build.h"
#include "instruments/font_generators.h"
#include "instruments/font_instruments.h"
#include "instruments/font_presets.h"
#include "instruments/sf_builder.h"
#include "instruments/soundfont_registry.h"

namespace {

using namespace sftest;

enum { CLICK = 0, LEFT = 1, RIGHT = 2 };

// Drum kits 0 "Standard" and 8 "Room" over one instrument: key 38 is a
// stereo pair panned hard left and right, key 36 a single click, and the
// hi-hats 42 (closed) and 46 (open) share exclusive class 1.
Bank kitBank() {
    Bank b;
    SampleDef click{"Click", triangle(4000, 40, 8000)};
    SampleDef left{"Left", triangle(4000, 50, 12000)};
    left.type = 4;
    left.link = RIGHT;
    SampleDef right = left;
    right.name = "Right";
    right.type = 2;
    right.link = LEFT;
    b.samples = {click, left, right};
    b.instruments = {
        {"Kit",
         {{{range(GEN_KEY_RANGE, 36, 36), gen(GEN_SAMPLE_ID, CLICK)}},
          {{range(GEN_KEY_RANGE, 38, 38), gen(GEN_PAN, -500), gen(GEN_SAMPLE_ID, LEFT)}},
          {{range(GEN_KEY_RANGE, 38, 38), gen(GEN_PAN, 500), gen(GEN_SAMPLE_ID, RIGHT)}},
          {{range(GEN_KEY_RANGE, 42, 42), gen(GEN_EXCLUSIVE_CLASS, 1), gen(GEN_SAMPLE_ID, CLICK)}},
          {{range(GEN_KEY_RANGE, 46, 46), gen(GEN_EXCLUSIVE_CLASS, 1), gen(GEN_SAMPLE_ID, CLICK)}}}},
    };
    b.presets = {
        {"Standard", 0, 128, {{{gen(GEN_INSTRUMENT, 0)}}}},
        {"Room", 8, 128, {{{gen(GEN_INSTRUMENT, 0)}}}},
    };
    return b;
}

struct FontDrumsTest : enginetest::EngineTest {
    ScratchDir dir;
    std::string path;
    SoundFontEntry *bank = nullptr;
    std::vector<Instrument *> built;
    std::unique_ptr<enginetest::TestInstrument> patchHat = enginetest::loopingSine(1000.0, 22050, 400, SMODE_LOOP);

    void SetUp() override {
        EngineTest::SetUp();
        freeSoundFontRegistry();
        const Bytes bytes = build(kitBank());
        path = dir.write("kit.sf2", std::string(bytes.begin(), bytes.end()));
        bank = addSoundFont(path.c_str(), -1, -1, -1, -1);
    }
    // A fresh engine (a fresh player, whose registry is its own) with the
    // bank registered and opened again; the channels take the drum set's
    // exclusive-note groups as they stand after it.
    void freshEngine() {
        resetEngine();
        bank = addSoundFont(path.c_str(), -1, -1, -1, -1);
        ASSERT_TRUE(initSoundFont(bank)) << log.all();
        resetAllChannels(0);
    }
    void TearDown() override {
        clearBanks();
        for (Instrument *ip : built) freeInstrument(ip);
        freeSoundFontRegistry();
        EngineTest::TearDown();
    }
    // The instrument of kit `kit`, key `key`, built for the engine's output.
    Instrument *drum(int kit, int key) {
        const FontPresetEntry *e = findFontPreset(bank, 128, kit, key, -1);
        if (!e) return nullptr;
        Instrument *ip = buildFontInstrument(bank, e, FontBuildParams{engineParts().engineOutput.rate, 44, false, false});
        if (ip) built.push_back(ip);
        return ip;
    }
    static void play(int note, Instrument *ip) { drumSets()[0]->slots[note].loaded = ip; }
    static std::vector<int> voicesOf(int ch, int key, int states) {
        std::vector<int> out;
        for (int i = 0; i < engineParts().voiceTable.upperVoices; i++)
            if ((engineParts().voices[i].state & states) && engineParts().voices[i].channel == ch && engineParts().voices[i].key == key) out.push_back(i);
        return out;
    }
};

TEST_F(FontDrumsTest, AStereoPairPlaysBothSides) {
    for (bool overlapped : {true, false}) {
        SCOPED_TRACE(overlapped ? "overlapped voices" : "one voice per key");
        freshEngine();
        playerSettings().overlappedVoices = overlapped;
        Instrument *pair = drum(0, 38);
        ASSERT_NE(pair, nullptr);
        ASSERT_EQ(pair->sampleCount, 2);
        play(38, pair);
        play(36, drum(0, 36));

        noteOn(9, 38);
        std::vector<int> on = voicesOf(9, 38, VS_ON);
        ASSERT_EQ(on.size(), 2u);
        EXPECT_EQ(engineParts().voices[on[0]].panPosition + engineParts().voices[on[1]].panPosition, 127);
        EXPECT_NE(engineParts().voices[on[0]].region, engineParts().voices[on[1]].region);
        advance(2000);
        std::vector<int32_t> l, r;
        for (size_t i = 0; i + 1 < rendered.size(); i += 2) {
            l.push_back(rendered[i]);
            r.push_back(rendered[i + 1]);
        }
        const double left = enginetest::rms(l, 0, l.size()), right = enginetest::rms(r, 0, r.size());
        ASSERT_GT(left, 0.0);
        ASSERT_GT(right, 0.0);
        EXPECT_LT(std::fabs(20 * std::log10(left / right)), 1.0) << left << " " << right;

        // The note again: both sides start again, and the pair before goes on
        // sounding with overlapped voices, or ends without.
        noteOn(9, 38);
        EXPECT_EQ(voicesOf(9, 38, VS_ON).size(), overlapped ? 4u : 2u);
        EXPECT_EQ(voicesOf(9, 38, VS_DYING).size(), overlapped ? 0u : 2u);

        // A key of one layer plays one voice.
        noteOn(9, 36);
        EXPECT_EQ(voicesOf(9, 36, VS_ON).size(), 1u);
    }
}

TEST_F(FontDrumsTest, ExclusiveClassesCutOnlyTheirKitOnTheirChannel) {
    struct Case {
        const char *what;
        int openKit;  // -1: a patch drum
        int openChannel, closedChannel;
        bool cut;
    } cases[] = {
        {"the kit's closed hat cuts its open hat", 0, 9, 9, true},
        {"a patch drum follows only the configuration's groups", -1, 9, 9, false},
        {"another kit's open hat is not cut", 8, 9, 9, false},
        {"the open hat on another channel is not cut", 0, 25, 9, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        freshEngine();
        EXPECT_EQ(drumSets()[0]->exclusiveGroups, nullptr);
        play(42, drum(0, 42));
        if (c.openKit >= 0) {
            play(46, drum(c.openKit, 46));
        } else {
            drumSets()[0]->slots[46].loaded = &patchHat->instrument;
        }
        noteOn(c.openChannel, 46);
        ASSERT_EQ(voicesOf(c.openChannel, 46, VS_ON).size(), 1u);
        const int open = voicesOf(c.openChannel, 46, VS_ON)[0];
        noteOn(c.closedChannel, 42);
        EXPECT_EQ(engineParts().voices[open].state, c.cut ? VS_DYING : VS_ON);
        EXPECT_EQ(voicesOf(c.closedChannel, 42, VS_ON).size(), 1u);
    }
}

}  // namespace
