// The FLAC and Ogg Vorbis writers through their driver operations, read back
// with libFLAC's decoder and libvorbisfile: the samples, the header a
// seekable file gets and a pipe does not, the comments, per-song files, the
// -O setting, and write failures.
#include <FLAC/metadata.h>
#include <FLAC/stream_decoder.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <csignal>
#include <cmath>
#include <cstring>
#include <map>

#include "host/option_effects.h"
#include "kestrune.h"
#include "log_capture.h"
#include "output/encoded_writer.h"
#include "output/file_formats.h"
#include "output/song_file_name.h"
#include "writer_support.h"

namespace {

// Feeds generated 16-bit tones to the FLAC and Vorbis drivers through openDriver, control,
// writeSamples and closeDriver, then judges the resulting file with a separate decoder or
// command-line tool. The FLAC read-back gathers decoder callbacks into one FlacRead, so samples,
// header fields and comments can be compared after a single call. The drivers are shared objects
// whose name, encoding and rate outlive a test, which is why tests set the fields they depend on
// before opening. A file is read after closeDriver, because closing is what completes it.
class EncodedWriterTest : public WriterTest {
protected:
    // An ASSERT that fails returns from the test at once and can leave a file open, so both
    // drivers are closed here, before the base class cleans up. A test that ran to its end has
    // already closed them, so closeDriver gets called a second time.
    void TearDown() override {
        flacOutputDriver().closeDriver();
        vorbisOutputDriver().closeDriver();
        WriterTest::TearDown();
    }
};

// A tone with some noise, 16-bit signed native order, as the conversion gives it.
std::vector<int16_t> tone(int frames, int channels) {
    std::vector<int16_t> s(static_cast<size_t>(frames * channels));
    // The fixed seed makes the noise, and so any failure, the same on each run.
    uint32_t noise = 12345;
    for (int i = 0; i < frames; i++)
        for (int c = 0; c < channels; c++) {
            // A linear congruential step. The unsigned arithmetic wraps modulo 2^32, which is well
            // defined.
            noise = noise * 1103515245u + 12345u;
            // The shift leaves the top 10 bits, 0 to 1023, so the noise spans -512 to 511 and the
            // sum stays within about 12512, well inside int16_t. The channels use different
            // frequencies (0.031 and 0.038 radians a frame), so swapped or merged channels show up
            // in the comparison.
            double v = 12000 * std::sin(i * (0.031 + 0.007 * c)) + static_cast<int>(noise >> 22) - 512;
            s[static_cast<size_t>(i * channels + c)] = static_cast<int16_t>(v);
        }
    return s;
}

// What the decoder callbacks collect from one FLAC file. The samples are interleaved and signed
// whatever the width. A totalSamples of 0 is also how FLAC writes "length unknown", so tests of
// that case check the samples or the file size as well.
struct FlacRead {
    std::vector<int32_t> samples;
    uint64_t totalSamples = 0;
    unsigned channels = 0, bits = 0, rate = 0;
    unsigned char md5[16] = {};
    std::map<std::string, std::string> comments;
    bool error = false;
};

// libFLAC hands over one array per channel. The loops interleave them again, frame by frame, to
// match the order that tone() produces.
FLAC__StreamDecoderWriteStatus flacWrite(const FLAC__StreamDecoder *, const FLAC__Frame *frame,
                                         const FLAC__int32 *const buffer[], void *data) {
    auto *r = static_cast<FlacRead *>(data);
    for (unsigned i = 0; i < frame->header.blocksize; i++)
        for (unsigned c = 0; c < frame->header.channels; c++) r->samples.push_back(buffer[c][i]);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}
// Runs once for each metadata block delivered, so the two kinds fill different parts of the same
// FlacRead.
void flacMetadata(const FLAC__StreamDecoder *, const FLAC__StreamMetadata *m, void *data) {
    auto *r = static_cast<FlacRead *>(data);
    if (m->type == FLAC__METADATA_TYPE_STREAMINFO) {
        r->totalSamples = m->data.stream_info.total_samples;
        r->channels = m->data.stream_info.channels;
        r->bits = m->data.stream_info.bits_per_sample;
        r->rate = m->data.stream_info.sample_rate;
        std::memcpy(r->md5, m->data.stream_info.md5sum, 16);
    } else if (m->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
        for (unsigned i = 0; i < m->data.vorbis_comment.num_comments; i++) {
            // The string is built from the stored length, not up to a terminating zero.
            std::string e(reinterpret_cast<const char *>(m->data.vorbis_comment.comments[i].entry),
                          m->data.vorbis_comment.comments[i].length);
            // The split is at the first '=', so a value may hold more of them: "TITLE=a=b" gives
            // "a=b" under TITLE. If a key occurs twice, the later value replaces the earlier one.
            size_t eq = e.find('=');
            if (eq != std::string::npos) r->comments[e.substr(0, eq)] = e.substr(eq + 1);
        }
    }
}
// The decoder can resynchronise and go on after an error, so the flag is set here and stays set.
void flacError(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus, void *data) {
    static_cast<FlacRead *>(data)->error = true;
}

// Decodes a whole file and folds failures of opening, decoding and the final check into r.error.
// The samples read before a failure are kept, so a truncated file can still be examined.
FlacRead readFlac(const std::string &file) {
    FlacRead r;
    FLAC__StreamDecoder *d = FLAC__stream_decoder_new();
    // Both settings must come before the init call. STREAMINFO is delivered by default, but
    // comment blocks have to be asked for.
    FLAC__stream_decoder_set_md5_checking(d, true);
    FLAC__stream_decoder_set_metadata_respond(d, FLAC__METADATA_TYPE_VORBIS_COMMENT);
    if (FLAC__stream_decoder_init_file(d, file.c_str(), flacWrite, flacMetadata, flacError, &r) !=
        FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        r.error = true;
    } else if (!FLAC__stream_decoder_process_until_end_of_stream(d)) {
        r.error = true;
    }
    // The MD5 check fails when the signature in the header does not match.
    if (!FLAC__stream_decoder_finish(d)) r.error = true;
    FLAC__stream_decoder_delete(d);
    return r;
}

// An all-zero signature is FLAC's mark for "not computed". libFLAC skips its MD5 check then, so
// such a file can still read without error.
bool zeroMd5(const FlacRead &r) {
    for (unsigned char b : r.md5)
        if (b) return false;
    return true;
}

// Writes the samples in uneven pieces (partial frames included), as any caller may.
void writeInPieces(OutputDriver &d, const std::vector<unsigned char> &bytes) {
    // The sizes run 1, 4, 13, 40, 121 and so on up to 29524. The next, 88573, is over the limit,
    // so the series starts again from 7: 22, 67, 202. The odd sizes cut through samples as well as
    // frames, so the writer has to carry the leftover bytes into the next call.
    size_t at = 0, piece = 1;
    while (at < bytes.size()) {
        size_t n = std::min(bytes.size() - at, piece);
        // The driver must report the full count even when a piece ends inside a frame. A failed
        // ASSERT leaves just this helper, and the calling test goes on.
        ASSERT_EQ(d.writeSamples(reinterpret_cast<const char *>(bytes.data() + at), static_cast<int32_t>(n)),
                  static_cast<int32_t>(n));
        at += n;
        piece = piece * 3 + 1;
        if (piece > 40000) piece = 7;
    }
}

// Copies the memory as it is, so the bytes are in the native order the drivers are given.
std::vector<unsigned char> bytesOf(const std::vector<int16_t> &s) {
    std::vector<unsigned char> b(s.size() * 2);
    std::memcpy(b.data(), s.data(), b.size());
    return b;
}

}  // namespace

TEST_F(EncodedWriterTest, FlacHoldsTheSamplesInEveryWidthAndChannelCount) {
    struct Case {
        const char *modifiers;
        int channels;
        // bits is the width expected in the file, not the one asked for: "U" requests µ-law and
        // has to come out as 8-bit linear.
        unsigned bits;
    } cases[] = {{"", 2, 16}, {"M", 1, 16}, {"8", 2, 8}, {"M8", 1, 8}, {"U", 2, 8}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.modifiers);
        // Set again for each case, since the modifiers and openDriver both change the driver's
        // encoding and would otherwise carry over into the next one.
        flacOutputDriver().encoding = ENC_16BIT | ENC_SIGNED;
        flacOutputDriver().rate = 22050;
        uint32_t enc = flacOutputDriver().encoding;
        ASSERT_EQ(applyFormatModifiers(&enc, c.modifiers), 0);
        flacOutputDriver().encoding = enc;
        const std::string name = path(std::string("t") + c.modifiers + ".flac");
        setName(flacOutputDriver(), name);
        ASSERT_EQ(flacOutputDriver().openDriver(), 0);
        // Checked after the open, because that is where the writer replaces forms it cannot store
        // with ones it can.
        EXPECT_EQ(flacOutputDriver().encoding & (ENC_ULAW | ENC_ALAW | ENC_BYTESWAP), 0u);
        // 16-bit signed, 8-bit unsigned, as WAV files take them.
        EXPECT_EQ((flacOutputDriver().encoding & ENC_SIGNED) != 0, c.bits == 16);
        std::vector<int16_t> s16 = tone(30000, c.channels);
        std::vector<unsigned char> bytes;
        if (c.bits == 16) {
            bytes = bytesOf(s16);
        } else {
            // The high byte, moved to unsigned: -512 gives -2 and then 126.
            for (int16_t v : s16) bytes.push_back(static_cast<unsigned char>((v >> 8) + 128));
        }
        writeInPieces(flacOutputDriver(), bytes);
        flacOutputDriver().closeDriver();

        FlacRead r = readFlac(name);
        EXPECT_FALSE(r.error);
        EXPECT_EQ(r.channels, static_cast<unsigned>(c.channels));
        EXPECT_EQ(r.bits, c.bits);
        EXPECT_EQ(r.rate, 22050u);
        EXPECT_EQ(r.totalSamples, 30000u) << "the header is completed on close";
        EXPECT_FALSE(zeroMd5(r));
        ASSERT_EQ(r.samples.size(), s16.size());
        for (size_t i = 0; i < s16.size(); i++) {
            // FLAC samples are signed, so the writer must take the offset of 128 off again: the
            // byte 126 made from -512 has to read back as -2.
            int32_t want = c.bits == 16 ? s16[i] : static_cast<int8_t>(s16[i] >> 8);
            ASSERT_EQ(r.samples[i], want) << i;
        }
        EXPECT_EQ(r.comments["ENCODER"], encoderCommentText());
        EXPECT_EQ(r.comments["TITLE"], std::string("t") + c.modifiers + ".flac") << "the file's name without a title";
    }
}

TEST_F(EncodedWriterTest, CommentsCarryTheSongTitleAndTheEncoder) {
    // Stands in for the player and supplies the title as UTF-8. The 't' is not a hex digit, so it
    // ends the escape before it.
    outputSongHook() = [] { return PlayingSong{nullptr, "Blue \xC3\xA9t\xC3\xA9"}; };
    for (OutputDriver *d : {&flacOutputDriver(), &vorbisOutputDriver()}) {
        const std::string name = path(d == &flacOutputDriver() ? "c.flac" : "c.ogg");
        setName(*d, name);
        ASSERT_EQ(d->openDriver(), 0);
        // The path passed here differs from the hook's title, so finding "Blue été" below shows
        // that the hook's title is preferred to a file name.
        d->control(PM_REQ_PLAY_START, const_cast<char *>("dir/song.mid"));
        std::vector<unsigned char> b = bytesOf(tone(5000, 2));
        ASSERT_EQ(d->writeSamples(reinterpret_cast<const char *>(b.data()), static_cast<int32_t>(b.size())),
                  static_cast<int32_t>(b.size()));
        d->control(PM_REQ_PLAY_END, nullptr);
        d->closeDriver();
        // Each format's own tag tool reads the comments here, as a check that does not depend on
        // readFlac.
        const std::string tags = d == &flacOutputDriver() ? runCommand("metaflac --export-tags-to=- " + shq(name))
                                                        : runCommand("vorbiscomment -l " + shq(name));
        EXPECT_NE(tags.find("TITLE=Blue \xC3\xA9t\xC3\xA9"), std::string::npos) << tags;
        EXPECT_NE(tags.find(std::string("ENCODER=") + encoderCommentText()), std::string::npos) << tags;
    }
    int32_t major = 0, minor = 0, patch = 0, build = 0;
    // The build number is fetched because the call returns four values, but the comment text
    // leaves it out.
    kestruneGetVersion(&major, &minor, &patch, &build);
    EXPECT_EQ(std::string(encoderCommentText()),
              "Kestrune " + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch));
}

TEST_F(EncodedWriterTest, OggVorbisKeepsTheLengthAndTheLevel) {
    for (int channels : {2, 1}) {
        SCOPED_TRACE(channels);
        vorbisOutputDriver().encoding = ENC_16BIT | ENC_SIGNED | (channels == 1 ? ENC_MONO : 0);
        vorbisOutputDriver().rate = 44100;
        const std::string name = path("t" + std::to_string(channels) + ".ogg");
        setName(vorbisOutputDriver(), name);
        ASSERT_EQ(vorbisOutputDriver().openDriver(), 0);
        std::vector<int16_t> s = tone(44100, channels);
        writeInPieces(vorbisOutputDriver(), bytesOf(s));
        vorbisOutputDriver().closeDriver();

        OggVorbis_File vf;
        ASSERT_EQ(ov_fopen(name.c_str(), &vf), 0);
        EXPECT_EQ(ov_info(&vf, -1)->channels, channels);
        EXPECT_EQ(ov_pcm_total(&vf, -1), 44100) << "the exact length";
        // Vorbis is lossy, so samples cannot be compared one by one. The sums of squares over the
        // whole file are compared instead.
        double in = 0, out = 0;
        for (int16_t v : s) in += static_cast<double>(v) * v;
        long frames = 0;
        char buf[8192];
        int section = 0;
        long n;
        // The arguments ask for little-endian, 16-bit, signed samples. A call may return less than
        // the buffer holds. Both the end (0) and an error (negative) stop the loop, and an early
        // stop then shows in the frame count.
        while ((n = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &section)) > 0) {
            for (long i = 0; i + 1 < n; i += 2) {
                int16_t v;
                std::memcpy(&v, buf + i, 2);
                out += static_cast<double>(v) * v;
            }
            // n counts bytes: 4096 of them are 2048 samples, or 1024 stereo frames.
            frames += n / 2 / channels;
        }
        ov_clear(&vf);
        EXPECT_EQ(frames, 44100);
        // Half a decibel either way allows an energy ratio from about 0.89 to 1.12.
        EXPECT_LT(std::fabs(10 * std::log10(out / in)), 0.5) << "dB";
    }
}

TEST_F(EncodedWriterTest, APipeGetsAStreamWithoutTheCompletedHeader) {
    // A named pipe cannot seek: the STREAMINFO block keeps "length unknown".
    const std::string fifo = path("p.flac");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string copy = path("copy.flac");
    // The reader must be started before openDriver, since opening a FIFO for writing normally
    // blocks until something opens it for reading. The stream returned by popen is used just to
    // wait for the process.
    FILE *reader = popen(("cat " + shq(fifo) + " > " + shq(copy)).c_str(), "w");
    ASSERT_TRUE(reader);
    setName(flacOutputDriver(), fifo);
    ASSERT_EQ(flacOutputDriver().openDriver(), 0);
    std::vector<unsigned char> b = bytesOf(tone(9000, 2));
    ASSERT_EQ(flacOutputDriver().writeSamples(reinterpret_cast<const char *>(b.data()), static_cast<int32_t>(b.size())),
              static_cast<int32_t>(b.size()));
    // Closing the write end gives cat its end of file. pclose then waits for it to exit, so the
    // copy is whole before it is read. In the other order pclose would wait forever.
    flacOutputDriver().closeDriver();
    pclose(reader);
    FlacRead r = readFlac(copy);
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.totalSamples, 0u);
    EXPECT_TRUE(zeroMd5(r));
    EXPECT_EQ(r.samples.size(), 18000u) << "every sample is there";
}

TEST_F(EncodedWriterTest, PerSongFilesAreNamedAfterTheSong) {
    // A dot inside the base name becomes an underscore, the new extension follows the case of the
    // old one, and a compression suffix is dropped together with the one before it.
    EXPECT_EQ(perSongFileName("dir/a.b.mid", FileFormat::Flac, ENC_16BIT), "dir/a_b.flac");
    EXPECT_EQ(perSongFileName("SONG.MID", FileFormat::Ogg, ENC_16BIT), "SONG.OGG");
    EXPECT_EQ(perSongFileName("x.mid.gz", FileFormat::Flac, ENC_16BIT), "x.flac");
    const std::string song = path("one.mid");
    for (OutputDriver *d : {&flacOutputDriver(), &vorbisOutputDriver()}) {
        // Without a name the driver takes one from each song, so openDriver has to succeed before
        // any file name is known.
        d->name = nullptr;
        ASSERT_EQ(d->openDriver(), 0);
        EXPECT_TRUE(d->flags & ODF_AUTO_NAME);
        // Only the path matters: one.mid is never created, and the output is expected beside it as
        // one.flac or one.ogg.
        ASSERT_EQ(d->control(PM_REQ_PLAY_START, const_cast<char *>(song.c_str())), 0);
        std::vector<unsigned char> b = bytesOf(tone(3000, 2));
        d->writeSamples(reinterpret_cast<const char *>(b.data()), static_cast<int32_t>(b.size()));
        ASSERT_EQ(d->control(PM_REQ_PLAY_END, nullptr), 0);
        d->closeDriver();
    }
    FlacRead r = readFlac(path("one.flac"));
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.totalSamples, 3000u);
    EXPECT_EQ(r.comments["TITLE"], "one.flac");
    OggVorbis_File vf;
    ASSERT_EQ(ov_fopen(path("one.ogg").c_str(), &vf), 0);
    EXPECT_EQ(ov_pcm_total(&vf, -1), 3000);
    ov_clear(&vf);
}

TEST_F(EncodedWriterTest, TheSettingFollowsACommaInTheOutputMode) {
    LogCapture log;
    struct Case {
        const char *text;
        int result;
        int32_t level;
        double quality;
        uint32_t encoding;
    } cases[] = {
        {"F,8", 0, 8, 5.0, ENC_16BIT | ENC_SIGNED},
        {"FM8,0", 0, 0, 5.0, ENC_SIGNED | ENC_MONO},  // the modifiers only; the writer adjusts at open
        {"F", 0, 5, 5.0, ENC_16BIT | ENC_SIGNED},
        {"v,-1", 0, 5, -1.0, ENC_16BIT | ENC_SIGNED},
        {"vM,3.5", 0, 5, 3.5, ENC_16BIT | ENC_SIGNED | ENC_MONO},
        {"v,10", 0, 5, 10.0, ENC_16BIT | ENC_SIGNED},
        {"F,9", 1, 5, 5.0, ENC_16BIT | ENC_SIGNED},
        {"F,4.5", 1, 5, 5.0, ENC_16BIT | ENC_SIGNED},
        {"F,", 1, 5, 5.0, ENC_16BIT | ENC_SIGNED},
        {"v,11", 1, 5, 5.0, ENC_16BIT | ENC_SIGNED},
        {"v,5x", 1, 5, 5.0, ENC_16BIT | ENC_SIGNED},
        {"w,5", 1, 5, 5.0, ENC_16BIT | ENC_SIGNED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Starting from the defaults, level 5 and quality 5.0, lets the rejected cases show that a
        // bad setting leaves both values alone.
        resetEncoderSettings();
        flacOutputDriver().encoding = vorbisOutputDriver().encoding = wavOutputDriver().encoding = ENC_16BIT | ENC_SIGNED;
        log.clear();
        EXPECT_EQ(selectOutputMode(c.text), c.result);
        // The driver is selected even when the setting after the comma is refused, as with "w,5".
        EXPECT_EQ(play_mode()->id, c.text[0]);
        EXPECT_EQ(flacLevel(), c.level);
        EXPECT_EQ(vorbisQuality(), c.quality);
        if (c.result == 0) {
            EXPECT_EQ(play_mode()->encoding, c.encoding);
        }
        // The result doubles as the number of messages expected: none on success, exactly one on a
        // refusal.
        EXPECT_EQ(log.countContaining("must be") + log.countContaining("takes no"), c.result) << log.all();
    }
}

TEST_F(EncodedWriterTest, AFullDiskFailsTheFileAndLeavesItIncomplete) {
    // Writes to /dev/full fail with ENOSPC while opening it works, so the error has to surface
    // from writeSamples.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full is not available";
    LogCapture log;
    for (OutputDriver *d : {&flacOutputDriver(), &vorbisOutputDriver()}) {
        log.clear();
        setName(*d, "/dev/full");
        ASSERT_EQ(d->openDriver(), 0);
        std::vector<unsigned char> b = bytesOf(tone(3000, 2));
        EXPECT_EQ(d->writeSamples(reinterpret_cast<const char *>(b.data()), static_cast<int32_t>(b.size())), -1);
        // The failure must stick: a later write fails too, but without a second message.
        EXPECT_EQ(d->writeSamples(reinterpret_cast<const char *>(b.data()), static_cast<int32_t>(b.size())), -1);
        d->closeDriver();
        EXPECT_EQ(log.count(std::string("/dev/full: write: ") + std::strerror(ENOSPC)), 1) << log.all();
        EXPECT_EQ(log.countContaining("write:"), 1) << "reported once: " << log.all();
    }

    // The disk fills up in the middle (a file size limit does the same): the
    // FLAC header keeps "length unknown" and the Ogg stream has no end page.
    for (OutputDriver *d : {&flacOutputDriver(), &vorbisOutputDriver()}) {
        const std::string name = path(d == &flacOutputDriver() ? "full.flac" : "full.ogg");
        setName(*d, name);
        ASSERT_EQ(d->openDriver(), 0);
        // 800000 bytes of input, meant to leave more than the 60000-byte limit set below even
        // after compression.
        std::vector<unsigned char> b = bytesOf(tone(200000, 2));
        struct rlimit old;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        struct rlimit small = old;
        // Only the soft limit is lowered, as an unprivileged process could not raise the hard one
        // again.
        small.rlim_cur = 60000;
        // Going over the limit raises SIGXFSZ, which would end the test program. When it is
        // ignored, the write fails with an error instead.
        void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        int32_t r = d->writeSamples(reinterpret_cast<const char *>(b.data()), static_cast<int32_t>(b.size()));
        // Closed while the limit still holds, so that closing is tested on the failed file as
        // well.
        d->closeDriver();
        // The limit and the handler belong to the whole process, so both are restored before any
        // check that could leave the test.
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, oldHandler);
        EXPECT_EQ(r, -1);
        std::vector<unsigned char> f = readFile(name);
        ASSERT_GT(f.size(), 1000u);
        if (d == &flacOutputDriver()) {
            // got.error is not checked, since a file cut off in the middle may well give a
            // decoding error.
            FlacRead got = readFlac(name);
            EXPECT_EQ(got.totalSamples, 0u);
            EXPECT_TRUE(zeroMd5(got));
        } else {
            // The flags of the last page: no end-of-stream mark (0x04).
            size_t last = 0;
            // Finds the start of the last page by its capture pattern. The bound is written as i +
            // 4 because f.size() - 4 would wrap around for a shorter file.
            for (size_t i = 0; i + 4 <= f.size(); i++)
                if (std::memcmp(f.data() + i, "OggS", 4) == 0) last = i;
            // The flags follow the 4-byte pattern and a version byte, at offset 5. The cut may
            // fall inside the last page header, so that byte has to be shown to exist first.
            ASSERT_LT(last + 5, f.size());
            EXPECT_EQ(f[last + 5] & 0x04, 0);
        }
    }
}
