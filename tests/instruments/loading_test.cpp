// The loading policy over patch files written to a scratch folder on the
// search path: batch loading with its messages and fallbacks, the note
// lookup, the patch cache, host commands between instruments and freeing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "common/alloc.h"
#include "stream/file_search.h"
#include "common/test_dir.h"
#include "host/host_state.h"
#include "instruments/banks.h"
#include "instruments/default_instrument.h"
#include "instruments/loading.h"
#include "instruments/patch_cache.h"
#include "instruments/soundfont_registry.h"
#include "core/control.h"
#include "log_capture.h"
#include "own_instruments.h"
#include "support/patch_builder.h"


namespace {

// Writes small patch files to a scratch folder, marks tone bank and drum slots, and checks what
// the loader leaves in the slots, the log and the patch cache. A slot's loaded pointer doubles as
// its state: null, INSTR_TO_LOAD, INSTR_FAILED or a real instrument, and the tests follow slots
// through these. loadMarkedInstruments handles the marked slots in one batch and returns how many
// it could not fill, while instrumentForNote settles one slot when a note needs it. Slots must be
// assigned before they are inspected, since assigning is what creates their bank.
std::vector<uint8_t> onePatch(int16_t peak) {
    patchtest::Wave w;
    // Negating an int16_t gives an int, which a braced list will not narrow without the cast.
    w.data = patchtest::wide({0, peak, 0, static_cast<int16_t>(-peak)});
    w.mode = SMODE_WIDE | SMODE_LOOP | SMODE_ENVELOPE;
    w.loopStart = 0;
    // Four 16-bit points take 8 bytes, so the loop spans the whole wave.
    w.loopEnd = 8;
    patchtest::PatchLayout layout;
    layout.waves = {w};
    return patchtest::build(layout);
}

// The hook takes no argument to carry a counter, so the count is global and SetUp sets it back to
// zero.
int gLoadedHookCalls = 0;
void countLoadedHook() { gLoadedHookCalls++; }

class LoadingTest : public ::testing::Test {
protected:
    void SetUp() override {
        write("piano.pat", onePatch(1000));
        write("organ.pat", onePatch(2000));
        write("kick.pat", onePatch(3000));
        // Only the scratch folder stays on the path, so a file of the same name elsewhere can't be
        // found instead.
        clearPathList();
        addToPathList(dir_.str().c_str());
        // A command left waiting could end a batch load before its first slot.
        host::clearMailbox();
        gLoadedHookCalls = 0;
        instrumentState().instrumentLoadedHook = countLoadedHook;
    }
    void TearDown() override {
        releaseAllInstruments(0);
        // releaseAllInstruments(0) keeps the default instrument in the cache, so the cache is
        // flushed as well.
        patchCacheFlush(nullptr);
        freeSoundFontRegistry();
        clearPathList();
        host::clearMailbox();
    }
    void write(const char *name, const std::vector<uint8_t> &bytes) {
        // Building the string from a range keeps the zero bytes that a C string would end at.
        dir_.write(name, std::string(bytes.begin(), bytes.end()));
    }
    // A slot as the configuration leaves it after "<n> file".
    ToneBankEntry *assign(int isDrum, int bank, int program, const char *file) {
        ToneBankEntry *e = &ensureBank(isDrum, bank)->slots[program];
        // Clearing first lets a test assign the same slot twice.
        clearToneBankEntry(e);
        if (file) e->fileName = safe_strdup(file);
        // -1 stands for no override; a test that wants one sets it on the returned entry.
        e->noteOverride = e->panOverride = e->loopStrip = e->envStrip = e->tailStrip = -1;
        e->ampOverride = -1;
        return e;
    }
    // The result of findBank is used at once, so the bank must already exist.
    ToneBankEntry *slot(int isDrum, int bank, int program) { return &findBank(isDrum, bank)->slots[program]; }
    ScratchDir dir_{ScratchDir::Stay};
    // Every test starts from instrument state of its own.
    OwnInstruments own_;
    // Built from own_, so it must be declared after it; members are destroyed in reverse order,
    // and TearDown runs before either goes.
    PlayerBinding bound_{own_.parts};
};

}  // namespace

TEST_F(LoadingTest, MissingPatchFileFailsOnlyItsSlot) {
    assign(0, 0, 0, "piano.pat")->loaded = INSTR_TO_LOAD;
    assign(0, 0, 1, "missing.pat")->loaded = INSTR_TO_LOAD;
    assign(1, 0, 35, "kick.pat")->loaded = INSTR_TO_LOAD;
    LogCapture cap;
    int32_t status = CMD_NONE;
    // Only the missing file counts; the slots before and after it still load.
    EXPECT_EQ(loadMarkedInstruments(&status), 1);
    EXPECT_EQ(status, CMD_NONE);
    EXPECT_TRUE(isRealInstrument(slot(0, 0, 0)->loaded));
    EXPECT_TRUE(isRealInstrument(slot(1, 0, 35)->loaded));
    // The batch leaves null here, not INSTR_FAILED; the first note lookup below makes that change.
    EXPECT_EQ(slot(0, 0, 1)->loaded, nullptr);
    auto m = cap.find("Instrument `missing.pat' can't be found.");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, MSG_ERROR);
    m = cap.find("Couldn't load instrument missing.pat (tone bank 0, program 1)");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, MSG_ERROR);
    EXPECT_EQ(m->level, LV_NORMAL);
    // The letter is the key's note name: 35 mod 12 is 11, a B.
    EXPECT_TRUE(cap.has("Drumset 0 35(B): kick.pat"));
    EXPECT_TRUE(cap.has("Tonebank 0 0: piano.pat"));

    // While playing, the failed slot is tried once and then remembered.
    EXPECT_EQ(instrumentForNote(0, 0, 1), nullptr);
    EXPECT_EQ(slot(0, 0, 1)->loaded, INSTR_FAILED);
    EXPECT_EQ(instrumentForNote(0, 0, 1), nullptr);
    // One message in all covers the batch load and both lookups, so neither lookup reported the
    // file again.
    EXPECT_EQ(cap.count("Instrument `missing.pat' can't be found."), 1);
    EXPECT_EQ(instrumentForNote(0, 0, 0), slot(0, 0, 0)->loaded);
    // Neither the batch load nor a lookup of a loaded slot calls the hook.
    EXPECT_EQ(gLoadedHookCalls, 0);
}

TEST_F(LoadingTest, PatExtensionIsTriedOnce) {
    assign(0, 0, 0, "piano")->loaded = INSTR_TO_LOAD;
    assign(0, 0, 1, "gone.pat")->loaded = INSTR_TO_LOAD;
    LogCapture cap;
    EXPECT_EQ(loadMarkedInstruments(nullptr), 1);
    EXPECT_TRUE(isRealInstrument(slot(0, 0, 0)->loaded));
    // gone.pat already has the extension, so it must not be tried with a second one.
    for (const LoggedMessage &m : cap.lines())
        EXPECT_EQ(m.text.find(".pat.pat"), std::string::npos) << m.text;
    EXPECT_TRUE(cap.hasPrefix("Trying to open gone.pat"));
}

TEST_F(LoadingTest, EmptySlotOfAHigherBankFallsBackToBankZero) {
    assign(0, 0, 3, "organ.pat");
    assign(0, 5, 3, nullptr)->loaded = INSTR_TO_LOAD;
    LogCapture cap;
    // The empty slot counts as unfilled even though bank 0 can stand in for it.
    EXPECT_EQ(loadMarkedInstruments(nullptr), 1);
    auto m = cap.find("No instrument mapped to tone bank 5, program 3");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, MSG_WARNING);
    EXPECT_EQ(m->level, LV_VERBOSE);
    // Bank 0's slot was marked by the higher bank and loaded in the same pass.
    Instrument *organ = slot(0, 0, 3)->loaded;
    ASSERT_TRUE(isRealInstrument(organ));
    EXPECT_EQ(slot(0, 5, 3)->loaded, nullptr);
    EXPECT_EQ(instrumentForNote(0, 5, 3), organ);
    // The lookup stores bank 0's pointer in the higher slot, so two slots now hold one instrument.
    EXPECT_EQ(slot(0, 5, 3)->loaded, organ);
    // The batch had already loaded the instrument; the one call comes from the lookup that filled
    // the slot.
    EXPECT_EQ(gLoadedHookCalls, 1);
}

TEST_F(LoadingTest, EmptySlotOfBankZeroWillNotBeHeard) {
    assign(0, 0, 7, nullptr)->loaded = INSTR_TO_LOAD;
    assign(1, 0, 40, nullptr)->loaded = INSTR_TO_LOAD;
    LogCapture cap;
    EXPECT_EQ(loadMarkedInstruments(nullptr), 2);
    auto m = cap.find("No instrument mapped to tone bank 0, program 7 - this instrument will not be heard");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, MSG_WARNING);
    EXPECT_EQ(m->level, LV_NORMAL);
    EXPECT_TRUE(cap.has("No instrument mapped to drum set 0, program 40 - this instrument will not be heard"));
    // Bank 0 has nothing to fall back to, so the slot is marked failed at once, unlike one whose
    // file is missing.
    EXPECT_EQ(slot(0, 0, 7)->loaded, INSTR_FAILED);
    EXPECT_EQ(slot(1, 0, 40)->loaded, INSTR_FAILED);
    EXPECT_EQ(instrumentForNote(0, 0, 7), nullptr);
}

TEST_F(LoadingTest, ProgramBaseInMessages) {
    // The base shifts tone programs and drum set numbers but not drum keys: program 4 shows as 5
    // and set 2 as 3, while key 36 stays 36.
    programBase() = 1;
    assign(0, 0, 4, "nothing.pat")->loaded = INSTR_TO_LOAD;
    assign(1, 2, 36, "nothing.pat")->loaded = INSTR_TO_LOAD;
    LogCapture cap;
    EXPECT_EQ(loadMarkedInstruments(nullptr), 2);
    EXPECT_TRUE(cap.has("Couldn't load instrument nothing.pat (tone bank 0, program 5)"));
    EXPECT_TRUE(cap.has("Couldn't load instrument nothing.pat (drum set 3, program 36)"));
    EXPECT_TRUE(cap.has("Tonebank 0 5: nothing.pat"));
    EXPECT_TRUE(cap.has("Drumset 3 36(C): nothing.pat"));
}

TEST_F(LoadingTest, SameFileAndOverridesShareOneInstrument) {
    assign(0, 0, 0, "piano.pat")->loaded = INSTR_TO_LOAD;
    assign(0, 0, 1, "piano.pat")->loaded = INSTR_TO_LOAD;
    ToneBankEntry *loud = assign(0, 0, 2, "piano.pat");
    // The value is a percentage, so 200 gives the gain of 2.0 checked below. It also sets this
    // slot apart in the cache, which is why only one of the three loads is a cache hit.
    loud->ampOverride = 200;
    loud->loaded = INSTR_TO_LOAD;
    LogCapture cap;
    EXPECT_EQ(loadMarkedInstruments(nullptr), 0);
    EXPECT_EQ(slot(0, 0, 0)->loaded, slot(0, 0, 1)->loaded);
    EXPECT_NE(slot(0, 0, 0)->loaded, slot(0, 0, 2)->loaded);
    EXPECT_DOUBLE_EQ(slot(0, 0, 2)->loaded->samples[0].gain, 2.0);
    EXPECT_EQ(cap.count(" * Cached"), 1);
}

TEST_F(LoadingTest, HostCommandBetweenInstrumentsStopsLoading) {
    assign(0, 0, 0, "piano.pat")->loaded = INSTR_TO_LOAD;
    assign(0, 0, 1, "organ.pat")->loaded = INSTR_TO_LOAD;
    // Posted before the load starts, so it is read before the first slot and both marks stay.
    // Stopping is not a failure: the count is 0 and the command comes back in status.
    host::postMailbox(CMD_NEXT, 0);
    int32_t status = CMD_NONE;
    EXPECT_EQ(loadMarkedInstruments(&status), 0);
    EXPECT_EQ(status, CMD_NEXT);
    EXPECT_EQ(slot(0, 0, 0)->loaded, INSTR_TO_LOAD);
    EXPECT_EQ(slot(0, 0, 1)->loaded, INSTR_TO_LOAD);
    // Turns the marks left by the stopped load back into null.
    clearLoadMarkers();
    EXPECT_EQ(slot(0, 0, 0)->loaded, nullptr);
    EXPECT_EQ(slot(0, 0, 1)->loaded, nullptr);

    // A command that does not end the song is read and loading goes on.
    assign(0, 0, 0, "piano.pat")->loaded = INSTR_TO_LOAD;
    host::postMailbox(CMD_PAUSE_TOGGLE, 0);
    status = CMD_NONE;
    EXPECT_EQ(loadMarkedInstruments(&status), 0);
    // A command that was read but did not stop the load is not handed to the caller.
    EXPECT_EQ(status, CMD_NONE);
    EXPECT_TRUE(isRealInstrument(slot(0, 0, 0)->loaded));
}

TEST_F(LoadingTest, StoppingCodes) {
    // Among the codes tried here the two predicates differ only on -1.
    for (int32_t code : {1, 2, 11, 13, 14, 30, -1}) EXPECT_TRUE(isTerminalResult(code)) << code;
    for (int32_t code : {0, 3, 4, 7, 8, 12, 22, 28}) EXPECT_FALSE(isTerminalResult(code)) << code;
    // The commands among them are what every poll returns at once; -1 is no command.
    for (int32_t code : {1, 2, 11, 13, 14, 30}) EXPECT_TRUE(isSongLeavingCommand(code)) << code;
    for (int32_t code : {-1, 0, 3, 12}) EXPECT_FALSE(isSongLeavingCommand(code)) << code;
}

TEST_F(LoadingTest, RealtimeLoadingLoadsAtTheFirstNote) {
    assign(0, 0, 0, "piano.pat")->loaded = INSTR_TO_LOAD;
    // No batch has run, so the lookup itself loads the marked slot and calls the hook.
    Instrument *ip = instrumentForNote(0, 0, 0);
    ASSERT_TRUE(isRealInstrument(ip));
    EXPECT_EQ(slot(0, 0, 0)->loaded, ip);
    EXPECT_EQ(gLoadedHookCalls, 1);
    // An unknown bank plays bank 0.
    EXPECT_EQ(instrumentForNote(0, 77, 0), ip);
    EXPECT_EQ(gLoadedHookCalls, 1);
}

TEST_F(LoadingTest, DefaultInstrumentSurvivesFreeingAndReloads) {
    EXPECT_EQ(installDefaultInstrument(nullptr), 0);  // no name known: nothing to do
    LogCapture cap;
    EXPECT_EQ(installDefaultInstrument("nowhere.pat"), -1);
    ASSERT_EQ(installDefaultInstrument("organ.pat"), 0);
    // Kept to show by pointer that the release below leaves this very instrument in place.
    Instrument *def = defaultInstrument().instrument;
    ASSERT_TRUE(isRealInstrument(def));
    EXPECT_STREQ(defaultInstrument().fileName, "organ.pat");
    EXPECT_TRUE(cap.has("Loading instrument organ.pat"));
    // Loaded without a slot: the loop and envelope stay as stored.
    EXPECT_TRUE(def->samples[0].modeFlags & SMODE_ENVELOPE);

    assign(0, 0, 0, "piano.pat")->loaded = INSTR_TO_LOAD;
    ASSERT_EQ(loadMarkedInstruments(nullptr), 0);
    releaseAllInstruments(0);
    EXPECT_EQ(slot(0, 0, 0)->loaded, nullptr);
    // The default instrument is cached with zeros in the last three fields, where slots use -1 as
    // in the piano lookup below; a search with other values would miss it.
    const PatchOverrides none{-1, -1, -1, 0, 0, 0};
    PatchCacheNode *kept = patchCacheFind("organ.pat", none);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->instrument, def);
    EXPECT_EQ(patchCacheFind("piano.pat", PatchOverrides{-1, -1, -1, -1, -1, -1}), nullptr);

    releaseAllInstruments(1);  // the output rate changed: everything is built again
    // Read again from defaultInstrument(), since def points to the instrument from before the
    // rebuild.
    ASSERT_TRUE(isRealInstrument(defaultInstrument().instrument));
    ASSERT_NE(patchCacheFind("organ.pat", none), nullptr);
    // The cache and the default entry must agree on the new instrument.
    EXPECT_EQ(patchCacheFind("organ.pat", none)->instrument, defaultInstrument().instrument);
}

TEST_F(LoadingTest, FontSlotWithoutASoundFontFails) {
    ToneBankEntry *e = assign(0, 0, 9, "some.sf2");
    // Marks the slot as coming from a SoundFont, yet none has been registered, so the load fails
    // with the same message as a missing patch.
    e->source = 1;
    e->loaded = INSTR_TO_LOAD;
    LogCapture cap;
    EXPECT_EQ(loadMarkedInstruments(nullptr), 1);
    EXPECT_TRUE(cap.has("Couldn't load instrument some.sf2 (tone bank 0, program 9)"));
}
