// Reading configuration files: the FreePats configuration, "source" nesting
// and its loop limit, "-c" inside a configuration, and bad input (over-long
// lines, binary data, directories, unreadable and missing files).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "common/test_dir.h"
#include "host/config_test_support.h"

using namespace configtest;
namespace fs = std::filesystem;

namespace {

// Writes small configuration files into a scratch directory, reads them and compares three things:
// the return value, the logged errors and the bank tables left behind. The base fixture empties
// the tables before each test, so a slot or bank found afterwards comes from that test's own
// reads. Tests that read more than once clear the log, the tables or both in between, because
// earlier errors and banks would otherwise still be there. A return of 0 goes with a clean read, 1
// with counted errors and 2 with the nesting limit.
struct ConfigFileTest : ConfigTest {
    ScratchDir scratch{ScratchDir::Stay};
    const std::string dir = scratch.str();
    std::string file(const std::string &name, const std::string &content) { return scratch.write(name, content); }
    // The 0 makes readConfigFile take its first argument as a file name; ConfigTest::readText
    // passes 1 to have it taken as the text itself.
    static int read(const std::string &path) { return readConfigFile(path.c_str(), 0); }
};

std::string freepatsConfig() { return std::string(KESTRUNE_SOURCE_DIR) + "/instruments/freepats/freepats.cfg"; }

}  // namespace

TEST_F(ConfigFileTest, FreePatsConfigurationFillsBankZeroAndDrumSetZero) {
    // FAIL returns from the test, so a missing file is reported once and not as a row of failed
    // slot checks.
    if (access(freepatsConfig().c_str(), R_OK) != 0) FAIL() << freepatsConfig() << " is missing (the bundled instruments)";
    ASSERT_EQ(read(freepatsConfig()), 0);
    EXPECT_TRUE(errors().empty());
    int tones = 0, drums = 0;
    // Counting over all 128 programs and notes shows a lost or extra definition even in slots that
    // are not checked one by one below.
    for (int i = 0; i < 128; i++) {
        if (toneBanks()[0]->slots[i].fileName) tones++;
        if (drumSets()[0]->slots[i].fileName) drums++;
    }
    EXPECT_EQ(tones, 72);
    EXPECT_EQ(drums, 56);

    const ToneBankEntry &piano = toneBanks()[0]->slots[0];
    EXPECT_STREQ(piano.fileName, "Tone_000/000_Acoustic_Grand_Piano.pat");
    EXPECT_STREQ(piano.label, "Tone_000/000_Acoustic_Grand_Piano.pat");
    EXPECT_EQ(piano.ampOverride, 120);
    // 64 is the middle, the value pan=center stores; -1, as in noteOverride, marks an override
    // that was not given.
    EXPECT_EQ(piano.panOverride, 64);
    EXPECT_EQ(piano.noteOverride, -1);
    EXPECT_EQ(piano.source, 0);
    EXPECT_STREQ(toneBanks()[0]->slots[125].fileName, "Tone_000/125_Helicopter.pat");
    EXPECT_EQ(toneBanks()[0]->slots[125].ampOverride, -1);
    // A program the file does not define keeps a null name, which is what the counting loop above
    // relies on.
    EXPECT_EQ(toneBanks()[0]->slots[3].fileName, nullptr);

    const ToneBankEntry &kick = drumSets()[0]->slots[35];
    EXPECT_STREQ(kick.fileName, "Drum_000/035_Kick_1.pat");
    EXPECT_EQ(kick.ampOverride, 100);
    EXPECT_EQ(kick.loopStrip, -1);
    EXPECT_STREQ(drumSets()[0]->slots[25].fileName, "Drum_000/025_Snare_Roll.pat");
    EXPECT_EQ(drumSets()[0]->slots[25].ampOverride, -1);
    EXPECT_STREQ(drumSets()[0]->slots[84].fileName, "Drum_000/084_Belltree.pat");
    EXPECT_EQ(drumSets()[0]->slots[24].fileName, nullptr);
}

TEST_F(ConfigFileTest, SourceReadsNestedFilesWithTheirOwnCurrentBank) {
    // The first line stands before any bank or drumset line of this file. The outer file has
    // already chosen bank 0 by then, so the error shows that the choice is not handed down to a
    // sourced file.
    std::string inner = file("inner.cfg", "5 lost.pat\ndrumset 0\n35 kick.pat\n");
    file("outer.cfg", "bank 0\nsource " + inner + "\n10 piano.pat\n");
    // The nested error does not stop the outer file: its third line is still read and fills slot
    // 10.
    EXPECT_EQ(read(dir + "/outer.cfg"), 1) << "the inner file had an error";
    EXPECT_EQ(errors(), std::vector<std::string>{inner + ": line 1: Must specify tone bank or drum set before assignment"});
    EXPECT_STREQ(drumSets()[0]->slots[35].fileName, "kick.pat");
    EXPECT_STREQ(toneBanks()[0]->slots[10].fileName, "piano.pat") << "the inner drumset line is not passed back";
    EXPECT_EQ(drumSets()[0]->slots[10].fileName, nullptr);
}

TEST_F(ConfigFileTest, SourceFailuresCountOncePerFile) {
    std::string text = "source";
    // One source line may name several files. Three failures stay below the give-up count of ten,
    // so the bank 4 line is still reached.
    for (int i = 0; i < 3; i++) text += " " + dir + "/missing" + std::to_string(i) + ".cfg";
    file("a.cfg", text + "\nbank 4\n");
    EXPECT_EQ(read(dir + "/a.cfg"), 1);
    EXPECT_NE(findBank(0, 4), nullptr);
    // Ten failing files on one line reach the give-up count.
    std::string ten = "source";
    for (int i = 0; i < 10; i++) ten += " " + dir + "/missing" + std::to_string(i) + ".cfg";
    file("b.cfg", ten + "\nbank 6\n");
    log.clear();
    EXPECT_EQ(read(dir + "/b.cfg"), 1);
    EXPECT_EQ(log.count("Too many errors... Give up read " + dir + "/b.cfg"), 1);
    EXPECT_EQ(findBank(0, 6), nullptr);
}

TEST_F(ConfigFileTest, SelfSourceEndsAfterFiftyLevels) {
    std::string self = dir + "/self.cfg";
    // The second source line makes a lost loop result costly: if only the innermost read stopped,
    // each level would start nesting again, on the order of 2 to the power of 50 reads. Bank 1 is
    // set before the first source and must exist, bank 2 comes after both and must not.
    file("self.cfg", "bank 1\nsource " + self + "\nsource " + self + "\nbank 2\n");
    EXPECT_EQ(read(self), 2);
    EXPECT_EQ(log.count("Probable source loop in configuration files"), 1);
    // Only the level that meets the limit logs; the levels above pass the result 2 on without a
    // message of their own.
    EXPECT_EQ(errors().size(), 1u);
    EXPECT_NE(findBank(0, 1), nullptr);
    EXPECT_EQ(findBank(0, 2), nullptr) << "the loop result unwinds every level";
}

TEST_F(ConfigFileTest, ChainOfFiftyOneFilesReadsAndFiftyTwoIsALoop) {
    // Depth 0 .. 50 are allowed; the file at depth 51 is never opened.
    for (int i = 0; i <= 51; i++) {
        // Each file sources the next one before its own bank line, so banks appear from the
        // deepest file outwards, and a bank exists only if everything nested below it returned
        // without the loop result. c51 sources nothing and ends the chain.
        std::string next = i < 51 ? "source " + dir + "/c" + std::to_string(i + 1) + ".cfg\n" : "";
        file("c" + std::to_string(i) + ".cfg", next + "bank " + std::to_string(i) + "\n");
    }
    // Starting at c1 puts c51 at depth 50, the last one allowed.
    EXPECT_EQ(readConfigFile((dir + "/c1.cfg").c_str(), 0), 0);
    EXPECT_TRUE(errors().empty());
    EXPECT_NE(findBank(0, 51), nullptr);
    // The first read has created bank 50, which would spoil the last check of this test.
    resetConfigState();
    EXPECT_EQ(read(dir + "/c0.cfg"), 2);
    EXPECT_EQ(log.count("Probable source loop in configuration files"), 1);
    // c50 is the deepest file opened here. Its source line meets the limit, and it stops there
    // without reading its own bank line.
    EXPECT_EQ(findBank(0, 50), nullptr);
}

TEST_F(ConfigFileTest, DashCInsideAConfigurationNestsUnderTheSameLimit) {
    std::string self = dir + "/optc.cfg";
    // The path may follow -c as a separate word or be attached to it. The first line already
    // returns the loop result, so neither the second nor bank 3 is reached.
    file("optc.cfg", "opt -c " + self + "\nopt -c" + self + "\nbank 3\n");
    EXPECT_EQ(read(self), 2);
    EXPECT_EQ(log.count("Probable source loop in configuration files"), 1);
    EXPECT_EQ(findBank(0, 3), nullptr);

    resetConfigState();
    log.clear();
    std::string leaf = file("leaf.cfg", "bank 7\n");
    // The second line leaves out the dash. Either line alone would create bank 7, so it is the
    // return of 0 that shows both spellings are accepted.
    file("top.cfg", "opt -c " + leaf + "\nopt c" + leaf + "\n");
    EXPECT_EQ(read(dir + "/top.cfg"), 0);
    EXPECT_NE(findBank(0, 7), nullptr);
}

TEST_F(ConfigFileTest, OverLongLineCountsOneErrorAndDropsTheRest) {
    // Apart from its length the line is a valid definition. A reader that cut it at the limit
    // would fill slot 0 with a shortened name, and one that took the remainder for a new line
    // would go on parsing the middle of a name.
    std::string longLine = "bank 0 0 " + std::string(3000, 'a') + ".pat amp=5\n";
    std::string path = file("long.cfg", "bank 0\n" + longLine + "9 ok.pat\n");
    EXPECT_EQ(read(path), 1);
    EXPECT_EQ(errors(), std::vector<std::string>{
                            path + ": line 2: line too long (more than 1023 characters); ignored"});
    EXPECT_EQ(toneBanks()[0]->slots[0].fileName, nullptr) << "no part of the line is read";
    EXPECT_STREQ(toneBanks()[0]->slots[9].fileName, "ok.pat");
}

TEST_F(ConfigFileTest, LinesOfExactly1023CharactersAreRead) {
    std::string prefix = "bank 0 1 ";
    // The prefix has 9 characters, so the name gets 1014 and the line exactly 1023.
    std::string name(1023 - prefix.size(), 'b');
    std::string line = prefix + name;
    ASSERT_EQ(line.size(), 1023u);
    // Line ends do not count towards the limit: with "\r\n" the line takes 1025 bytes and is still
    // read. The empty end stands for a last line that the end of the file closes.
    for (const char *end : {"\n", "\r\n", ""}) {
        resetConfigState();
        log.clear();
        // Without a line end the second definition would join the name and make the line too long,
        // so it is left out there.
        std::string path = file("exact.cfg", line + end + (std::string(end).empty() ? "" : "bank 0 2 two.pat\n"));
        EXPECT_EQ(read(path), 0) << "end " << end;
        EXPECT_TRUE(errors().empty());
        ASSERT_NE(toneBanks()[0]->slots[1].fileName, nullptr);
        EXPECT_EQ(std::string(toneBanks()[0]->slots[1].fileName), name);
    }
    // One more character makes 1024. Slot 2 must still be filled, so reading resumes at the next
    // line.
    std::string path = file("over.cfg", line + "c\nbank 0 2 two.pat\n");
    resetConfigState();
    log.clear();
    EXPECT_EQ(read(path), 1) << "1024 characters are too many";
    EXPECT_EQ(toneBanks()[0]->slots[1].fileName, nullptr);
    EXPECT_STREQ(toneBanks()[0]->slots[2].fileName, "two.pat");
}

TEST_F(ConfigFileTest, TenOverLongLinesGiveUp) {
    std::string text;
    // Eleven bad lines are one more than the limit: reading stops after the tenth, so the last one
    // adds no message.
    for (int i = 0; i < 11; i++) text += std::string(1500, 'x') + "\n";
    std::string path = file("longs.cfg", text);
    EXPECT_EQ(read(path), 1);
    EXPECT_EQ(errors().size(), 11u) << "ten line errors and the give-up message";
    EXPECT_EQ(log.count("Too many errors... Give up read " + path), 1);
}

TEST_F(ConfigFileTest, NulBytesEndTheLineText) {
    // The explicit length carries the text past the NUL, where a plain C string would end. The 36
    // bytes stop just before the final line end, so the line for slot 8 is closed by the end of
    // the file.
    std::string text("bank 0\n7 x.pat\0garbage words\n8 y.pat\n", 36);
    ASSERT_EQ(read(file("nul.cfg", text)), 0);
    EXPECT_STREQ(toneBanks()[0]->slots[7].fileName, "x.pat");
    EXPECT_STREQ(toneBanks()[0]->slots[8].fileName, "y.pat");
}

TEST_F(ConfigFileTest, NulBytesDoNotHideAnOverLongLine) {
    // 1500 bytes without a line end, with a NUL early: still one over-long line.
    std::string text = "bank 0\n5 x.pat";
    text += '\0';
    text += std::string(1500, 'z') + "\n6 y.pat\n";
    std::string path = file("nullong.cfg", text);
    EXPECT_EQ(read(path), 1);
    EXPECT_EQ(errors().size(), 1u);
    EXPECT_EQ(toneBanks()[0]->slots[5].fileName, nullptr);
    EXPECT_STREQ(toneBanks()[0]->slots[6].fileName, "y.pat");
}

TEST_F(ConfigFileTest, BinaryGarbageIsRefusedWithoutHarm) {
    // The fixed seed gives the same bytes in every run, so a failing round can be repeated. Sizes
    // run from 4096 to 5939 bytes.
    std::mt19937 rng(12345);
    for (int round = 0; round < 20; round++) {
        std::string data(4096 + round * 97, '\0');
        for (char &c : data) c = static_cast<char>(rng() & 0xFF);
        resetConfigState();
        log.clear();
        int result = read(file("garbage.cfg", data));
        EXPECT_NE(result, 0) << round;
        // Ten counted errors and the give-up message are the most one read may log.
        EXPECT_LE(errors().size(), 11u);
    }
}

TEST_F(ConfigFileTest, DirectoryIsNoConfiguration) {
    std::string sub = dir + "/sub";
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    for (const std::string &name : {sub, sub + "/"}) {
        log.clear();
        EXPECT_EQ(read(name), 1) << name;
        // Either the file search refuses it or the reader refuses the listing.
        std::vector<std::string> e = errors();
        ASSERT_EQ(e.size(), 1u) << name;
        EXPECT_NE(e[0].find(name), std::string::npos) << e[0];
        EXPECT_NE(e[0].find("Is a directory"), std::string::npos) << e[0];
    }
}

TEST_F(ConfigFileTest, MissingFilesAndNamesUnderAFile) {
    std::string plain = file("plain.cfg", "bank 3\n");
    // The second name uses an existing plain file as if it were a directory, so opening fails for
    // another reason than a missing file.
    for (const std::string &name : {dir + "/nothing-here.cfg", plain + "/inner.cfg"}) {
        log.clear();
        EXPECT_EQ(read(name), 1) << name;
        ASSERT_EQ(errors().size(), 1u) << name;
        EXPECT_NE(errors()[0].find(name), std::string::npos) << errors()[0];
    }
    // plain.cfg itself does hold this bank line, so a search that fell back to the file in the
    // middle of the path would show up here.
    EXPECT_EQ(findBank(0, 3), nullptr);
}

TEST_F(ConfigFileTest, UnreadableFile) {
    std::string path = file("secret.cfg", "bank 3\n");
    chmod(path.c_str(), 0);
    // A privileged user can read the file in spite of mode 0, so the rights are asked for after
    // the chmod instead of assumed.
    if (access(path.c_str(), R_OK) == 0) GTEST_SKIP() << "running with rights that read any file";
    EXPECT_EQ(read(path), 1);
    EXPECT_EQ(findBank(0, 3), nullptr);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_NE(errors()[0].find(path), std::string::npos) << errors()[0];
}

TEST_F(ConfigFileTest, NamesAreFoundAlongTheSearchPath) {
    std::string sub = dir + "/conf";
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    writeFile(sub + "/found.cfg", "bank 9\n");
    // The sourced name has no directory and the file lies in conf, not beside main.cfg. The dir
    // line must therefore take effect before the next line of the same file is read.
    file("main.cfg", "dir " + sub + "\nsource found.cfg\n");
    EXPECT_EQ(read(dir + "/main.cfg"), 0);
    EXPECT_NE(findBank(0, 9), nullptr);
}

TEST_F(ConfigFileTest, ReadErrorIsReportedAndCounted) {
    // The process's own memory file opens but cannot be read from offset 0.
    const char *mem = "/proc/self/mem";
    if (access(mem, R_OK) != 0) GTEST_SKIP() << "no " << mem;
    EXPECT_EQ(read(mem), 1);
    ASSERT_EQ(errors().size(), 1u);
    // rfind with position 0 tests for a prefix; the system's reason after the colon is left open.
    EXPECT_EQ(errors()[0].rfind(std::string("Can't read ") + mem + ": ", 0), 0u) << errors()[0];
}

TEST_F(ConfigFileTest, EndlessLineStopsTheRead) {
    // The device delivers NUL bytes without end and never a line end, so skipping the rest of the
    // over-long line would never finish. The reader has to stop after some amount, and the check
    // below leaves that number open.
    const char *zero = "/dev/zero";
    if (access(zero, R_OK) != 0) GTEST_SKIP() << "no " << zero;
    EXPECT_EQ(read(zero), 1);
    std::vector<std::string> e = errors();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0], "/dev/zero: line 1: line too long (more than 1023 characters); ignored");
    EXPECT_EQ(e[1].rfind("/dev/zero: line 1: no line end in ", 0), 0u) << e[1];
}
