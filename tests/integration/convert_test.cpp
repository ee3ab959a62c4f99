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
    int rate;      // the driver's own rate
    int channels;  // of its default encoding
    const char *soxInput;  // how sox is told what the file is
    int loudest;   // the largest magnitude the encoding decodes to
};

const Format kFormats[] = {
    {'w', "wav", 32000, 2, "", 32767},
    {'a', "aiff", 44100, 2, "", 32767},
    {'u', "au", 8000, 1, "", 32124},  // mu-law
    {'r', "raw", 32000, 2, "-t raw -r 32000 -e signed-integer -b 16 -c 2 -L", 32767},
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
    EXPECT_EQ(readFile(tmp.file("rc")), "0\n");
    const size_t bytes = readFile(tmp.file("rest")).size();
    EXPECT_LT(bytes, 2u * 1024 * 1024) << "the whole song is 37 MB";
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
