// Two players render at the same time on two threads of one process: one a
// song on a SoundFont, the other a tracker module, each with its own options.
// Each one's output is the same, byte for byte, as a run of its own.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "common/test_dir.h"
#include "host/main_sequence.h"
#include "host/player.h"
#include "instruments/sf_fixture.h"
#include "modules/mod_fixture.h"

namespace {

std::string readAll(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void writeAll(const std::string &path, const std::string &bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

// A format-0 MIDI file: a piano chord and a drum pattern, under a second.
std::string shortSong() {
    std::string t;
    auto ev = [&](int delta, std::initializer_list<int> bytes) {
        t.push_back(static_cast<char>(delta & 0x7F));
        for (int b : bytes) t.push_back(static_cast<char>(b));
    };
    ev(0, {0xC0, 0});
    ev(0, {0x90, 60, 100});
    ev(0, {0x90, 64, 90});
    ev(0, {0x99, 36, 110});
    ev(24, {0x99, 42, 80});
    ev(24, {0x99, 38, 100});
    ev(24, {0x80, 60, 0});
    ev(0, {0x80, 64, 0});
    ev(0, {0x99, 42, 80});
    ev(48, {0xFF, 0x2F, 0x00});
    std::string s = "MThd";
    s += std::string("\0\0\0\6\0\0\0\1\0\x60", 10);
    s += "MTrk";
    const uint32_t n = static_cast<uint32_t>(t.size());
    s.push_back(static_cast<char>(n >> 24));
    s.push_back(static_cast<char>(n >> 16));
    s.push_back(static_cast<char>(n >> 8));
    s.push_back(static_cast<char>(n));
    return s + t;
}

// A module of eight fast rows: two notes, then a pattern break on the last order.
std::string shortModule() {
    using modfix::Note;
    using modfix::square;
    std::vector<modfix::Sample> samples(2);
    samples[0].name = "lead";
    samples[0].data = square(2000, 20);
    samples[1].name = "pad";
    samples[1].data = square(1000, 50);
    samples[1].loopStart = 200;
    samples[1].loopLength = 600;
    std::vector<Note> p = {{0, 0, 428, 1, 0xF, 3}, {2, 1, 856, 2}, {4, 0, 404, 1}, {7, 3, 0, 0, 0xD, 0}};
    return modfix::buildMod(samples, {p}, {0});
}

// One run of a player, on the calling thread: the bytes of its output file.
struct Job {
    std::vector<std::string> args;
    std::string output;
};

std::string runOn(Player &player, const Job &job) {
    PlayerBinding bind(player.parts);
    std::vector<std::string> args = job.args;
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::remove(job.output.c_str());
    const int rc = runMainSequence(static_cast<int>(args.size()), argv.data());
    EXPECT_EQ(rc, 0);
    return readAll(job.output);
}

}  // namespace

TEST(TwoPlayers, ASoundFontSongAndAModuleAtOnceEachSoundAsAlone) {
    ScratchDir dir{ScratchDir::Stay};
    const std::string d = dir.str();
    writeAll(d + "/song.mid", shortSong());
    writeAll(d + "/tune.mod", shortModule());
    const sftest::Bytes bank = sftest::build(sftest::fixtureBank());
    writeAll(d + "/font.sf2", std::string(bank.begin(), bank.end()));
    writeAll(d + "/font.cfg", "soundfont " + d + "/font.sf2\n");
    writeAll(d + "/plain.cfg", "dir " + d + "\n");
    const Job font{{"kestrune", "-c", d + "/font.cfg", "-Or", "-s", "22050", "-EFreverb=0", "-o", d + "/font.raw",
                    d + "/song.mid"},
                   d + "/font.raw"};
    const Job module{{"kestrune", "-c", d + "/plain.cfg", "-OrM", "-s", "32000", "-A", "120", "-o",
                      d + "/module.raw", d + "/tune.mod"},
                     d + "/module.raw"};

    // Each alone, on a player of its own, is the reference.
    std::string fontAlone, moduleAlone;
    {
        Player p;
        fontAlone = runOn(p, font);
    }
    {
        Player p;
        moduleAlone = runOn(p, module);
    }
    ASSERT_GT(fontAlone.size(), 10000u);
    ASSERT_GT(moduleAlone.size(), 10000u);

    // The same two players play round after round, side by side: their
    // instruments and settings stay with them from run to run.
    Player a, b;
    const int rounds = 200;
    int fontSame = 0, moduleSame = 0;
    std::thread ta([&] {
        for (int i = 0; i < rounds; i++) fontSame += runOn(a, font) == fontAlone;
    });
    std::thread tb([&] {
        for (int i = 0; i < rounds; i++) moduleSame += runOn(b, module) == moduleAlone;
    });
    ta.join();
    tb.join();
    EXPECT_EQ(fontSame, rounds);
    EXPECT_EQ(moduleSame, rounds);
}
