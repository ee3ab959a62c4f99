// A Recomposer song as a host plays it: notes, a loop, a "same measure"
// reference, a GS exclusive and a Shift_JIS comment, converted to WAV. The
// notes must sound at their measures with their pitches, and the comment must
// reach the host in the chosen text code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/test_dir.h"
#include "host_session.h"
#include "support/rcp_builder.h"

namespace {

const std::string kCli = std::string(KESTRUNE_BINARY_DIR) + "/cli/kestrune";
const std::string kBundledConfig = std::string(KESTRUNE_BINARY_DIR) + "/cli/KESTRUNE.CFG";

// Tempo 120 and time base 48: a 4/4 measure of 192 ticks lasts 2 seconds.
// Measures: 60, then a loop playing 64 twice, a reference to the first
// measure (60 again), then 67. Each note sounds for the first half.
std::string song() {
    rcpfix::RcpSong s;
    s.title = "\x83\x65\x83\x58\x83\x67";  // テスト
    // A GS reset with its checksum: 41 10 42 12 40 00 7F 00 41.
    s.setTemplate(0, {0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x00, 0x7F, 0x00, 0x84, 0xF7});
    rcpfix::RcpTrack &t = s.track();
    t.event(0x90, 0, 0, 0);                                           // 0: the exclusive
    t.event(0xF6, 0, 0x82, 0xA0).raw({0xF7, 0, 0x82, 0xA2}).raw({0xF7, 0, ' ', 'R'});  // 1-3: "あい R"
    t.event(0xEC, 0, 0, 0);                                           // 4: piano
    t.note(60, 192, 96, 100).measureEnd();                            // 5, 6: measure 1
    t.loopStart().note(64, 192, 96, 100).measureEnd().loopEnd(2);     // 7-10: measures 2, 3
    t.sameMeasure(5);                                                 // 11: measure 4
    t.note(67, 192, 96, 100).end();                                   // measure 5
    std::vector<uint8_t> b = s.bytes();
    return std::string(b.begin(), b.end());
}

struct Wav {
    int rate = 0, channels = 0;
    std::vector<double> mono;  // -1..1
};

Wav readWav(const std::string &name) {
    std::ifstream in(name, std::ios::binary);
    std::string d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Wav w;
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(d[at]) | static_cast<uint8_t>(d[at + 1]) << 8 |
                                     static_cast<uint8_t>(d[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d[at + 3])) << 24);
    };
    if (d.size() < 44 || d.compare(0, 4, "RIFF") != 0) return w;
    size_t at = 12;
    while (at + 8 <= d.size()) {
        const std::string id = d.substr(at, 4);
        const uint32_t size = u32(at + 4);
        if (id == "fmt ") {
            w.channels = static_cast<uint8_t>(d[at + 10]);
            w.rate = static_cast<int>(u32(at + 12));
        } else if (id == "data") {
            const size_t frames = std::min<size_t>(size, d.size() - at - 8) / (2 * w.channels);
            for (size_t f = 0; f < frames; ++f) {
                double sum = 0;
                for (int c = 0; c < w.channels; ++c) {
                    const size_t p = at + 8 + 2 * (f * w.channels + c);
                    sum += static_cast<int16_t>(static_cast<uint8_t>(d[p]) | static_cast<uint8_t>(d[p + 1]) << 8);
                }
                w.mono.push_back(sum / w.channels / 32768.0);
            }
            break;
        }
        at += 8 + size + (size & 1);
    }
    return w;
}

double rms(const Wav &w, double from, double to) {
    const size_t a = static_cast<size_t>(from * w.rate), b = std::min(w.mono.size(), static_cast<size_t>(to * w.rate));
    double s = 0;
    for (size_t i = a; i < b; ++i) s += w.mono[i] * w.mono[i];
    return b > a ? std::sqrt(s / static_cast<double>(b - a)) : 0;
}

// The first moment from `from` on when 10 ms windows rise above `level`.
double onsetAfter(const Wav &w, double from, double level) {
    for (double t = from; t + 0.01 < w.mono.size() / static_cast<double>(w.rate); t += 0.005)
        if (rms(w, t, t + 0.01) > level) return t;
    return -1;
}

// The fundamental over a span: the shortest lag whose autocorrelation comes
// near the best one (a piano's overtones defeat zero crossings).
double frequency(const Wav &w, double from, double to) {
    const size_t a = static_cast<size_t>(from * w.rate), b = std::min(w.mono.size(), static_cast<size_t>(to * w.rate));
    const size_t minLag = static_cast<size_t>(w.rate / 1000), maxLag = static_cast<size_t>(w.rate / 100);
    if (b <= a + 2 * maxLag) return 0;
    std::vector<double> r(maxLag + 1, 0);
    double best = 0;
    for (size_t lag = minLag; lag <= maxLag; ++lag) {
        double sum = 0;
        for (size_t i = a; i + lag < b; ++i) sum += w.mono[i] * w.mono[i + lag];
        r[lag] = sum / static_cast<double>(b - a - lag);
        best = std::max(best, r[lag]);
    }
    for (size_t lag = minLag + 1; lag < maxLag; ++lag)
        if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) return w.rate / static_cast<double>(lag);
    return 0;
}

TEST(RecomposerSong, NotesSoundAtTheirMeasuresAndTheCommentReachesTheHost) {
    ScratchDir dir{ScratchDir::Stay};
    dir.write("song.rcp", song());
    it::HostSession s;
    ASSERT_EQ(s.run("kestrune -c " + kBundledConfig + " -iDt -Et -t utf8 -Ow -s 22050 -o " + dir.file("out.wav") +
                    " " + dir.file("song.rcp")),
              0)
        << s.allLogs();
    bool comment = false;
    for (const std::string &t : s.texts(KESTRUNE_MSG_LYRIC))
        if (t.find("\xE3\x81\x82\xE3\x81\x84 R") != std::string::npos) comment = true;
    EXPECT_TRUE(comment) << "the comment in UTF-8";
    const Wav w = readWav(dir.file("out.wav"));
    ASSERT_EQ(w.rate, 22050);
    ASSERT_GT(w.mono.size(), static_cast<size_t>(9.0 * w.rate)) << "five measures of 2 s";
    const double loud = rms(w, 0.1, 0.9);
    ASSERT_GT(loud, 0.005);
    const double pitches[] = {261.63, 329.63, 329.63, 261.63, 392.00};
    for (int m = 0; m < 5; ++m) {
        const double start = 2.0 * m;
        // The song starts at its first note: each measure's note begins on time.
        const double onset = onsetAfter(w, m == 0 ? 0 : start - 0.3, loud / 4);
        EXPECT_NEAR(onset, start, 0.05) << "measure " << m + 1;
        const double f = frequency(w, start + 0.15, start + 0.85);
        EXPECT_NEAR(f, pitches[m], pitches[m] * 0.03) << "measure " << m + 1;
    }
}

// Other codes through the kestrune command (a process of its own each: the
// text code is chosen once per loaded library).
TEST(RecomposerSong, TheCommandShowsTheCommentInTheChosenCode) {
    ScratchDir dir{ScratchDir::Stay};
    dir.write("song.rcp", song());
    const struct {
        const char *options;
        std::string comment;
    } cases[] = {
        {"-t euc", "\xA4\xA2\xA4\xA4 R"},
        {"-t sjis", "\x82\xA0\x82\xA2 R"},
        {"-t jis", "\x1B$B$\"$$\x1B(B R"},
        {"-t utf8", "\xE3\x81\x82\xE3\x81\x84 R"},
    };
    for (const auto &c : cases) {
        std::string out;
        const int rc = it::runProgram("cd '" + dir.str() + "' && HOME='" + dir.str() + "' '" + kCli + "' -c '" +
                                          kBundledConfig + "' -iDv " + c.options + " -Ow -o out.wav song.rcp",
                                      &out);
        EXPECT_EQ(rc, 0) << out;
        EXPECT_NE(out.find("Comment: " + c.comment), std::string::npos) << c.options << "\n" << out;
    }
}

}  // namespace
