// The file writers: headers byte by byte, sox as an independent reader,
// header updates, per-song files, standard output and pipes, write failures
// and size limits.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <thread>

#include "common/message.h"
#include "log_capture.h"
#include "output/file_formats.h"
#include "writer_support.h"

namespace {

// A mix buffer of `frames` frames: a tone on the left, another on the right,
// reaching full scale (and beyond, to clip) now and then.
std::vector<int32_t> mixBuffer(int32_t frames, int seed = 1) {
    // Samples are interleaved, left at 2 * i and right at 2 * i + 1, so the vector holds two
    // values for each frame, even when the buffer is later converted to mono.
    std::vector<int32_t> v(static_cast<size_t>(frames) * 2);
    for (int32_t i = 0; i < frames; i++) {
        // The seed shifts the phase by 17 frames per step, so two buffers of equal length but
        // different seeds hold different data.
        double t = i + seed * 17;
        // The peak is 1.1 * 2^28, about 295 million. That is above full scale, so conversion has
        // to clip, yet far below the int32_t maximum, so the cast does not overflow.
        v[2 * static_cast<size_t>(i)] = static_cast<int32_t>(std::sin(t * 0.031) * 1.1 * (1 << 28));
        v[2 * static_cast<size_t>(i) + 1] = static_cast<int32_t>(std::sin(t * 0.0071) * 0.5 * (1 << 28));
    }
    return v;
}

// The bytes of `frames` frames of the mix buffer in `enc`.
std::vector<unsigned char> bytesOf(int32_t frames, uint32_t enc, int seed = 1) {
    std::vector<int32_t> v = mixBuffer(frames, seed);
    // The conversion works in place: it overwrites the start of the mix buffer with the encoded
    // samples and returns their length in bytes. For 100 frames of 16-bit stereo that is 400, so
    // only the first 400 bytes of the 800-byte buffer are copied out.
    int32_t n = convertSamples(v.data(), frames, enc);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(v.data());
    return std::vector<unsigned char>(p, p + n);
}

// Feeds the data to the driver in pieces, the last of which may be shorter: 400 bytes in pieces of
// 64 make six full writes and one of 16. Returns 0 when each piece was taken whole and -1 at the
// first that was not, leaving the rest unsent. The piece size must be above zero, or the loop
// would not advance.
int32_t writeAllIn(OutputDriver &d, const std::vector<unsigned char> &data, size_t piece) {
    for (size_t at = 0; at < data.size(); at += piece) {
        size_t n = std::min(piece, data.size() - at);
        int32_t r = d.writeSamples(reinterpret_cast<const char *>(data.data() + at), static_cast<int32_t>(n));
        if (r != static_cast<int32_t>(n)) return -1;
    }
    return 0;
}

// The first vector is taken by value, so appending to it leaves the caller's copy alone.
std::vector<unsigned char> concat(std::vector<unsigned char> a, const std::vector<unsigned char> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The terminating zero is left out, which suits both the AU comment and the plain file contents
// compared below.
std::vector<unsigned char> text(const char *s) { return std::vector<unsigned char>(s, s + std::strlen(s)); }

}  // namespace

using FileWriterTest = WriterTest;

// The ten bytes are a sign bit, a 15-bit exponent biased by 16383 and a 64-bit mantissa with its
// leading one stored, all big-endian. 44100 is 0xAC44 with its top bit at 2^15, so the exponent is
// 16383 + 15 = 0x400E and the mantissa starts AC 44. In 2^32 + 1 the low one lands 32 places below
// the leading one, which sets the first byte of the lower half. A negative value only adds the top
// bit, making 0x40 into 0xC0.
TEST(FileFormats, Extended80) {
    struct Case {
        double x;
        unsigned char bytes[10];
    } cases[] = {
        {44100, {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}},
        {8000, {0x40, 0x0B, 0xFA, 0x00, 0, 0, 0, 0, 0, 0}},
        {22050, {0x40, 0x0D, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}},
        {33075, {0x40, 0x0E, 0x81, 0x33, 0, 0, 0, 0, 0, 0}},
        {1, {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {0.5, {0x3F, 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {-44100, {0xC0, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}},
        {0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // A value with bits in the lower half of the mantissa.
        {4294967297.0, {0x40, 0x1F, 0x80, 0, 0, 0, 0x80, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        unsigned char out[10];
        encodeExtended80(c.x, out);
        // Comparing vectors rather than raw memory makes a failure print both byte sequences.
        EXPECT_EQ(std::vector<unsigned char>(out, out + 10), std::vector<unsigned char>(c.bytes, c.bytes + 10)) << c.x;
    }
}

// Opening writes a complete 44-byte header at once, writing appends data, and closing goes back to
// fill in the sizes. The expected rate and sample format are those the driver table gives the WAV
// writer.
TEST_F(FileWriterTest, WavHeaderByteByByte) {
    OutputDriver &d = wavOutputDriver();
    setName(d, path("t.wav"));
    ASSERT_EQ(d.openDriver(), 0);
    EXPECT_GE(d.fd, 0);
    EXPECT_FALSE(d.flags & ODF_AUTO_NAME);
    // Before any update the sizes say "unknown".
    std::vector<unsigned char> early = readFile(path("t.wav"));
    // The file is read while the driver still holds it open, so the header must have reached the
    // file by the time openDriver returns.
    ASSERT_EQ(early.size(), 44u);
    EXPECT_EQ(le32(early, 4), 0xFFFFFFFFu);
    EXPECT_EQ(le32(early, 40), 0xFFFFFFFFu);

    const unsigned char data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(d.writeSamples(reinterpret_cast<const char *>(data), 8), 8);
    d.closeDriver();
    EXPECT_EQ(d.fd, -1);
    // The RIFF size counts what follows its own field: 36 remaining header bytes plus 8 of data
    // make 44. The byte rate is 32000 frames times 4 bytes, 128000 or 0x0001F400, stored low byte
    // first.
    const unsigned char expect[] = {
        'R', 'I', 'F', 'F', 44, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
        16, 0, 0, 0,                      // fmt chunk size
        1, 0, 2, 0,                       // PCM, stereo
        0x00, 0x7D, 0, 0,                 // 32000 Hz
        0x00, 0xF4, 0x01, 0,              // 128000 bytes per second
        4, 0, 16, 0,                      // block alignment, bits
        'd', 'a', 't', 'a', 8, 0, 0, 0,
        1, 2, 3, 4, 5, 6, 7, 8,
    };
    EXPECT_EQ(readFile(path("t.wav")), std::vector<unsigned char>(expect, expect + sizeof expect));
}

// The header grows with the file name, which is stored as the comment, so its length depends on
// the test directory. The three data bytes are three mono frames, and no pad byte follows them
// although their number is odd.
TEST_F(FileWriterTest, AuHeaderByteByByte) {
    OutputDriver &d = auOutputDriver();
    std::string name = path("t.au");
    setName(d, name);
    ASSERT_EQ(d.openDriver(), 0);
    const unsigned char data[3] = {0xFF, 0x80, 0x00};
    EXPECT_EQ(d.writeSamples(reinterpret_cast<const char *>(data), 3), 3);
    d.closeDriver();
    std::vector<unsigned char> got = readFile(name);
    // The fixed part is 24 bytes, so a name of 20 characters would put the first sample at offset
    // 44.
    const uint32_t headerSize = static_cast<uint32_t>(24 + name.size());
    std::vector<unsigned char> expect = {'.', 's', 'n', 'd',
                                         static_cast<unsigned char>(headerSize >> 24), static_cast<unsigned char>(headerSize >> 16),
                                         static_cast<unsigned char>(headerSize >> 8), static_cast<unsigned char>(headerSize),
                                         0, 0, 0, 3,          // data bytes
                                         0, 0, 0, 1,          // µ-law
                                         0, 0, 0x1F, 0x40,    // 8000 Hz
                                         0, 0, 0, 1};         // mono
    expect = concat(expect, text(name.c_str()));  // the comment, without a terminating zero
    expect = concat(expect, {0xFF, 0x80, 0x00});
    EXPECT_EQ(got, expect);
}

TEST_F(FileWriterTest, AiffHeaderByteByByte) {
    OutputDriver &d = aiffOutputDriver();
    setName(d, path("t.aiff"));
    ASSERT_EQ(d.openDriver(), 0);
    const unsigned char data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(d.writeSamples(reinterpret_cast<const char *>(data), 8), 8);
    d.closeDriver();
    // The FORM size is 46 header bytes after its own field plus 8 of data, 54. The SSND size adds
    // its two zero four-byte fields to the data, 8 + 8 = 16, and the frame count is 8 bytes
    // divided by 4. The samples appear exactly as passed in, so byte order has to be settled
    // before writeSamples.
    const unsigned char expect[] = {
        'F', 'O', 'R', 'M', 0, 0, 0, 54, 'A', 'I', 'F', 'F', 'C', 'O', 'M', 'M',
        0, 0, 0, 18,                                  // COMM size
        0, 2,                                         // channels
        0, 0, 0, 2,                                   // sample frames
        0, 16,                                        // bits
        0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0,     // 44100 Hz
        'S', 'S', 'N', 'D', 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0,
        1, 2, 3, 4, 5, 6, 7, 8,
    };
    EXPECT_EQ(readFile(path("t.aiff")), std::vector<unsigned char>(expect, expect + sizeof expect));
}

TEST_F(FileWriterTest, RawHasNoHeader) {
    OutputDriver &d = rawOutputDriver();
    setName(d, path("t.raw"));
    ASSERT_EQ(d.openDriver(), 0);
    // The data is 400 bytes and goes out in 64-byte pieces, so the comparison would also show
    // anything added or lost between writes.
    std::vector<unsigned char> data = bytesOf(100, d.encoding);
    ASSERT_EQ(writeAllIn(d, data, 64), 0);
    d.closeDriver();
    EXPECT_EQ(readFile(path("t.raw")), data);
}

// openDriver rewrites the driver's encoding field to what the format can hold. WAV takes 16-bit
// signed and unswapped but 8-bit unsigned; AU and AIFF take signed samples, swapped at 16 bits;
// AIFF turns U-law into signed 8-bit; raw output accepts its rows unchanged.
TEST_F(FileWriterTest, EncodingAdjustedAtOpen) {
    struct Case {
        OutputDriver *d;
        uint32_t before, after;
        const char *notice;  // null: none
    } cases[] = {
        {&wavOutputDriver(), ENC_16BIT | ENC_SIGNED | ENC_BYTESWAP, ENC_16BIT | ENC_SIGNED,
         "Notice: Audio encoding is changed `16bit (swap)' to `16bit'"},
        {&wavOutputDriver(), ENC_16BIT, ENC_16BIT | ENC_SIGNED, "Notice: Audio encoding is changed `unsigned 16bit' to `16bit'"},
        {&wavOutputDriver(), ENC_SIGNED | ENC_MONO, ENC_MONO,
         "Notice: Audio encoding is changed `8bit (mono)' to `unsigned 8bit (mono)'"},
        {&wavOutputDriver(), ENC_ULAW, ENC_ULAW, nullptr},
        {&wavOutputDriver(), ENC_ALAW | ENC_MONO, ENC_ALAW | ENC_MONO, nullptr},
        {&auOutputDriver(), ENC_16BIT | ENC_SIGNED, ENC_16BIT | ENC_SIGNED | ENC_BYTESWAP,
         "Notice: Audio encoding is changed `16bit' to `16bit (swap)'"},
        {&auOutputDriver(), ENC_MONO, ENC_MONO | ENC_SIGNED,
         "Notice: Audio encoding is changed `unsigned 8bit (mono)' to `8bit (mono)'"},
        {&auOutputDriver(), ENC_ALAW, ENC_ALAW, nullptr},
        {&aiffOutputDriver(), ENC_ULAW, ENC_SIGNED, "Notice: Audio encoding is changed `U-law' to `8bit'"},
        {&aiffOutputDriver(), ENC_16BIT | ENC_SIGNED, ENC_16BIT | ENC_SIGNED | ENC_BYTESWAP,
         "Notice: Audio encoding is changed `16bit' to `16bit (swap)'"},
        {&aiffOutputDriver(), 0, ENC_SIGNED, "Notice: Audio encoding is changed `unsigned 8bit' to `8bit'"},
        {&rawOutputDriver(), ENC_16BIT | ENC_BYTESWAP, ENC_16BIT | ENC_BYTESWAP, nullptr},
        {&rawOutputDriver(), ENC_ULAW | ENC_MONO, ENC_ULAW | ENC_MONO, nullptr},
    };
    for (const auto &c : cases) {
        LogCapture log;
        // The encoding must be set before each open, because the rows share driver objects and the
        // previous open may have changed it.
        c.d->encoding = c.before;
        // With no name the driver waits for a song before it creates a file, so opening performs
        // the adjustment without leaving anything on disk.
        c.d->name = nullptr;
        ASSERT_EQ(c.d->openDriver(), 0);
        EXPECT_EQ(c.d->encoding, c.after) << c.d->description << " " << encodingName(c.before);
        if (c.notice) {
            EXPECT_EQ(log.count(c.notice), 1) << log.all();
        } else {
            EXPECT_EQ(log.countContaining("Notice:"), 0) << log.all();
        }
        c.d->closeDriver();
    }
}

// sox reads each format back: the header fields and every sample.
TEST_F(FileWriterTest, SoxReadsEveryFormat) {
    if (!haveSox()) GTEST_SKIP() << "sox is not installed";
    struct Case {
        OutputDriver *d;
        uint32_t enc;
        int32_t rate;
        const char *leaf, *type, *encoding;
        int bits;
    } cases[] = {
        {&wavOutputDriver(), ENC_16BIT | ENC_SIGNED, 32000, "s16.wav", "wav", "Signed Integer PCM", 16},
        {&wavOutputDriver(), ENC_16BIT | ENC_SIGNED | ENC_MONO, 22050, "m16.wav", "wav", "Signed Integer PCM", 16},
        {&wavOutputDriver(), 0, 11025, "u8.wav", "wav", "Unsigned Integer PCM", 8},
        {&wavOutputDriver(), ENC_ULAW | ENC_MONO, 8000, "ul.wav", "wav", "u-law", 8},
        {&wavOutputDriver(), ENC_ALAW, 8000, "al.wav", "wav", "A-law", 8},
        {&auOutputDriver(), ENC_ULAW | ENC_MONO, 8000, "ul.au", "au", "u-law", 8},
        {&auOutputDriver(), ENC_ALAW, 16000, "al.au", "au", "A-law", 8},
        {&auOutputDriver(), ENC_16BIT | ENC_SIGNED | ENC_BYTESWAP, 44100, "s16.au", "au", "Signed Integer PCM", 16},
        {&auOutputDriver(), ENC_SIGNED | ENC_MONO, 8000, "s8.au", "au", "Signed Integer PCM", 8},
        {&aiffOutputDriver(), ENC_16BIT | ENC_SIGNED | ENC_BYTESWAP, 44100, "s16.aiff", "aiff", "Signed Integer PCM", 16},
        {&aiffOutputDriver(), ENC_SIGNED | ENC_MONO, 22050, "s8.aiff", "aiff", "Signed Integer PCM", 8},
    };
    // An odd frame count makes the 8-bit mono data odd in length, so the WAV and AIFF mono rows
    // also show that sox does not take the pad byte for a sample.
    const int32_t frames = 5001;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.leaf);
        c.d->encoding = c.enc;
        c.d->rate = c.rate;
        std::string name = path(c.leaf);
        setName(*c.d, name);
        ASSERT_EQ(c.d->openDriver(), 0);
        // Each row uses an encoding its format already accepts. If opening changed it, the channel
        // count and raw type worked out below would describe other data than the file holds.
        ASSERT_EQ(c.d->encoding, c.enc);
        std::vector<unsigned char> data = bytesOf(frames, c.d->encoding);
        ASSERT_EQ(writeAllIn(*c.d, data, 4096), 0);
        c.d->closeDriver();
        const int channels = (c.enc & ENC_MONO) ? 1 : 2;
        EXPECT_EQ(runCommand("soxi -t " + shq(name)), c.type);
        EXPECT_EQ(runCommand("soxi -r " + shq(name)), std::to_string(c.rate));
        EXPECT_EQ(runCommand("soxi -c " + shq(name)), std::to_string(channels));
        EXPECT_EQ(runCommand("soxi -s " + shq(name)), std::to_string(frames));
        EXPECT_EQ(runCommand("soxi -b " + shq(name)), std::to_string(c.bits));
        EXPECT_EQ(runCommand("soxi -e " + shq(name)), c.encoding);
        // Decoded by sox to 16-bit, the samples are ours decoded the same way.
        std::string decoded = path(std::string(c.leaf) + ".s16");
        // The -D option turns dither off. With dither the two decodings would contain different
        // noise and could not be compared byte for byte.
        ASSERT_EQ(std::system(("sox -D -V1 " + shq(name) + " -t raw -e signed -b 16 -L " + shq(decoded)).c_str()), 0);
        std::string reference = path(std::string(c.leaf) + ".ref");
        std::string ours = path(std::string(c.leaf) + ".ours");
        writeFile(ours, data);
        // The companded formats are tested first, and the last branch is unsigned 8-bit, where
        // none of the other flags is set. Swapped 16-bit data is given to sox as big-endian, -B.
        std::string rawType = (c.enc & ENC_ULAW) ? "-e u-law -b 8"
                              : (c.enc & ENC_ALAW) ? "-e a-law -b 8"
                              : (c.enc & ENC_16BIT) ? ((c.enc & ENC_BYTESWAP) ? "-e signed -b 16 -B" : "-e signed -b 16 -L")
                              : (c.enc & ENC_SIGNED) ? "-e signed -b 8"
                                                     : "-e unsigned -b 8";
        // This second decoding starts from the bare samples, so rate, channels and type have to be
        // spelled out. It does not depend on the writer's header, and a difference therefore
        // points at the header or at where the data lies in the file.
        ASSERT_EQ(std::system(("sox -D -V1 -t raw -r " + std::to_string(c.rate) + " -c " + std::to_string(channels) + " " +
                               rawType + " " + shq(ours) + " -t raw -e signed -b 16 -L " + shq(reference))
                                  .c_str()),
                  0);
        std::vector<unsigned char> fromFile = readFile(decoded);
        // Stereo gives 5001 * 2 * 2 = 20004 bytes. Without this check two empty outputs would
        // count as equal.
        EXPECT_EQ(fromFile.size(), static_cast<size_t>(frames) * channels * 2);
        // A plain comparison inside EXPECT_TRUE keeps a failure from printing thousands of bytes.
        EXPECT_TRUE(fromFile == readFile(reference));
    }
}

// Eight writes of 16384 bytes make exactly 131072, so the first update comes with the eighth of
// thirteen writes. The next multiple, 262144, lies beyond the 200000 bytes written, which leaves
// the update at close as the second and last.
TEST_F(FileWriterTest, HeaderUpdatedEvery128KiBAndOnClose) {
    struct Case {
        OutputDriver *d;
        const char *leaf;
        const char *updateFormat;  // with the name and, but for AIFF, the size
    } cases[] = {
        {&wavOutputDriver(), "u.wav", "%s: Update RIFF WAVE header (size=%d)"},
        {&auOutputDriver(), "u.au", "%s: Update au header (size=%d)"},
        {&aiffOutputDriver(), "u.aiff", "%s: Update AIFF header"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.leaf);
        LogCapture log;
        std::string name = path(c.leaf);
        setName(*c.d, name);
        c.d->encoding = ENC_16BIT | ENC_SIGNED;
        ASSERT_EQ(c.d->openDriver(), 0);
        const size_t headerSize = formatHeaderSize(c.d == &auOutputDriver() ? FileFormat::Au
                                                   : c.d == &wavOutputDriver() ? FileFormat::Wav
                                                                             : FileFormat::Aiff,
                                                   name.size());
        // The data is built after the open because AU and AIFF have added ENC_BYTESWAP to the
        // encoding by then.
        std::vector<unsigned char> data = bytesOf(50000, c.d->encoding);  // 200000 bytes
        ASSERT_EQ(data.size(), 200000u);
        char expect1[600], expect2[600];
        // The AIFF format string has no %d, and snprintf ignores surplus arguments, so for AIFF
        // both expected messages are the same text.
        std::snprintf(expect1, sizeof expect1, c.updateFormat, name.c_str(), 131072);
        std::snprintf(expect2, sizeof expect2, c.updateFormat, name.c_str(), 200000);
        size_t at = 0;
        for (; at < data.size(); at += 16384) {
            size_t n = std::min<size_t>(16384, data.size() - at);
            ASSERT_EQ(c.d->writeSamples(reinterpret_cast<const char *>(data.data() + at), static_cast<int32_t>(n)),
                      static_cast<int32_t>(n));
            // Reading the file after each write, with the driver still open, shows when the sizes
            // on disk change. After the update they stay at 131072 while the file goes on growing,
            // until the driver is closed.
            std::vector<unsigned char> now = readFile(name);
            if (at + n < 131072) {
                EXPECT_EQ(log.countContaining("Update"), 0);
            } else {
                // Updated once, when the data reached 128 KiB.
                EXPECT_EQ(log.countContaining("Update"), 1) << log.all();
                // The container sizes add the header bytes after the size field, 36 for WAV and 46
                // for AIFF. AIFF also stores a frame count, 131072 / 4 = 32768, at offset 22 and a
                // chunk size with 8 extra bytes at offset 42. AU stores the plain data length.
                if (c.d == &wavOutputDriver()) {
                    EXPECT_EQ(le32(now, 4), 36u + 131072u);
                    EXPECT_EQ(le32(now, 40), 131072u);
                } else if (c.d == &auOutputDriver()) {
                    EXPECT_EQ(be32(now, 8), 131072u);
                } else {
                    EXPECT_EQ(be32(now, 4), 46u + 131072u);
                    EXPECT_EQ(be32(now, 22), 131072u / 4);
                    EXPECT_EQ(be32(now, 42), 8u + 131072u);
                }
            }
        }
        EXPECT_EQ(log.count(expect1), 1) << log.all();
        c.d->closeDriver();
        EXPECT_EQ(log.countContaining("Update"), 2) << log.all();
        // AIFF is left out because its message carries no size: the same text has been logged
        // twice by now, so a count of one would fail.
        if (c.d != &aiffOutputDriver()) {
            EXPECT_EQ(log.count(expect2), 1) << log.all();
        }
        const auto m = log.find(expect1);
        // The result is dereferenced next, so a missing message has to end the test here.
        ASSERT_TRUE(m);
        EXPECT_EQ(m->kind, MSG_INFO);
        EXPECT_EQ(m->level, LV_DEBUG);
        std::vector<unsigned char> fin = readFile(name);
        ASSERT_EQ(fin.size(), headerSize + 200000);
        if (c.d == &wavOutputDriver()) {
            EXPECT_EQ(le32(fin, 4), 200036u);
            EXPECT_EQ(le32(fin, 40), 200000u);
        } else if (c.d == &auOutputDriver()) {
            EXPECT_EQ(be32(fin, 8), 200000u);
        } else {
            EXPECT_EQ(be32(fin, 4), 200046u);
            EXPECT_EQ(be32(fin, 22), 50000u);
            EXPECT_EQ(be32(fin, 42), 200008u);
        }
        // The header is rewritten in the middle of the stream, so the writer must return to the
        // end of the file before the next write, or later samples would overwrite earlier ones.
        EXPECT_TRUE(std::equal(data.begin(), data.end(), fin.begin() + static_cast<long>(headerSize)));
    }
}

TEST_F(FileWriterTest, OddDataGetsAPadByte) {
    // 8-bit mono data of odd length: RIFF and AIFF chunks are padded to even
    // length, and the container size counts the pad byte.
    wavOutputDriver().encoding = ENC_MONO;
    setName(wavOutputDriver(), path("odd.wav"));
    ASSERT_EQ(wavOutputDriver().openDriver(), 0);
    const unsigned char three[3] = {0x80, 0x90, 0x70};
    ASSERT_EQ(wavOutputDriver().writeSamples(reinterpret_cast<const char *>(three), 3), 3);
    wavOutputDriver().closeDriver();
    std::vector<unsigned char> w = readFile(path("odd.wav"));
    // The header takes 44 bytes, the data 3 and the pad 1. The RIFF size includes the pad, 36 + 3
    // + 1 = 40, but the data chunk keeps its true length of 3, from which a reader knows where the
    // samples stop.
    ASSERT_EQ(w.size(), 48u);
    EXPECT_EQ(le32(w, 4), 40u);
    EXPECT_EQ(le32(w, 40), 3u);
    EXPECT_EQ(w[47], 0);

    aiffOutputDriver().encoding = ENC_SIGNED | ENC_MONO;
    setName(aiffOutputDriver(), path("odd.aiff"));
    ASSERT_EQ(aiffOutputDriver().openDriver(), 0);
    ASSERT_EQ(aiffOutputDriver().writeSamples(reinterpret_cast<const char *>(three), 3), 3);
    aiffOutputDriver().closeDriver();
    std::vector<unsigned char> a = readFile(path("odd.aiff"));
    // The same rule for AIFF gives 54 + 3 + 1 = 58 bytes. The FORM size is 46 + 3 + 1 = 50, and
    // the SSND size is 8 + 3 = 11 without the pad.
    ASSERT_EQ(a.size(), 58u);
    EXPECT_EQ(be32(a, 4), 50u);
    EXPECT_EQ(be32(a, 22), 3u);
    EXPECT_EQ(be32(a, 42), 11u);
    if (haveSox()) {
        EXPECT_EQ(runCommand("soxi -s " + shq(path("odd.wav"))), "3");
        EXPECT_EQ(runCommand("soxi -s " + shq(path("odd.aiff"))), "3");
    }
}

// With no name set, opening only switches the writer to per-song mode. PM_REQ_PLAY_START then
// derives a name from the song and creates the file, and PM_REQ_PLAY_END, another start or
// closeDriver finishes it.
TEST_F(FileWriterTest, PerSongFiles) {
    LogCapture log;
    OutputDriver &d = wavOutputDriver();
    d.name = nullptr;
    ASSERT_EQ(d.openDriver(), 0);
    EXPECT_TRUE(d.flags & ODF_AUTO_NAME);
    EXPECT_EQ(d.fd, -1);
    // No song has started: there is no file to write to.
    EXPECT_EQ(d.writeSamples("abcd", 4), -1);
    // With no file there is no name to report, so the message uses the driver's description.
    EXPECT_EQ(log.count(std::string("RIFF WAVE file: write: ") + std::strerror(EBADF)), 1) << log.all();
    fs::create_directories(dir / "sub");

    // A song inside a directory: the file goes next to it.
    std::string song = path("sub/tune.mid");
    // The song's path can come in through the request argument. When that is null, as in the
    // archive case further down, the name comes from the song hook.
    ASSERT_EQ(d.control(PM_REQ_PLAY_START, const_cast<char *>(song.c_str())), 0);
    EXPECT_EQ(log.count("Output " + path("sub/tune.wav")), 1) << log.all();
    EXPECT_GE(d.fd, 0);
    std::vector<unsigned char> one = bytesOf(1000, d.encoding);
    ASSERT_EQ(writeAllIn(d, one, 4096), 0);
    ASSERT_EQ(d.control(PM_REQ_PLAY_END, nullptr), 0);
    EXPECT_EQ(d.fd, -1);
    // The end request must have completed the header: 1000 stereo 16-bit frames are 4000 bytes,
    // and the size field already says so although the driver is still open.
    std::vector<unsigned char> f1 = readFile(path("sub/tune.wav"));
    ASSERT_EQ(f1.size(), 44u + 4000u);
    EXPECT_EQ(le32(f1, 40), 4000u);

    // An archive member named through the song-name hook: separators in the
    // member name become '_', and the file goes next to the archive.
    static std::string member;
    // The string is static because a lambda without captures cannot use an ordinary local
    // variable, and the pointer it returns must outlive the call. The upper-case .MID also makes
    // the new extension .WAV.
    member = path("sub/pack.zip#inner/dir/Other.MID");
    outputSongHook() = [] { return PlayingSong{member.c_str(), nullptr}; };
    ASSERT_EQ(d.control(PM_REQ_PLAY_START, nullptr), 0);
    EXPECT_EQ(log.count("Output " + path("sub/pack.zip_inner_dir_Other.WAV")), 1) << log.all();
    std::vector<unsigned char> two = bytesOf(10, d.encoding, 2);
    ASSERT_EQ(writeAllIn(d, two, 4096), 0);
    // A new song without an end request closes the previous file first.
    ASSERT_EQ(d.control(PM_REQ_PLAY_START, const_cast<char *>(song.c_str())), 0);
    ASSERT_EQ(writeAllIn(d, two, 4096), 0);
    d.closeDriver();
    std::vector<unsigned char> f2 = readFile(path("sub/pack.zip_inner_dir_Other.WAV"));
    // The second start left a complete file behind: 44 header bytes plus 10 frames of 4 bytes make
    // 84. The same size for tune.wav shows that its former 4044 bytes were cut off, not just
    // overwritten at the front.
    ASSERT_EQ(f2.size(), 84u);
    EXPECT_EQ(le32(f2, 40), 40u);
    EXPECT_EQ(readFile(path("sub/tune.wav")).size(), 84u);  // rewritten by the third song

    // Requests a writer does not handle, and per-song requests with a named file.
    EXPECT_EQ(d.control(PM_REQ_DISCARD, nullptr), 0);
    for (int32_t r : {PM_REQ_FLUSH, PM_REQ_GETQSIZ, PM_REQ_BUCKETSIZE, PM_REQ_RATE, PM_REQ_GETSAMPLES, PM_REQ_GETFILLABLE,
                      PM_REQ_GETFILLED, PM_REQ_OUTPUT_FINISH}) {
        // The address of a fresh integer is passed because some of these requests may expect a
        // place for an answer.
        int32_t v = 0;
        EXPECT_EQ(d.control(r, &v), -1) << r;
    }
    // Opening again with a name must clear the automatic-name flag left by the earlier open. After
    // that, song requests are refused with -1 and the output stays in the one named file.
    setName(d, path("named.wav"));
    ASSERT_EQ(d.openDriver(), 0);
    EXPECT_FALSE(d.flags & ODF_AUTO_NAME);
    EXPECT_EQ(d.control(PM_REQ_PLAY_START, const_cast<char *>(song.c_str())), -1);
    EXPECT_EQ(d.control(PM_REQ_PLAY_END, nullptr), -1);
}

// The song's extension is replaced and other dots become underscores, so a.b.mid gives a_b.au. In
// x.mid.gz both extensions go. The raw writer picks its extension from the encoding, ub for
// unsigned 8-bit mono, and an upper-case song extension gives an upper-case result.
TEST_F(FileWriterTest, PerSongNamesForEachWriter) {
    struct Case {
        OutputDriver *d;
        uint32_t enc;
        const char *song, *file;
    } cases[] = {
        {&auOutputDriver(), ENC_ULAW | ENC_MONO, "a.b.mid", "a_b.au"},
        {&aiffOutputDriver(), ENC_16BIT | ENC_SIGNED | ENC_BYTESWAP, "x.mid.gz", "x.aiff"},
        {&rawOutputDriver(), ENC_MONO, "x.mid", "x.ub"},
        {&wavOutputDriver(), ENC_16BIT | ENC_SIGNED, "SONG.MID", "SONG.WAV"},
    };
    for (const auto &c : cases) {
        c.d->encoding = c.enc;
        c.d->name = nullptr;
        ASSERT_EQ(c.d->openDriver(), 0);
        std::string song = path(c.song);
        ASSERT_EQ(c.d->control(PM_REQ_PLAY_START, const_cast<char *>(song.c_str())), 0) << c.song;
        ASSERT_EQ(c.d->control(PM_REQ_PLAY_END, nullptr), 0);
        EXPECT_TRUE(fs::is_regular_file(dir / c.file)) << c.file;
        c.d->closeDriver();
    }
    // The AU comment of a per-song file is the song's name.
    std::vector<unsigned char> au = readFile(dir / "a_b.au");
    std::string song = path("a.b.mid");
    // No samples were written, so the file is only the 24 fixed bytes and the song's path.
    ASSERT_EQ(au.size(), 24 + song.size());
    EXPECT_EQ(be32(au, 4), 24 + song.size());
    EXPECT_EQ(std::string(au.begin() + 24, au.end()), song);
}

// Names derived from songs may hit something that already exists. The writer must accept only a
// regular file there and refuse a directory, a symbolic link or a named pipe, even when the link
// leads to a regular file.
TEST_F(FileWriterTest, PerSongTargetThatIsNotARegularFileIsRefused) {
    LogCapture log;
    OutputDriver &d = wavOutputDriver();
    d.name = nullptr;
    ASSERT_EQ(d.openDriver(), 0);
    fs::create_directories(dir / "adir.wav");
    fs::create_directories(dir / "elsewhere");
    writeFile(dir / "elsewhere" / "victim", text("keep me"));
    fs::create_symlink(dir / "elsewhere" / "victim", dir / "link.wav");
    // A normal open of a named pipe for writing waits until a reader appears. None does here, so
    // the refusal must not depend on such an open, or the test would hang.
    ASSERT_EQ(mkfifo(path("fifo.wav").c_str(), 0644), 0);
    for (const char *song : {"adir.mid", "link.mid", "fifo.mid"}) {
        // Clearing the log makes the counts below apply to this song alone.
        log.clear();
        std::string s = path(song);
        EXPECT_EQ(d.control(PM_REQ_PLAY_START, const_cast<char *>(s.c_str())), -1) << song;
        // Each song name ends in .mid, so cutting four characters and adding .wav gives the path
        // the writer should have derived.
        std::string target = s.substr(0, s.size() - 4) + ".wav";
        EXPECT_EQ(log.count(target + ": Not a regular file"), 1) << log.all();
        EXPECT_EQ(d.fd, -1);
        EXPECT_EQ(d.writeSamples("abcd", 4), -1);
        EXPECT_EQ(log.countContaining("write:"), 0) << "the refusal was the report";
    }
    // Following the link and truncating its target would have destroyed this text.
    EXPECT_EQ(readFile(dir / "elsewhere" / "victim"), text("keep me"));
    EXPECT_TRUE(fs::is_directory(dir / "adir.wav"));
    // A regular file is simply replaced.
    writeFile(dir / "plain.wav", text("old contents that are longer than a header of forty-four bytes"));
    std::string s = path("plain.mid");
    ASSERT_EQ(d.control(PM_REQ_PLAY_START, const_cast<char *>(s.c_str())), 0);
    ASSERT_EQ(d.control(PM_REQ_PLAY_END, nullptr), 0);
    std::vector<unsigned char> f = readFile(dir / "plain.wav");
    // The old text is longer than 44 bytes, so an exact size of 44 proves that the file was
    // truncated. A song without samples still gets a full header, with a data size of 0.
    ASSERT_EQ(f.size(), 44u);
    EXPECT_EQ(le32(f, 40), 0u);
}

TEST_F(FileWriterTest, OpenFailureIsReported) {
    LogCapture log;
    std::string name = path("no/such/dir/x.wav");
    setName(wavOutputDriver(), name);
    EXPECT_EQ(wavOutputDriver().openDriver(), -1);
    EXPECT_EQ(log.count(name + ": " + std::strerror(ENOENT)), 1) << log.all();
    // After a failed open the descriptor must read -1, the same as for a closed driver.
    EXPECT_EQ(wavOutputDriver().fd, -1);
}

namespace {

// Runs `body` with standard output going into a pipe and returns what it wrote.
template <class Body>
std::vector<unsigned char> captureStdout(Body body) {
    std::vector<unsigned char> got;
    int p[2];
    // If no pipe can be made the body does not run and the result is empty, which the callers'
    // size checks then report.
    if (pipe(p) != 0) return got;
    // The reader has to run alongside the body, since a pipe holds only a limited amount and a
    // body that writes 200 KB would otherwise block.
    std::thread reader([&] {
        unsigned char buf[65536];
        ssize_t n;
        while ((n = read(p[0], buf, sizeof buf)) > 0) got.insert(got.end(), buf, buf + n);
    });
    // Text still buffered in stdout is flushed first, or it could later end up in the pipe among
    // the captured bytes.
    std::fflush(stdout);
    int saved = dup(1);
    dup2(p[1], 1);
    // Descriptor 1 now refers to the write end, so this extra copy must go: the reader sees the
    // end of the stream only when no write end remains open.
    close(p[1]);
    body();
    // Restoring standard output closes the last write end held here and lets the reader finish, so
    // it has to come before the join. The body must not leave a copy of the descriptor open
    // either.
    dup2(saved, 1);
    close(saved);
    reader.join();
    close(p[0]);
    return got;
}

}  // namespace

TEST_F(FileWriterTest, StandardOutputIsACompleteStream) {
    LogCapture log;
    OutputDriver &d = wavOutputDriver();
    setName(d, "-");
    // These 200000 bytes go past the 128 KiB mark, where a seekable file would have its header
    // updated.
    std::vector<unsigned char> data = bytesOf(50000, ENC_16BIT | ENC_SIGNED);
    // Results are stored and checked after the capture. A failed assertion inside the body would
    // print into the pipe and leave only the lambda, not the test.
    int32_t openResult = 0, writeResult = 0;
    std::vector<unsigned char> got = captureStdout([&] {
        openResult = d.openDriver();
        if (openResult == 0) writeResult = writeAllIn(d, data, 16384);
        d.closeDriver();
    });
    ASSERT_EQ(openResult, 0);
    ASSERT_EQ(writeResult, 0);
    // Never rewritten: the sizes keep the "until the end of the stream" value.
    ASSERT_EQ(got.size(), 44u + data.size());
    EXPECT_EQ(le32(got, 4), 0xFFFFFFFFu);
    EXPECT_EQ(le32(got, 40), 0xFFFFFFFFu);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin() + 44));
    EXPECT_EQ(log.countContaining("Update"), 0) << log.all();
    // Standard output cannot be rewritten by design, so it gives no warning, unlike the named pipe
    // tested further down.
    EXPECT_EQ(log.countContaining("Can't make valid header"), 0) << log.all();

    if (haveSox()) {
        // sox reads the stream from a pipe and finds every sample.
        writeFile(dir / "stream.wav", got);
        std::string out = path("stream.s16");
        // Going through cat gives sox a pipe instead of a file, so it cannot seek or look up the
        // length and has to accept the unknown size in the header.
        ASSERT_EQ(std::system(("cat " + shq(dir / "stream.wav") + " | sox -D -V1 -t wav - -t raw -e signed -b 16 -L " +
                               shq(out))
                                  .c_str()),
                  0);
        EXPECT_TRUE(readFile(out) == data);
    }

    // AIFF has no "unknown size" of its own; sox reads the streamed form from a pipe all the same.
    std::vector<unsigned char> aiffData = bytesOf(3000, ENC_16BIT | ENC_SIGNED | ENC_BYTESWAP);
    std::vector<unsigned char> aiff = captureStdout([&] {
        setName(aiffOutputDriver(), "-");
        if (aiffOutputDriver().openDriver() == 0) writeAllIn(aiffOutputDriver(), aiffData, 4096);
        aiffOutputDriver().closeDriver();
    });
    ASSERT_EQ(aiff.size(), 54u + aiffData.size());
    EXPECT_EQ(be32(aiff, 4), 0xFFFFFFFFu);
    if (haveSox()) {
        writeFile(dir / "stream.aiff", aiff);
        std::string out = path("stream_aiff.s16");
        // The output is asked for in big-endian order, -B, because the test data was made with
        // ENC_BYTESWAP and can then be compared directly.
        ASSERT_EQ(std::system(("cat " + shq(dir / "stream.aiff") + " | sox -D -V1 -t aiff - -t raw -e signed -b 16 -B " +
                               shq(out))
                                  .c_str()),
                  0);
        EXPECT_TRUE(readFile(out) == aiffData);
    }

    // The AU comment on standard output.
    std::vector<unsigned char> au = captureStdout([&] {
        setName(auOutputDriver(), "-");
        if (auOutputDriver().openDriver() == 0) auOutputDriver().closeDriver();
    });
    // Opening and closing without samples leaves the header alone: 24 bytes plus the 8 characters
    // of "(stdout)".
    ASSERT_EQ(au.size(), 32u);
    EXPECT_EQ(be32(au, 4), 32u);
    EXPECT_EQ(be32(au, 8), 0xFFFFFFFFu);
    EXPECT_EQ(std::string(au.begin() + 24, au.end()), "(stdout)");
}

TEST_F(FileWriterTest, PipeWithoutAReaderFailsTheWrite) {
    // The process must survive: the write fails with the broken pipe.
    LogCapture log;
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    // With the only read end closed, any write to the pipe fails with EPIPE and normally raises
    // SIGPIPE, which would end the whole test program.
    close(p[0]);
    std::fflush(stdout);
    int saved = dup(1);
    dup2(p[1], 1);
    close(p[1]);
    setName(wavOutputDriver(), "-");
    int32_t opened = wavOutputDriver().openDriver();
    int32_t wrote = opened == 0 ? wavOutputDriver().writeSamples("abcd", 4) : 0;
    wavOutputDriver().closeDriver();
    // Standard output is restored before the first EXPECT, so that failure messages have somewhere
    // to go.
    dup2(saved, 1);
    close(saved);
    // Opening already writes the header, so the broken pipe shows up there. The sample write is
    // then not attempted, and its result stays 0.
    EXPECT_EQ(opened, -1);
    EXPECT_EQ(wrote, 0);
    EXPECT_EQ(log.count(std::string("-: write: ") + std::strerror(EPIPE)), 1) << log.all();
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    // Holding SIGPIPE back is not enough: a signal left pending would be delivered as soon as it
    // was unblocked, so it must also have been consumed.
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

TEST_F(FileWriterTest, NamedPipeWarnsOnceAndStaysValid) {
    LogCapture log;
    std::string name = path("pipe.wav");
    ASSERT_EQ(mkfifo(name.c_str(), 0644), 0);
    std::vector<unsigned char> got;
    // Opening a named pipe for one direction waits for the other side, so the reader needs its own
    // thread before the driver is opened.
    std::thread reader([&] {
        int fd = open(name.c_str(), O_RDONLY);
        if (fd < 0) return;
        unsigned char buf[65536];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) got.insert(got.end(), buf, buf + n);
        close(fd);
    });
    setName(wavOutputDriver(), name);
    std::vector<unsigned char> data = bytesOf(50000, ENC_16BIT | ENC_SIGNED);
    int32_t opened = wavOutputDriver().openDriver();
    int32_t wrote = opened == 0 ? writeAllIn(wavOutputDriver(), data, 16384) : -1;
    wavOutputDriver().closeDriver();
    // The join comes before any ASSERT, because leaving the test with a joinable std::thread would
    // terminate the program.
    reader.join();
    ASSERT_EQ(opened, 0);
    ASSERT_EQ(wrote, 0);
    // The header cannot be rewritten because a pipe does not seek, hence ESPIPE. The 200000 bytes
    // give two occasions, at 128 KiB and at close, but the warning is expected once and the writes
    // still succeed.
    std::string warning = "Warning: " + name + ": " + std::strerror(ESPIPE) + ": Can't make valid header";
    EXPECT_EQ(log.count(warning), 1) << log.all();
    const auto m = log.find(warning);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, MSG_WARNING);
    EXPECT_EQ(m->level, LV_VERBOSE);
    ASSERT_EQ(got.size(), 44u + data.size());
    EXPECT_EQ(le32(got, 4), 0xFFFFFFFFu);
    EXPECT_EQ(le32(got, 40), 0xFFFFFFFFu);
}

TEST_F(FileWriterTest, FullDeviceFailsTheOpen) {
    // Writes to /dev/full fail with ENOSPC, which gives a full disk without filling one.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full is not available";
    LogCapture log;
    setName(wavOutputDriver(), "/dev/full");
    EXPECT_EQ(wavOutputDriver().openDriver(), -1);
    EXPECT_EQ(log.count(std::string("/dev/full: write: ") + std::strerror(ENOSPC)), 1) << log.all();
    // The header write failed after the device itself had been opened, so the writer must close it
    // again and reset the descriptor.
    EXPECT_EQ(wavOutputDriver().fd, -1);
    // Raw files have no header: the first data write fails instead.
    log.clear();
    setName(rawOutputDriver(), "/dev/full");
    ASSERT_EQ(rawOutputDriver().openDriver(), 0);
    EXPECT_EQ(rawOutputDriver().writeSamples("abcd", 4), -1);
    EXPECT_EQ(log.count(std::string("/dev/full: write: ") + std::strerror(ENOSPC)), 1) << log.all();
    // Once a write has failed, later ones fail too but add no further message.
    EXPECT_EQ(rawOutputDriver().writeSamples("abcd", 4), -1);
    EXPECT_EQ(log.countContaining("write:"), 1) << "reported once";
}

// A write that fails part-way (the file-size limit of the process stands in
// for a full disk) is reported, fails, and leaves a header that claims only
// the whole frames that reached the file.
TEST_F(FileWriterTest, FailedWriteLeavesAConsistentHeader) {
    LogCapture log;
    std::string name = path("full.wav");
    setName(wavOutputDriver(), name);
    ASSERT_EQ(wavOutputDriver().openDriver(), 0);
    std::vector<unsigned char> data = bytesOf(20000, ENC_16BIT | ENC_SIGNED);

    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    // The limit covers the whole file, so the 44 header bytes are added. Of the 30001 data bytes
    // that fit, 7500 * 4 = 30000 are whole frames.
    small.rlim_cur = 44 + 30001;  // room for 7500 frames and one stray byte
    // Going over the limit raises SIGXFSZ, which would end the process. When it is ignored, the
    // write fails with EFBIG instead.
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int32_t r1 = wavOutputDriver().writeSamples(reinterpret_cast<const char *>(data.data()), 16384);
    // The first piece ends at 16384 and fits. This one would end at 32768, beyond the 30001 bytes
    // allowed, so it is cut short and must return -1. The third fails as well, without a second
    // report.
    int32_t r2 = wavOutputDriver().writeSamples(reinterpret_cast<const char *>(data.data() + 16384), 16384);
    int32_t r3 = wavOutputDriver().writeSamples(reinterpret_cast<const char *>(data.data() + 32768), 16384);
    wavOutputDriver().closeDriver();
    // The limit applies to the whole process, so it is lifted before the checks run and other
    // files are written.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(r1, 16384);
    EXPECT_EQ(r2, -1);
    EXPECT_EQ(r3, -1);
    EXPECT_EQ(log.count(name + ": write: " + std::strerror(EFBIG)), 1) << log.all();
    std::vector<unsigned char> f = readFile(name);
    // The stray byte must be removed at close, which leaves 44 + 30000. The sizes then agree with
    // the file: 36 + 30000 in the RIFF field and 30000 for the data.
    ASSERT_EQ(f.size(), 44u + 30000u);
    EXPECT_EQ(le32(f, 4), 30036u);
    EXPECT_EQ(le32(f, 40), 30000u);
    EXPECT_TRUE(std::equal(f.begin() + 44, f.end(), data.begin()));
    if (haveSox()) {
        EXPECT_EQ(runCommand("soxi -s " + shq(name)), "7500");
    }
}

TEST_F(FileWriterTest, WritingStopsAtTheSizeLimit) {
    struct Case {
        OutputDriver *d;
        const char *leaf;
        size_t header;
    } cases[] = {
        {&wavOutputDriver(), "big.wav", 44},
        {&aiffOutputDriver(), "big.aiff", 54},
        {&auOutputDriver(), "big.au", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.leaf);
        LogCapture log;
        fileWriterSetDataLimitForTest(100002);  // not a whole number of frames
        std::string name = path(c.leaf);
        setName(*c.d, name);
        c.d->encoding = ENC_16BIT | ENC_SIGNED;
        ASSERT_EQ(c.d->openDriver(), 0);
        std::vector<unsigned char> data = bytesOf(32768, c.d->encoding);
        // Six pieces make 98304 bytes, and the seventh would pass the limit of 100002. The part of
        // it that still fits in whole frames is written, up to 100000 bytes or 25000 frames, and
        // then the write fails.
        EXPECT_EQ(writeAllIn(*c.d, data, 16384), -1);
        EXPECT_EQ(log.count(name + ": write: " + std::strerror(EFBIG)), 1) << log.all();
        c.d->closeDriver();
        std::vector<unsigned char> f = readFile(name);
        // A zero in the table marks AU, whose header length depends on the file name and is worked
        // out here.
        size_t header = c.header ? c.header : 24 + name.size();
        ASSERT_EQ(f.size(), header + 100000);
        if (c.d == &wavOutputDriver()) {
            EXPECT_EQ(le32(f, 4), 100036u);
            EXPECT_EQ(le32(f, 40), 100000u);
        } else if (c.d == &aiffOutputDriver()) {
            EXPECT_EQ(be32(f, 4), 100046u);
            EXPECT_EQ(be32(f, 22), 25000u);
            EXPECT_EQ(be32(f, 42), 100008u);
        } else {
            EXPECT_EQ(be32(f, 8), 100000u);
        }
        if (haveSox()) {
            EXPECT_EQ(runCommand("soxi -s " + shq(name)), "25000");
        }
    }
    // The formats' own limits.
    EXPECT_EQ(formatDataLimit(FileFormat::Wav, ENC_16BIT | ENC_SIGNED), 4294967256u);
    // The limit leaves room for the header and a pad byte: 36 + 4294967257 + 1 is 4294967294, one
    // below the value used for an unknown size. For 16-bit stereo the same limit is rounded down
    // to a multiple of 4, giving 4294967256.
    EXPECT_EQ(formatDataLimit(FileFormat::Wav, ENC_MONO), 4294967257u);
    // AU counts only the data and has no pad byte, so its limit is one below the unknown-size
    // value 0xFFFFFFFF.
    EXPECT_EQ(formatDataLimit(FileFormat::Au, ENC_ULAW | ENC_MONO), 4294967294u);
    // AIFF stays within a signed 32-bit size: 2147483600 + 46 header bytes + 1 pad byte is
    // 2147483647.
    EXPECT_EQ(formatDataLimit(FileFormat::Aiff, ENC_16BIT | ENC_SIGNED), 2147483600u);
    // Raw output has no size field to overflow, so the format itself sets no limit.
    EXPECT_EQ(formatDataLimit(FileFormat::Raw, ENC_16BIT | ENC_SIGNED), UINT64_MAX);
}
