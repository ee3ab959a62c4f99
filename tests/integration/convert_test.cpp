// Real songs converted with the bundled instruments, as a user runs the
// kestrune command and as a host drives the library: every song into every
// file format (read back with sox), output to a pipe, output that cannot be
// written, and the lyrics of a karaoke file in step with the play time.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_dir.h"
#include "host_session.h"

namespace {

const std::string kDataDir = KESTRUNE_DATA_DIR;
const std::string kCli = std::string(KESTRUNE_BINARY_DIR) + "/cli/kestrune";
const std::string kBundledConfig = std::string(KESTRUNE_BINARY_DIR) + "/cli/KESTRUNE.CFG";

bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> songs() {
    std::vector<std::string> out;
    DIR *d = opendir((kDataDir + "/midi").c_str());
    if (!d) return out;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 4 && (n.substr(n.size() - 4) == ".mid" || n.substr(n.size() - 4) == ".kar"))
            out.push_back(kDataDir + "/midi/" + n);
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

std::string readFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The kestrune command with an empty home, so that only the configuration
// next to the program (the bundled instruments) is read.
struct Cli {
    ScratchDir home{ScratchDir::Stay};
    int run(const std::string &args, std::string *out) const {
        return it::runProgram("HOME='" + home.str() + "' '" + kCli + "' " + args, out);
    }
};

// The song length in samples that the loader reports ("-iDv" shows it).
long reportedLength(const std::string &log) {
    size_t p = log.find(" supported events, ");
    if (p == std::string::npos) return -1;
    return std::atol(log.c_str() + p + 19);
}

// 16-bit samples of a file decoded by sox (the oracle), all channels interleaved.
std::vector<int16_t> decode(const std::string &file, const std::string &soxInput, int channels, const std::string &tmp) {
    std::string out;
    std::string raw = tmp + "/decoded.raw";
    int rc = it::runProgram("sox " + soxInput + " '" + file + "' -t raw -e signed-integer -b 16 -c " +
                                std::to_string(channels) + " -L '" + raw + "'",
                            &out);
    EXPECT_EQ(rc, 0) << out;
    std::string bytes = readFile(raw);
    std::vector<int16_t> s(bytes.size() / 2);
    for (size_t i = 0; i < s.size(); i++)
        s[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    return s;
}

struct Format {
    char letter;
    const char *extension;
    int rate;      // the rate the command writes without -s
    int channels;  // of its default encoding
    const char *soxInput;  // how sox is told what the file is
    int loudest;   // the largest magnitude the encoding decodes to
};

const Format kFormats[] = {
    {'w', "wav", 44100, 2, "", 32767},
    {'a', "aiff", 44100, 2, "", 32767},
    {'u', "au", 8000, 1, "", 32124},  // mu-law
    {'r', "raw", 44100, 2, "-t raw -r 44100 -e signed-integer -b 16 -c 2 -L", 32767},
    {'F', "flac", 44100, 2, "", 32767},
};

// What the end of a song adds after its last event, in frames at `rate`: one
// second when no voice sounds any more; else a second of ringing, up to six
// half seconds of release, a 20-frame fade and the second after the reverb.
bool isRingOut(long extra, int rate) {
    if (extra == rate) return true;
    for (int j = 0; j <= 6; j++)
        if (extra == 2L * rate + 20 + static_cast<long>(j) * (rate / 2)) return true;
    return false;
}

TEST(Convert, EverySongConvertsToEveryFileFormat) {
    std::vector<std::string> list = songs();
    if (list.empty()) FAIL() << "no songs in " << kDataDir << "/midi: the test data (tests/data, KESTRUNE_DATA_DIR) is incomplete";
    Cli cli;
    ScratchDir tmp{ScratchDir::Stay};
    for (const std::string &song : list) {
        for (const Format &f : kFormats) {
            SCOPED_TRACE(song + " -O" + f.letter);
            const std::string file = tmp.file(std::string("out.") + f.extension);
            std::string log;
            ASSERT_EQ(cli.run(std::string("-iDv -O") + f.letter + " -o '" + file + "' '" + song + "'", &log), 0) << log;
            const long length = reportedLength(log);
            ASSERT_GT(length, 0) << log;

            std::vector<int16_t> s = decode(file, f.soxInput, f.channels, tmp.str());
            const long frames = static_cast<long>(s.size()) / f.channels;
            if (f.letter != 'r') {
                std::string info;
                ASSERT_EQ(it::runProgram("soxi -s '" + file + "'", &info), 0) << info;
                EXPECT_EQ(std::atol(info.c_str()), frames) << "the header tells the frames there are";
            } else {
                EXPECT_EQ(static_cast<long>(readFile(file).size()), frames * 4);
            }
            if (has(log, "MIDI events are ignored")) {
                // Only inaudible events were left: the song ended at a block
                // boundary before its last event, then one second followed.
                EXPECT_LE(frames - f.rate, length);
                EXPECT_GT(frames - f.rate, length - 5L * f.rate);
            } else {
                EXPECT_TRUE(isRingOut(frames - length, f.rate)) << "frames " << frames << ", song " << length;
            }

            double sum = 0;
            long loud = 0;
            for (int16_t v : s) {
                sum += static_cast<double>(v) * v;
                if (std::abs(static_cast<int>(v)) >= f.loudest) loud++;
            }
            const double rms = std::sqrt(sum / static_cast<double>(s.size()));
            EXPECT_GT(rms, 300.0) << "not silent";
            EXPECT_LT(static_cast<double>(loud) / static_cast<double>(s.size()), 1e-3) << "clipped: " << loud;
        }
    }
}

// The root mean square level of 16-bit samples, in dB.
double levelDb(const std::vector<int16_t> &s) {
    double sum = 0;
    for (int16_t v : s) sum += static_cast<double>(v) * v;
    return 10 * std::log10(sum / static_cast<double>(s.size()));
}

// A FLAC file holds exactly the samples of the WAV file of the same run (read
// by sox and by the flac program), in stereo, mono and 8 bits, with the
// length and the MD5 signature of the samples in its header; an Ogg Vorbis
// file decodes to the same length and level.
TEST(Convert, FlacHoldsTheSamplesOfTheWavAndOggVorbisItsLength) {
    std::vector<std::string> list = songs();
    if (list.empty()) GTEST_SKIP() << "no songs in " << kDataDir << "/midi (the shared test data is absent)";
    Cli cli;
    ScratchDir tmp{ScratchDir::Stay};
    struct Variant {
        const char *modifiers;
        int channels;
        bool everySong;  // else two songs, one of them with surround chorus (which 8-bit output changes)
                         // (Ogg Vorbis: those two songs in stereo and mono)
    } variants[] = {{"", 2, true}, {"M", 1, false}, {"8", 2, false}};
    for (const std::string &song : list) {
        const bool chosen = has(song, "/twinkle-kar.kar") || has(song, "/bossa.mid");
        for (const Variant &v : variants) {
            if (!v.everySong && !chosen) continue;
            SCOPED_TRACE(song + " " + v.modifiers);
            const std::string m = v.modifiers;
            const std::string wav = tmp.file("s.wav"), flac = tmp.file("s.flac"), back = tmp.file("back.wav");
            std::string log;
            ASSERT_EQ(cli.run("-s 44.1 -Ow" + m + " -o '" + wav + "' '" + song + "'", &log), 0) << log;
            ASSERT_EQ(cli.run("-s 44.1 -OF" + m + " -o '" + flac + "' '" + song + "'", &log), 0) << log;
            ASSERT_EQ(it::runProgram("flac -s -d -f -o '" + back + "' '" + flac + "'", &log), 0) << log;
            std::vector<int16_t> fromWav = decode(wav, "", v.channels, tmp.str());
            ASSERT_GT(fromWav.size(), 44100u);
            EXPECT_TRUE(decode(flac, "", v.channels, tmp.str()) == fromWav) << "sox reads other samples";
            const std::string wavBytes = readFile(wav), backBytes = readFile(back);
            EXPECT_TRUE(backBytes.size() >= 44 && wavBytes.compare(44, std::string::npos, backBytes, 44) == 0)
                << "flac -d gives other samples";
            std::string info;
            ASSERT_EQ(it::runProgram("metaflac --show-total-samples --show-md5sum --show-bps '" + flac + "'", &info), 0);
            std::istringstream lines(info);
            long total = 0;
            std::string md5, bps;
            lines >> total >> md5 >> bps;
            EXPECT_EQ(total, static_cast<long>(fromWav.size()) / v.channels);
            EXPECT_EQ(bps, m == "8" ? "8" : "16");
            EXPECT_NE(md5, std::string(32, '0'));
            // Ogg Vorbis takes 16 bits only; its encoder is slow, so two songs do.
            if (m == "8" || !chosen) continue;

            const std::string ogg = tmp.file("s.ogg");
            ASSERT_EQ(cli.run("-s 44.1 -Ov" + m + " -o '" + ogg + "' '" + song + "'", &log), 0) << log;
            ASSERT_EQ(it::runProgram("oggdec -Q -R -o '" + back + "' '" + ogg + "'", &log), 0) << log;
            const std::string raw = readFile(back);
            std::vector<int16_t> fromOgg(raw.size() / 2);
            std::memcpy(fromOgg.data(), raw.data(), fromOgg.size() * 2);
            const long frames = static_cast<long>(fromWav.size()) / v.channels;
            const long oggFrames = static_cast<long>(fromOgg.size()) / v.channels;
            EXPECT_LE(std::labs(oggFrames - frames), 2048) << "Ogg " << oggFrames << ", WAV " << frames;
            EXPECT_LT(std::fabs(levelDb(fromOgg) - levelDb(fromWav)), 1.0);
        }
    }
}

TEST(Convert, AWavWrittenToAPipeIsComplete) {
    const std::string song = kDataDir + "/midi/twinkle-kar.kar";
    if (!exists(song)) FAIL() << song << " is missing: the test data (tests/data, KESTRUNE_DATA_DIR) is incomplete";
    Cli cli;
    ScratchDir tmp{ScratchDir::Stay};
    std::string log;
    ASSERT_EQ(cli.run("-Ow -o '" + tmp.file("file.wav") + "' '" + song + "'", &log), 0) << log;
    // The program's texts must not land in the stream.
    ASSERT_EQ(it::runProgram("(HOME='" + cli.home.str() + "' '" + kCli + "' -Ow -o - '" + song + "' 2>/dev/null; echo $? > '" +
                                 tmp.file("rc") + "') | cat > '" + tmp.file("pipe.wav") + "'",
                             &log),
              0)
        << log;
    EXPECT_EQ(readFile(tmp.file("rc")), "0\n");
    std::string viaFile = readFile(tmp.file("file.wav"));
    std::string viaPipe = readFile(tmp.file("pipe.wav"));
    ASSERT_GT(viaFile.size(), 44u);
    ASSERT_EQ(viaPipe.size(), viaFile.size());
    EXPECT_EQ(viaPipe.substr(0, 4), "RIFF");
    EXPECT_TRUE(viaPipe.compare(44, std::string::npos, viaFile, 44, std::string::npos) == 0)
        << "the sound data differs";
    std::vector<int16_t> s = decode(tmp.file("pipe.wav"), "-t wav", 2, tmp.str());
    EXPECT_EQ(s.size(), (viaFile.size() - 44) / 2) << "sox reads every sample";
}

TEST(Convert, OutputThatCannotBeWrittenFailsTheRun) {
    const std::string song = kDataDir + "/midi/twinkle-kar.kar";
    if (!exists(song)) FAIL() << song << " is missing: the test data (tests/data, KESTRUNE_DATA_DIR) is incomplete";
    Cli cli;
    ScratchDir tmp{ScratchDir::Stay};
    std::string log;
    if (exists("/dev/full")) {
        EXPECT_NE(cli.run("-Ow -o /dev/full '" + song + "'", &log), 0) << log;
        EXPECT_TRUE(has(log, "/dev/full: write: No space left on device")) << log;
    }
    EXPECT_NE(cli.run("-Ow -o '" + tmp.file("no/such/dir/x.wav") + "' '" + song + "'", &log), 0) << log;
    EXPECT_TRUE(has(log, tmp.file("no/such/dir/x.wav") + ": No such file or directory")) << log;
    EXPECT_TRUE(has(log, "Couldn't open RIFF WAVE file (`w')")) << log;

    // The disk fills up in the middle of the song (a file size limit does the
    // same): the run fails, and the header claims only what was written.
    const std::string limited = tmp.file("limited.wav");
    int rc = it::runProgram("trap '' XFSZ; ulimit -f 500; HOME='" + cli.home.str() + "' '" + kCli + "' -Ow -o '" +
                                limited + "' '" + song + "'",
                            &log);
    EXPECT_NE(rc, 0) << log;
    EXPECT_TRUE(has(log, limited + ": write: File too large")) << log;
    std::string wav = readFile(limited);
    ASSERT_GT(wav.size(), 44u);
    auto le32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(wav[at]) | static_cast<uint8_t>(wav[at + 1]) << 8 |
                                     static_cast<uint8_t>(wav[at + 2]) << 16 |
                                     static_cast<uint32_t>(static_cast<uint8_t>(wav[at + 3])) << 24);
    };
    EXPECT_EQ(le32(4), wav.size() - 8);
    EXPECT_EQ(le32(40), wav.size() - 44);
    EXPECT_EQ((wav.size() - 44) % 4, 0u) << "whole frames only";
}

// The same for FLAC and Ogg Vorbis files: a full disk, a folder that does
// not exist and a target that cannot be written each give a message and a
// failing run, and leave no file that claims to be complete.
TEST(Convert, EncodedOutputThatCannotBeWrittenFailsTheRun) {
    const std::string song = kDataDir + "/midi/cresc.mid";
    if (!exists(song)) GTEST_SKIP() << song << " is absent (the shared test data)";
    Cli cli;
    ScratchDir tmp{ScratchDir::Stay};
    tmp.write("folder/keep", "");
    struct Mode {
        const char *option, *extension, *description;
    } modes[] = {{"-OF", "flac", "FLAC file (`F')"}, {"-Ov", "ogg", "Ogg Vorbis file (`v')"}};
    for (const Mode &m : modes) {
        SCOPED_TRACE(m.option);
        std::string log;
        if (exists("/dev/full")) {
            EXPECT_NE(cli.run(std::string(m.option) + " -o /dev/full '" + song + "'", &log), 0) << log;
            EXPECT_TRUE(has(log, "/dev/full: write: No space left on device")) << log;
        }
        const std::string missing = tmp.file(std::string("no/such/dir/x.") + m.extension);
        EXPECT_NE(cli.run(std::string(m.option) + " -o '" + missing + "' '" + song + "'", &log), 0) << log;
        EXPECT_TRUE(has(log, missing + ": No such file or directory")) << log;
        EXPECT_TRUE(has(log, std::string("Couldn't open ") + m.description)) << log;
        EXPECT_FALSE(exists(missing));
        // A folder where the file should be cannot be written, by anyone.
        EXPECT_NE(cli.run(std::string(m.option) + " -o '" + tmp.file("folder") + "' '" + song + "'", &log), 0) << log;
        EXPECT_TRUE(has(log, tmp.file("folder") + ": Is a directory")) << log;
        // The disk fills up in the middle of the song: the file stays without
        // its end (Ogg) and without the length and signature in its header (FLAC).
        const std::string limited = tmp.file(std::string("limited.") + m.extension);
        int rc = it::runProgram("trap '' XFSZ; ulimit -f 200; HOME='" + cli.home.str() + "' '" + kCli + "' " +
                                    m.option + " -o '" + limited + "' '" + song + "'",
                                &log);
        EXPECT_NE(rc, 0) << log;
        EXPECT_TRUE(has(log, limited + ": write: File too large")) << log;
        std::string info;
        if (std::string(m.extension) == "flac") {
            ASSERT_EQ(it::runProgram("metaflac --show-total-samples --show-md5sum '" + limited + "'", &info), 0) << info;
            EXPECT_EQ(info, "0\n" + std::string(32, '0') + "\n");
        } else {
            const std::string f = readFile(limited);
            const size_t last = f.rfind("OggS");
            ASSERT_NE(last, std::string::npos);
            ASSERT_LT(last + 5, f.size());
            EXPECT_EQ(static_cast<uint8_t>(f[last + 5]) & 0x04, 0) << "no page ends the stream";
        }
    }
}

TEST(Convert, WithoutAnOutputNameEachSongGetsItsOwnFile) {
    const std::string a = kDataDir + "/midi/twinkle-kar.kar", b = kDataDir + "/midi/bill-bailey.mid";
    if (!exists(a) || !exists(b)) FAIL() << a << " or " << b << " is missing: the test data (tests/data, KESTRUNE_DATA_DIR) is incomplete";
    Cli cli;
    ScratchDir tmp{ScratchDir::Stay};
    std::string log;
    ASSERT_EQ(it::runProgram("cp '" + a + "' '" + b + "' '" + tmp.str() + "/'", &log), 0) << log;
    ASSERT_EQ(cli.run("-Ow '" + tmp.file("twinkle-kar.kar") + "' '" + tmp.file("bill-bailey.mid") + "'", &log), 0)
        << log;
    EXPECT_TRUE(has(log, "Output " + tmp.file("twinkle-kar.wav"))) << log;
    EXPECT_TRUE(has(log, "Output " + tmp.file("bill-bailey.wav"))) << log;
    for (const char *name : {"twinkle-kar.wav", "bill-bailey.wav"}) {
        std::string info;
        EXPECT_EQ(it::runProgram("soxi -D '" + tmp.file(name) + "'", &info), 0) << info;
        EXPECT_GT(std::atof(info.c_str()), 40.0) << name;
    }
}

TEST(Convert, ABreakEndsTheConversion) {
    const std::string song = kDataDir + "/midi/dink-104.mid";
    if (!exists(song)) FAIL() << song << " is missing: the test data (tests/data, KESTRUNE_DATA_DIR) is incomplete";
    Cli cli;
    ScratchDir tmp{ScratchDir::Stay};
    // The sound goes to a pipe whose reader stops after the first bytes, so
    // the conversion is under way and soon blocked when the break arrives;
    // after it, no more than the blocks already on their way are written.
    const std::string d = "'" + tmp.str() + "'";
    const std::string script =
        "cd " + d + "\n"
        "( HOME='" + cli.home.str() + "' '" + kCli + "' -Or -o - '" + song + "' 2>/dev/null & echo $! > pid; wait $!; "
        "echo $? > rc ) | ( head -c 4096 > first; until [ -f go ]; do sleep 0.01; done; cat > rest ) &\n"
        "until [ -s pid ] && [ \"$(stat -c %s first 2>/dev/null || echo 0)\" -ge 4096 ]; do sleep 0.01; done\n"
        "kill -INT \"$(cat pid)\"; touch go; wait";
    tmp.write("break.sh", script + "\n");
    std::string log;
    ASSERT_EQ(it::runProgram("bash '" + tmp.file("break.sh") + "'", &log), 0) << log;
    // Stopped by the break: the status a shell expects after SIGINT.
    EXPECT_EQ(readFile(tmp.file("rc")), "130\n");
    const size_t bytes = readFile(tmp.file("rest")).size();
    EXPECT_LT(bytes, 2u * 1024 * 1024) << "the whole song is 37 MB";
}

// A break (Ctrl-C) while converting to FLAC or Ogg Vorbis, in a single run
// and in a --jobs batch, ends every file so that decoders read it to where it
// stopped: the FLAC header tells that length and the signature of its
// samples, the Ogg stream has its last page.
TEST(Convert, ABreakLeavesDecodableEncodedFiles) {
    const std::string a = kDataDir + "/midi/dink-104.mid", b = kDataDir + "/midi/flying_scotsman.mid";
    if (!exists(a) || !exists(b)) GTEST_SKIP() << "the shared test songs are absent";
    Cli cli;
    ScratchDir tmp{ScratchDir::Stay};
    std::string log;
    ASSERT_EQ(it::runProgram("cp '" + a + "' '" + b + "' '" + tmp.str() + "/'", &log), 0) << log;
    // Starts the command in the background, waits until every named file has
    // grown past 64 KiB, then sends the break and waits for the command.
    auto breakWhenWritten = [&](const std::string &args, const std::vector<std::string> &files) {
        std::string wait = "true";
        for (const std::string &f : files) wait += " && [ \"$(stat -c %s '" + f + "' 2>/dev/null || echo 0)\" -ge 65536 ]";
        const std::string script = "cd '" + tmp.str() + "'\nHOME='" + cli.home.str() + "' '" + kCli + "' " + args +
                                   " >log 2>&1 &\npid=$!\nuntil " + wait +
                                   "; do kill -0 $pid 2>/dev/null || break; sleep 0.01; done\nkill -INT $pid\nwait $pid\n"
                                   "exit 0";
        tmp.write("break.sh", script + "\n");
        std::string out;
        ASSERT_EQ(it::runProgram("bash '" + tmp.file("break.sh") + "'", &out), 0) << out;
    };
    // `stoppedEarly`: the file holds less than the song (whose length the
    // single run's report tells).
    auto checkFlac = [&](const std::string &file, bool stoppedEarly) {
        SCOPED_TRACE(file);
        std::string out;
        EXPECT_EQ(it::runProgram("flac -s -t '" + file + "'", &out), 0) << "decodes, MD5 signature included: " << out;
        std::string info;
        ASSERT_EQ(it::runProgram("metaflac --show-total-samples '" + file + "'", &info), 0) << info;
        const long total = std::atol(info.c_str());
        EXPECT_GT(total, 0) << "the header tells the length written";
        if (stoppedEarly) {
            EXPECT_LT(total, reportedLength(readFile(tmp.file("log")))) << "the break came after the end";
        }
        ASSERT_EQ(it::runProgram("flac -s -d -f -o '" + tmp.file("back.wav") + "' '" + file + "'", &out), 0) << out;
        ASSERT_EQ(it::runProgram("soxi -s '" + tmp.file("back.wav") + "'", &info), 0) << info;
        EXPECT_EQ(std::atol(info.c_str()), total);
    };
    auto checkOgg = [&](const std::string &file) {
        SCOPED_TRACE(file);
        const std::string f = readFile(file);
        const size_t last = f.rfind("OggS");
        ASSERT_NE(last, std::string::npos);
        ASSERT_LT(last + 5, f.size());
        EXPECT_EQ(static_cast<uint8_t>(f[last + 5]) & 0x04, 4) << "the last page ends the stream";
        std::string out;
        EXPECT_EQ(it::runProgram("oggdec -Q -o '" + tmp.file("back.wav") + "' '" + file + "'", &out), 0) << out;
        EXPECT_GT(readFile(tmp.file("back.wav")).size(), 65536u);
    };

    breakWhenWritten("-iDv -OF -o one.flac dink-104.mid", {tmp.file("one.flac")});
    checkFlac(tmp.file("one.flac"), true);
    breakWhenWritten("-Ov -o one.ogg dink-104.mid", {tmp.file("one.ogg")});
    checkOgg(tmp.file("one.ogg"));
    breakWhenWritten("--jobs 2 -OF dink-104.mid flying_scotsman.mid",
                     {tmp.file("dink-104.flac"), tmp.file("flying_scotsman.flac")});
    checkFlac(tmp.file("dink-104.flac"), false);
    checkFlac(tmp.file("flying_scotsman.flac"), false);
    EXPECT_TRUE(has(readFile(tmp.file("log")), "stopped in the middle")) << readFile(tmp.file("log"));
}

// ---- lyrics --------------------------------------------------------------------

struct TimedText {
    double seconds;
    std::string text;
};

uint32_t be(const std::string &d, size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; i++) v = v << 8 | static_cast<uint8_t>(d[at + static_cast<size_t>(i)]);
    return v;
}

// The text and lyric meta events of a Standard MIDI File with their times
// from the file's tempo map, in time order (track order within a tick); and
// the time of the first note.
std::vector<TimedText> textEvents(const std::string &d, double *firstNote) {
    const int division = static_cast<int>(be(d, 12, 2));
    struct Raw {
        uint32_t tick;
        int track;
        int order;
        std::string text;
    };
    std::vector<Raw> texts;
    std::map<uint32_t, uint32_t> tempos;  // tick -> microseconds per quarter
    uint32_t firstNoteTick = UINT32_MAX;
    size_t p = 8 + be(d, 4, 4);
    int order = 0;
    for (int track = 0; p + 8 <= d.size(); track++) {
        const size_t end = p + 8 + be(d, p + 4, 4);
        size_t q = p + 8;
        uint32_t tick = 0;
        uint8_t status = 0;
        auto vlq = [&]() {
            uint32_t v = 0;
            uint8_t b;
            do {
                b = static_cast<uint8_t>(d[q++]);
                v = v << 7 | (b & 0x7F);
            } while (b & 0x80);
            return v;
        };
        while (q < end) {
            tick += vlq();
            uint8_t b = static_cast<uint8_t>(d[q]);
            if (b == 0xFF) {
                uint8_t type = static_cast<uint8_t>(d[q + 1]);
                q += 2;
                uint32_t n = vlq();
                if (type == 0x51) tempos[tick] = be(d, q, 3);
                if (type == 1 || type == 5) texts.push_back({tick, track, order++, d.substr(q, n)});
                q += n;
            } else if (b == 0xF0 || b == 0xF7) {
                q++;
                q += vlq();
            } else {
                if (b & 0x80) {
                    status = b;
                    q++;
                }
                if ((status & 0xF0) == 0x90 && d[q + 1] != 0 && tick < firstNoteTick) firstNoteTick = tick;
                q += (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
            }
        }
        p = end;
    }
    std::stable_sort(texts.begin(), texts.end(), [](const Raw &a, const Raw &b) { return a.tick < b.tick; });
    auto secondsAt = [&](uint32_t when) {
        double seconds = 0;
        uint32_t at = 0, tempo = 500000;
        for (auto &[tick, value] : tempos) {
            if (tick >= when) break;
            seconds += static_cast<double>(tick - at) * tempo / 1e6 / division;
            at = tick;
            tempo = value;
        }
        return seconds + static_cast<double>(when - at) * tempo / 1e6 / division;
    };
    std::vector<TimedText> out;
    for (const Raw &t : texts) out.push_back({secondsAt(t.tick), t.text});
    *firstNote = firstNoteTick == UINT32_MAX ? 0 : secondsAt(firstNoteTick);
    return out;
}

TEST(Convert, KaraokeLyricsArriveInOrderAndInStepWithThePlayTime) {
    const std::string song = kDataDir + "/midi/twinkle-kar.kar";
    if (!exists(song)) FAIL() << song << " is missing: the test data (tests/data, KESTRUNE_DATA_DIR) is incomplete";
    double firstNote = 0;
    std::vector<TimedText> texts = textEvents(readFile(song), &firstNote);
    // The file keeps the karaoke marker, its '@' header lines and its lyrics
    // in the first track; the lyrics start at the first paragraph or line
    // mark, and reach the host without their marks.
    std::vector<TimedText> expected;
    for (const TimedText &t : texts) {
        const bool mark = !t.text.empty() && (t.text[0] == '\\' || t.text[0] == '/');
        if (expected.empty() && !mark) continue;
        expected.push_back({t.seconds, mark ? t.text.substr(1) : t.text});
    }
    ASSERT_GT(expected.size(), 40u);
    // The song starts at its first note, or at its first lyric when that
    // comes earlier (lyrics are traced): the silence before is left out.
    const double start = std::min(firstNote, expected[0].seconds);
    for (TimedText &t : expected) t.seconds -= start;

    ScratchDir tmp{ScratchDir::Stay};
    it::HostSession s;
    ASSERT_EQ(s.run("kestrune -c " + kBundledConfig + " -iDt -Ow -o " + tmp.file("k.wav") + " " + song), 0)
        << s.allLogs();

    std::vector<std::string> lyrics;
    int lastTime = -1;
    size_t next = 0;
    for (const it::Message &m : s.messagesCopy()) {
        if (m.number == KESTRUNE_MSG_CURRENT_TIME) {
            int t = std::atoi(m.text.c_str());
            EXPECT_GT(t, lastTime) << "the time message repeats or goes back";
            lastTime = t;
        }
        if (m.number != KESTRUNE_MSG_LYRIC) continue;
        lyrics.push_back(m.text);
        ASSERT_LT(next, expected.size());
        const double at = expected[next++].seconds;
        // The time last shown is the whole second the lyric falls in, or the
        // one before when the lyric comes right after a second began (the
        // time is sent after each block of 4096 frames, 0.128 s at 32 kHz).
        const int shown = lastTime < 0 ? 0 : lastTime;
        EXPECT_LE(shown, at + 1e-9) << m.text;
        EXPECT_LT(at, shown + 1 + 0.13) << m.text;
    }
    std::vector<std::string> expectedTexts;
    for (const TimedText &t : expected) expectedTexts.push_back(t.text);
    EXPECT_EQ(lyrics, expectedTexts);
    EXPECT_GE(lastTime, 45) << "the time messages run to the end of the song";
}

}  // namespace
