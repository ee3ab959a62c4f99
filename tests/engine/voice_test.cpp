// Voice allocation and the note lifecycle: stealing passes at the voice
// limit, pairing of overlapping notes, mono mode, exclusive drum groups,
// layered instruments and the effect-copy slot search.
#include <gtest/gtest.h>

#include "engine/voice.h"
#include "engine/engine_parts.h"
#include "engine_fixture.h"

namespace {

using enginetest::loopingSine;

// Tests play notes through the engine and then look straight into the voice table. In an empty
// table, notes take slots from 0 upwards, which is why many tests name slots by number. Two
// looping tones serve as instruments, and they differ in that one has a fixed note.
struct VoiceTest : enginetest::EngineTest {
    std::unique_ptr<enginetest::TestInstrument> tone = loopingSine(1000.0, 22050, 400, SMODE_LOOP);
    std::unique_ptr<enginetest::TestInstrument> fixedDrum = loopingSine(1000.0, 22050, 400, SMODE_LOOP);

    void SetUp() override {
        EngineTest::SetUp();
        installInstruments();
    }
    // Lets one test run several cases, each from an empty voice table with the same instruments in
    // place.
    void freshEngine() {
        resetEngine();
        installInstruments();
    }
    // Key 36 gets the drum with a fixed note and key 38 the plain tone. The stealing cases rely on
    // this difference, since only the first kind is spared by the early passes.
    void installInstruments() {
        installMelodic(0, tone.get());
        fixedDrum->sample().fixedNote = 60;
        installDrum(36, fixedDrum.get());
        installDrum(38, tone.get());
    }
};

// Each case fills a 4-voice table with notes in given states and loudness,
// then starts one more note and names the note whose voice had to go.
struct Prep {
    int ch;
    int note;
    int velocity;
    int state;  // VS_ON, VS_HELD or VS_RELEASED
};
struct StealCase {
    const char *name;
    std::vector<Prep> voices;
    // A negative value selects by velocity instead, for cases where the notes share one key: -20
    // means the voice started at velocity 20.
    int victimNote;  // the note whose slot the new note takes
    // Counts a victim that was already released or held when it was taken.
    int notesCut;
    // Counts a victim that was still on, its key not yet let go.
    int notesLost;
};

// The passes run in order: released voices, held voices, any voice but fixed-note drums, and last
// those drums. Within a pass the quietest goes, but an earlier pass wins over loudness: in the
// held case note 62 at velocity 30 is taken although note 63 is on at velocity 5.
TEST_F(VoiceTest, StealingPasses) {
    const StealCase cases[] = {
        {"quietest released",
         {{0, 60, 100, VS_ON}, {0, 61, 90, VS_RELEASED}, {0, 62, 40, VS_RELEASED}, {0, 63, 10, VS_HELD}},
         62, 1, 0},
        {"released on a tie: lowest slot",
         {{0, 60, 50, VS_RELEASED}, {0, 61, 50, VS_RELEASED}, {0, 62, 10, VS_ON}, {0, 63, 10, VS_ON}},
         60, 1, 0},
        {"fixed-note drums are spared by the released pass",
         {{9, 36, 10, VS_RELEASED}, {0, 61, 90, VS_RELEASED}, {0, 62, 100, VS_ON}, {0, 63, 100, VS_ON}},
         61, 1, 0},
        {"then held voices",
         {{9, 36, 10, VS_RELEASED}, {0, 61, 90, VS_HELD}, {0, 62, 30, VS_HELD}, {0, 63, 5, VS_ON}},
         62, 1, 0},
        {"then any voice but fixed-note drums",
         {{9, 36, 5, VS_ON}, {0, 61, 90, VS_ON}, {0, 62, 20, VS_ON}, {9, 38, 50, VS_ON}},
         62, 0, 1},
        {"a drum without a fixed note is fair game",
         {{9, 36, 5, VS_ON}, {0, 61, 90, VS_ON}, {0, 62, 60, VS_ON}, {9, 38, 50, VS_ON}},
         38, 0, 1},
        {"only fixed-note drums left: the quietest of them",
         {{9, 36, 50, VS_ON}, {9, 36, 20, VS_ON}, {9, 36, 70, VS_ON}, {9, 36, 90, VS_ON}},
         -20, 0, 1},
    };
    for (const auto &c : cases) {
        freshEngine();
        engineParts().voiceTable.voiceLimit = 4;
        std::vector<int> slots;
        for (const auto &p : c.voices) {
            noteOn(p.ch, p.note, p.velocity);
            // The table fills upwards without gaps here, so the newest note sits in the highest
            // used slot.
            int v = engineParts().voiceTable.upperVoices - 1;
            ASSERT_GE(v, 0) << c.name;
            slots.push_back(v);
            if (p.state == VS_HELD) {
                // The note-off has to come while the pedal is down, or the voice would be released
                // instead of held. The pedal goes up again afterwards so that a later note-off on
                // this channel releases its voice.
                send(ME_SUSTAIN, p.ch, 127);
                noteOff(p.ch, p.note);
                send(ME_SUSTAIN, p.ch, 40);  // pedal flag off, the voice stays held
            } else if (p.state == VS_RELEASED) {
                noteOff(p.ch, p.note);
            }
            ASSERT_EQ(engineParts().voices[v].state, p.state) << c.name;
        }
        // The table must be full, otherwise the extra note would find room and nothing would be
        // stolen.
        ASSERT_EQ(engineParts().voiceTable.upperVoices, 4) << c.name;
        // The victim: by note, or (negative) by velocity among equal notes.
        int expectedSlot = -1;
        for (size_t i = 0; i < c.voices.size(); i++)
            if ((c.victimNote >= 0 && c.voices[i].note == c.victimNote) ||
                (c.victimNote < 0 && c.voices[i].velocity == -c.victimNote))
                expectedSlot = slots[i];
        ASSERT_GE(expectedSlot, 0) << c.name;
        // Drops the reports from the setup, so that just the two caused by the steal remain to be
        // counted.
        enginetest::recorder().clear();
        // No case uses channel 1 or key 72, so finding them in a slot proves that the new note
        // took it.
        noteOn(1, 72);
        EXPECT_EQ(engineParts().voices[expectedSlot].channel, 1) << c.name;
        EXPECT_EQ(engineParts().voices[expectedSlot].key, 72) << c.name;
        EXPECT_EQ(engineParts().voiceTable.notesCut, c.notesCut) << c.name;
        EXPECT_EQ(engineParts().voiceTable.notesLost, c.notesLost) << c.name;
        auto states = enginetest::recorder().ofType(EV_NOTE_STATE);
        ASSERT_EQ(states.size(), 2u) << c.name;
        EXPECT_EQ(states[0].p1, VS_FREE) << c.name;  // the victim, freed
        EXPECT_EQ(states[1].p1, VS_ON) << c.name;
        EXPECT_EQ(states[1].p3, 72) << c.name;
    }
}

// All four voices are on and equally loud, yet slot 3 goes rather than slot 0: a chorus copy is
// given up before a whole note. The survivor's velocity doubles from 60 to 120 to make up for it.
TEST_F(VoiceTest, StealingTheSecondVoiceOfAChorusPair) {
    engineParts().voiceTable.voiceLimit = 4;
    for (int n : {60, 61, 62, 63}) noteOn(0, n, 60);
    send(ME_PAN, 0, 20);
    // The link is made by hand and must point both ways. A voice without a partner names its own
    // slot, as slot 1 does again at the end.
    engineParts().voices[1].partner = 3;
    engineParts().voices[3].partner = 1;  // slot 3 is the chorus copy of slot 1
    noteOn(1, 72);
    EXPECT_EQ(engineParts().voices[3].key, 72);
    EXPECT_EQ(engineParts().voiceTable.notesCut, 1);
    EXPECT_EQ(engineParts().voices[1].velocity, 120);  // the partner takes over the level
    EXPECT_EQ(engineParts().voices[1].panPosition, 20);
    EXPECT_EQ(engineParts().voices[1].partner, 1);
}

// Each note-off releases one voice, the older first. A third one finds nothing left to release and
// leaves a message but no event.
TEST_F(VoiceTest, OverlappedNotesPairTheirNoteOffs) {
    noteOn(0, 60, 80);
    noteOn(0, 60, 90);
    ASSERT_EQ(liveVoices(), 2);
    noteOff(0, 60);
    EXPECT_EQ(engineParts().voices[0].state, VS_RELEASED);
    EXPECT_EQ(engineParts().voices[1].state, VS_ON);
    noteOff(0, 60);
    EXPECT_EQ(engineParts().voices[1].state, VS_RELEASED);
    size_t before = enginetest::recorder().events.size();
    noteOff(0, 60);
    EXPECT_TRUE(enginetest::recorder().sawMessage("channel=0, note=60: Voice is already OFF"));
    EXPECT_EQ(enginetest::recorder().events.size(), before);
}

// With overlap off, a repeated key cuts the earlier voice, and one note-off releases every
// sounding voice of that key.
TEST_F(VoiceTest, WithoutOverlapARepeatedNoteCutsTheFirst) {
    playerSettings().overlappedVoices = false;
    noteOn(0, 60, 80);
    noteOn(0, 60, 90);
    EXPECT_EQ(engineParts().voices[0].state, VS_DYING);
    EXPECT_EQ(engineParts().voices[1].state, VS_ON);
    noteOn(0, 64, 90);
    // Playing notes does not lead to this state in this mode, since the repeat has just cut the
    // first voice, so it is forced.
    engineParts().voices[0].state = VS_ON;  // two sounding voices of one key
    noteOff(0, 60);
    EXPECT_EQ(engineParts().voices[0].state, VS_RELEASED);
    EXPECT_EQ(engineParts().voices[1].state, VS_RELEASED);
    EXPECT_EQ(engineParts().voices[2].state, VS_ON);
}

// A new note on a mono channel silences the others there, including note 60, which began before
// the switch. Channel 1 is untouched.
TEST_F(VoiceTest, MonoModeKillsTheChannelsOtherVoices) {
    noteOn(0, 60);
    noteOn(1, 61);
    send(ME_MONO, 0);
    noteOn(0, 62);
    noteOn(0, 64);
    EXPECT_EQ(engineParts().voices[slotOf(0, 64, VS_ON)].key, 64);
    EXPECT_EQ(slotOf(0, 62, VS_ON), -1);
    // The last argument is a mask of states, so this rules out both a sounding and a releasing
    // voice.
    EXPECT_EQ(slotOf(0, 60, VS_ON | VS_RELEASED), -1);
    EXPECT_GE(slotOf(1, 61, VS_ON), 0);
}

TEST_F(VoiceTest, ExclusiveGroupCutsItsOtherNotes) {
    AltAssignGroup hats{};
    // One bit per key in 32-bit words: key 42 is word 1, bit 10.
    for (int n : {42, 44, 46}) hats.noteBits[n >> 5] |= 1u << (n & 31);
    drumSets()[0]->exclusiveGroups = &hats;
    for (int n : {42, 44, 46, 38}) installDrum(n, tone.get());
    resetAllChannels(0);  // channel 9 picks up the groups of drum set 0
    noteOn(9, 46);
    noteOn(9, 38);
    noteOn(9, 42);
    EXPECT_EQ(engineParts().voices[0].state, VS_DYING);  // the open hat is cut by the closed one
    EXPECT_EQ(engineParts().voices[1].state, VS_ON);     // the snare is in no group
    EXPECT_EQ(engineParts().voices[2].state, VS_ON);
    noteOn(9, 42);
    EXPECT_EQ(engineParts().voices[2].state, VS_DYING);  // the same key in the group
}

// A note starts a voice for each region whose velocity and frequency ranges both admit it. Note 60
// is about 262 Hz and misses the high region, while note 90 is about 1480 Hz and reaches it.
TEST_F(VoiceTest, LayeredInstrumentStartsOneVoicePerRegion) {
    auto layered = std::make_unique<enginetest::TestInstrument>();
    layered->pcm = enginetest::withGuard(enginetest::sineData(882, 22.05));
    auto base = enginetest::basicSample(enginetest::sineData(882, 22.05), 22050, 1000000);
    base.modeFlags = SMODE_LOOP;
    Sample soft = base, loud = base, high = base;
    soft.velHigh = 63;
    loud.velLow = 64;
    high.freqLow = 1000000;  // only notes above ~1 kHz
    high.freqRoot = 1500000;
    layered->samples = {soft, loud, high};
    layered->finish();
    installMelodic(5, layered.get());
    send(ME_PROGRAM, 0, 5);

    struct Case {
        int note, velocity;
        std::vector<int> regions;  // indexes of the samples that sound
    } cases[] = {{60, 30, {0}}, {60, 100, {1}}, {90, 100, {1, 2}}};
    for (const auto &c : cases) {
        send(ME_ALL_SOUNDS_OFF, 0);
        // Gives the cut voices time to end before the next note is counted.
        advance(64);
        noteOn(0, c.note, c.velocity);
        // Filled in slot order, so the comparison also checks that regions start in sample order.
        std::vector<int> got;
        for (int i = 0; i < engineParts().voiceTable.upperVoices; i++)
            if (engineParts().voices[i].state == VS_ON) got.push_back(static_cast<int>(engineParts().voices[i].region - layered->samples.data()));
        EXPECT_EQ(got, c.regions) << c.note << " " << c.velocity;
    }
    // A velocity no region serves falls back to the region whose root is nearest.
    layered->samples[1].velLow = 100;
    // Velocity 80 now falls between soft, which ends at 63, and the other two, which begin at 100.
    // Note 90 at about 1480 Hz lies nearer the 1500 Hz root than the 1000 Hz one.
    layered->samples[2].velLow = 100;
    send(ME_ALL_SOUNDS_OFF, 0);
    advance(64);
    noteOn(0, 90, 80);
    ASSERT_EQ(liveVoices(), 1);
    EXPECT_EQ(engineParts().voices[slotOf(0, 90, VS_ON)].region, &layered->samples[2]);
}

// The fixed note changes the pitch alone; the voice is still found under the key that was played.
TEST_F(VoiceTest, DrumNotesUseTheFixedNoteAndPlayKey) {
    noteOn(9, 36);
    int v = slotOf(9, 36, VS_ON);
    ASSERT_GE(v, 0);
    EXPECT_EQ(engineParts().voices[v].basePitch, noteFrequency(60));  // the sample's fixed note
    noteOn(9, 38);
    EXPECT_EQ(engineParts().voices[slotOf(9, 38, VS_ON)].basePitch, noteFrequency(38));
}

// The report carries state, channel, note and velocity in that order. Cutting all sounds moves
// even a released voice on to dying.
TEST_F(VoiceTest, NoteStateReports) {
    noteOn(3, 60, 77);
    noteOff(3, 60);
    auto s = enginetest::recorder().ofType(EV_NOTE_STATE);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].p1, VS_ON);
    EXPECT_EQ(s[0].p2, 3);
    EXPECT_EQ(s[0].p3, 60);
    EXPECT_EQ(s[0].p4, 77);
    EXPECT_EQ(s[1].p1, VS_RELEASED);
    send(ME_ALL_SOUNDS_OFF, 3);
    s = enginetest::recorder().ofType(EV_NOTE_STATE);
    EXPECT_EQ(s.back().p1, VS_DYING);
}

// The search prefers an unused slot and raises the upper bound to cover it. With none left it
// frees a released voice, and it returns -1 when all are sounding.
TEST_F(VoiceTest, FreeSlotForEffectCopies) {
    engineParts().voiceTable.voiceLimit = 3;
    noteOn(0, 60);
    EXPECT_EQ(findFreeVoiceForEffect(), 1);
    EXPECT_EQ(engineParts().voiceTable.upperVoices, 2);
    // Fills the slot just found by hand, as a copy would, so the next note goes to slot 2.
    engineParts().voices[1].state = VS_ON;
    engineParts().voices[1].region = engineParts().voices[0].region;
    engineParts().voices[1].channel = 0;
    noteOn(0, 62);
    noteOff(0, 62);  // released: may be taken for a copy; sounding voices may not
    EXPECT_EQ(findFreeVoiceForEffect(), 2);
    EXPECT_EQ(engineParts().voices[2].state, VS_FREE);
    engineParts().voices[2].state = VS_ON;
    EXPECT_EQ(findFreeVoiceForEffect(), -1);
}

// The shift is centred on 64, so 64 + 3 raises by three: 60 + 2 + 3 = 65. A changed shift cuts the
// notes sounding under the old one.
TEST_F(VoiceTest, KeyShiftAndTransposeGiveTheSoundingNote) {
    engineParts().playState.globalTranspose = 2;
    send(ME_KEYSHIFT, 0, 64 + 3);
    noteOn(0, 60);
    int v = slotOf(0, 65, VS_ON);
    ASSERT_GE(v, 0);
    EXPECT_EQ(engineParts().voices[v].basePitch, noteFrequency(65));  // the key shift moves the pitch with the key
    send(ME_KEYSHIFT, 0, 64 + 3);
    EXPECT_EQ(engineParts().voices[v].state, VS_ON);  // the same shift again cuts nothing
    send(ME_KEYSHIFT, 0, 64 - 1);
    EXPECT_EQ(engineParts().voices[v].state, VS_DYING);
    noteOn(0, 127);
    EXPECT_GE(slotOf(0, 0, VS_ON), 0);  // 127 + 2 - 1 wraps to 0, it does not clamp
}

// A move must also rewrite the link in the partner, or slot 0 would go on naming the vacated slot
// 1. The old slot ends up free and linked to itself.
TEST_F(VoiceTest, MovedVoiceKeepsItsPartner) {
    noteOn(0, 60);
    noteOn(0, 61);
    engineParts().voices[0].partner = 1;
    engineParts().voices[1].partner = 0;
    moveVoice(1, 5);
    EXPECT_EQ(engineParts().voices[0].partner, 5);
    EXPECT_EQ(engineParts().voices[5].partner, 0);
    EXPECT_EQ(engineParts().voices[1].state, VS_FREE);
    EXPECT_EQ(engineParts().voices[1].partner, 1);
}

}  // namespace
