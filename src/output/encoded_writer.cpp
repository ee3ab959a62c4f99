// The FLAC and Ogg Vorbis writers: the file handling both share (named file,
// standard output or per-song files, write errors), and the two encoders.
//
// Nothing is allocated per block: the FLAC encoder takes the samples through
// one fixed array of 32-bit values, and the Vorbis encoder through the
// analysis buffers libvorbis keeps. The encoders themselves are made when a
// stream starts and freed when it ends.
#include "output/encoded_writer.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>
#include <vorbis/vorbisenc.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/alloc.h"
#include "common/message.h"
#include "output/file_formats.h"
#include "output/file_writer.h"
#include "output/output_state.h"
#include "output/song_file_name.h"
#include "platform/output_file.h"

#ifndef KESTRUNE_VERSION
#error "KESTRUNE_VERSION names the version for the ENCODER comment"
#endif

namespace {

// Joined at compile time, so KESTRUNE_VERSION has to be a string literal.
constexpr const char *kEncoderText = "Kestrune " KESTRUNE_VERSION;

// The player's FLAC compression level and Vorbis quality.
int32_t &flacLevelSetting();
// Declared ahead because the encoders read the settings in begin(), while the set that holds them
// is defined after the encoders. A changed setting therefore takes effect with the next stream.
double &vorbisQualitySetting();

// Encoder and EncodedFile refer to each other: the file drives the encoder with samples, and the
// encoder hands its finished bytes back through write().
class EncodedFile;

// One encoder: a stream on a file, from its headers to its end.
class Encoder {
public:
    // Calls come in the order begin(), encode() as often as needed, end(). EncodedFile also calls
    // end() after a begin() that failed, so an implementation has to cope with a half-made or
    // already freed encoder.
    virtual ~Encoder() = default;
    // Starts a stream: the encoder and the headers. False after a failure,
    // which has been reported.
    virtual bool begin(EncodedFile &f, const char *title) = 0;
    // Encodes `frames` frames of converted samples. False after a failure,
    // which has been reported.
    virtual bool encode(const unsigned char *pcm, int32_t frames) = 0;
    // Ends the stream (writing its end unless a write failed) and frees the encoder.
    virtual void end() = 0;
};

// One output file and the stream on it. open() gets the descriptor, start() writes the headers
// once a title is known, writeSamples() cuts the bytes into whole frames, and close() ends the
// stream before it closes the descriptor. Once failed is set, write() refuses further data until
// open() or openDriver() clears it.
class EncodedFile {
public:
    // Keeps plain pointers and owns neither object; both must outlive this one.
    EncodedFile(OutputDriver *d, FileFormat f, Encoder *e) : driver(d), format(f), encoder(e) {}

    OutputDriver *driver;
    FileFormat format;
    Encoder *encoder;
    // open() and close() copy the same value to driver->fd, so the two must be changed together.
    int fd = -1;
    bool toStdout = false;
    bool seekable = false;  // the encoder may go back to complete its header
    bool started = false;   // the encoder's stream is open
    bool failed = false;    // a write or the encoder failed; the file takes no more data
    // Owned here and released with free(). It outlives close(), so later messages can still name
    // the file.
    char *fileName = nullptr;
    // A partial frame left over from a write.
    unsigned char carry[8] = {};  // one frame of any encoding
    // Stays below one whole frame between calls to writeSamples(); open() sets it back to 0.
    int32_t carryBytes = 0;

    // Falls back to the driver's description, so messages have a name even before a file is
    // opened.
    const char *name() const { return fileName ? fileName : driver->description; }
    int32_t frameBytes() const { return encodingFrameBytes(driver->encoding); }

    // Writes all n bytes at the file position; false (reported once) when
    // the file takes them not.
    bool write(const unsigned char *p, size_t n) {
        // Silent on purpose: the failure that set the flag has been reported, and an encoder may
        // call again while it winds down.
        if (failed || fd < 0) return false;
        size_t done = 0;
        // A write may take fewer bytes than asked, so the loop goes on from where it stopped. With
        // n of 0 it succeeds at once.
        while (done < n) {
            long r = platform::outWrite(fd, p + done, n - done);
            // A signal interrupted the call before it wrote anything, so the same bytes are tried
            // again.
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                // A result of 0 sets no errno. It is treated as a full disk, since trying again
                // could loop forever.
                int err = r == 0 ? ENOSPC : errno;
                ctlMessage(MSG_ERROR, LV_NORMAL, "%s: write: %s", name(), std::strerror(err));
                failed = true;
                return false;
            }
            done += static_cast<size_t>(r);
        }
        return true;
    }
    // Refused after a failure, so the encoder can't go back and rewrite its header in a broken
    // file.
    bool seek(uint64_t offset) {
        return !failed && platform::outSeek(fd, static_cast<int64_t>(offset), SEEK_SET) >= 0;
    }
    bool tell(uint64_t *offset) {
        int64_t at = platform::outSeek(fd, 0, SEEK_CUR);
        if (at < 0) return false;
        *offset = static_cast<uint64_t>(at);
        return true;
    }

    // Opens `path` ("-": standard output); the stream starts later.
    int32_t open(const char *path, bool perSong) {
        // Any earlier stream must have been closed by now: this resets the flags and the
        // descriptor without ending anything. The callers run close() first.
        free(fileName);
        fileName = safe_strdup(path);
        failed = false;
        started = false;
        carryBytes = 0;
        if (std::strcmp(path, "-") == 0) {
            fd = platform::outStdout();
            toStdout = true;
            seekable = false;  // a pipe, perhaps: written straight through
        } else {
            int d = createOutputFile(path, perSong);
            if (d < 0) {
                failed = true;
                return -1;
            }
            fd = d;
            toStdout = false;
            // Asking for the position moves nothing and fails on a file that can't seek, such as a
            // named pipe. The FLAC encoder then gets no seek callback.
            seekable = platform::outSeek(fd, 0, SEEK_CUR) >= 0;
        }
        driver->fd = fd;
        return 0;
    }

    // Starts the stream when it has not started yet.
    bool start(const char *title) {
        // Makes repeated calls harmless: writeSamples() calls this for every block, and the title
        // of the first successful call stays.
        if (started) return true;
        if (failed || fd < 0) return false;
        std::string fallback;
        if (!title || !*title) {
            // The file's own name, without its folder.
            const char *base = fileName ? fileName : "";
            // Takes what follows the last separator, where '#' counts as one too:
            // "dir/pack.zip#tune.flac" gives "pack.zip#tune.flac" at the slash and then
            // "tune.flac" at the '#'.
            for (const char *p = base; *p; p++)
                if (*p == '/' || *p == '\\' || *p == '#') base = p + 1;
            fallback = base;
            title = fallback.c_str();
        }
        // Set before begin(), so that close() calls end() after a failed start too. The Vorbis
        // encoder relies on this: when writing its headers fails, its library state is still
        // allocated.
        started = true;
        if (!encoder->begin(*this, title)) {
            failed = true;
            return false;
        }
        return true;
    }

    void close() {
        // Makes a second close do nothing, and with it a close when no file was opened.
        if (fd < 0) return;
        if (!failed && !started) start(nullptr);  // an empty, but valid, stream
        // Has to come before the descriptor is closed, because ending the stream still writes the
        // last encoded data and may complete the header.
        if (started) encoder->end();
        started = false;
        // Standard output belongs to the process and stays open. An error can show up as late as
        // the close, so its result is checked.
        if (!toStdout && platform::outClose(fd) != 0)
            ctlMessage(MSG_ERROR, LV_NORMAL, "%s: write: %s", name(), std::strerror(errno));
        fd = -1;
        driver->fd = -1;
        toStdout = false;
    }

    int32_t writeSamples(const char *bytes, int32_t count);
};

const char *songTitle() { return outputSongTitle(); }

// Takes blocks of any length, though the encoders want whole frames; the odd bytes wait in carry.
// With 4-byte frames, a block of 10 bytes encodes 2 frames and keeps 2 bytes; a following block of
// 6 first completes that frame with 2 bytes and then encodes 1 more from the other 4. Returns
// count when the block was taken, carried bytes included, or -1.
int32_t EncodedFile::writeSamples(const char *bytes, int32_t count) {
    if (count < 0) return -1;
    if (failed) return -1;  // reported when it happened
    if (fd < 0) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "%s: write: %s", name(), std::strerror(EBADF));
        return -1;
    }
    if (!start(songTitle())) return -1;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes);
    int32_t left = count;
    const int32_t frame = frameBytes();
    if (carryBytes > 0) {
        while (carryBytes < frame && left > 0) {
            carry[carryBytes++] = *p++;
            left--;
        }
        // The block was too short to complete the frame. Its bytes are in carry, so it counts as
        // taken.
        if (carryBytes < frame) return count;
        carryBytes = 0;
        if (!encoder->encode(carry, 1)) {
            failed = true;
            return -1;
        }
    }
    const int32_t frames = left / frame;
    // The test for 0 frames matters: the Vorbis encoder passes the number to
    // vorbis_analysis_wrote(), where 0 means the end of the stream. A block shorter than a frame
    // would otherwise end the song.
    if (frames > 0 && !encoder->encode(p, frames)) {
        failed = true;
        return -1;
    }
    p += static_cast<size_t>(frames) * static_cast<size_t>(frame);
    left -= frames * frame;
    // Less than one frame is left here, as the division took out the whole ones, so it fits in
    // carry.
    std::memcpy(carry, p, static_cast<size_t>(left));
    carryBytes = left;
    return count;
}

// ---- FLAC --------------------------------------------------------------------

class FlacEncoder : public Encoder {
public:
    // Makes the encoder and the comment block, then sets every parameter before the init call,
    // since libFLAC accepts them only until then. The init call itself writes the headers through
    // writeCallback, so file_ must be set first.
    bool begin(EncodedFile &f, const char *title) override {
        file_ = &f;
        const uint32_t enc = f.driver->encoding;
        channels_ = encodingChannels(enc);
        bits16_ = encodingSampleBytes(enc) == 2;
        encoder_ = FLAC__stream_encoder_new();
        comments_ = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
        if (!encoder_ || !comments_) {
            ctlMessage(MSG_ERROR, LV_NORMAL, "%s: %s", f.name(), "Can't make the FLAC encoder");
            freeAll();
            return false;
        }
        addComment("TITLE", title);
        addComment("ENCODER", kEncoderText);
        FLAC__StreamMetadata *blocks[1] = {comments_};
        // The first setter that fails stops the chain; status then keeps its starting value and
        // the error is handled with the init failures below.
        bool ok = FLAC__stream_encoder_set_channels(encoder_, static_cast<uint32_t>(channels_)) &&
                  FLAC__stream_encoder_set_bits_per_sample(encoder_, bits16_ ? 16 : 8) &&
                  FLAC__stream_encoder_set_sample_rate(encoder_, static_cast<uint32_t>(f.driver->rate)) &&
                  FLAC__stream_encoder_set_compression_level(encoder_, static_cast<uint32_t>(flacLevelSetting())) &&
                  FLAC__stream_encoder_set_metadata(encoder_, blocks, 1);
        FLAC__StreamEncoderInitStatus status = FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR;
        if (ok)
            status = FLAC__stream_encoder_init_stream(encoder_, writeCallback, f.seekable ? seekCallback : nullptr,
                                                      f.seekable ? tellCallback : nullptr, nullptr, this);
        if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
            // A failed header write is reported already.
            if (!f.failed)
                ctlMessage(MSG_ERROR, LV_NORMAL, "%s: FLAC encoder: %s", f.name(),
                           FLAC__StreamEncoderInitStatusString[status]);
            freeAll();
            return false;
        }
        return true;
    }

    // Widens the samples to the 32-bit values libFLAC takes, at most 4096 frames at a time: a
    // block of 10000 frames goes in as 4096, 4096 and 1808.
    bool encode(const unsigned char *pcm, int32_t frames) override {
        const int32_t perFrame = channels_;
        while (frames > 0) {
            const int32_t n = frames < kChunkFrames ? frames : kChunkFrames;
            const int32_t values = n * perFrame;
            if (bits16_) {
                for (int32_t i = 0; i < values; i++) {
                    int16_t s;
                    // Copied with memcpy because pcm may have any alignment. The bytes must be
                    // signed samples in the processor's own order.
                    std::memcpy(&s, pcm + 2 * static_cast<size_t>(i), 2);
                    samples_[i] = s;
                }
                pcm += 2 * static_cast<size_t>(values);
            } else {
                // 8-bit samples come unsigned, as WAV files hold them.
                for (int32_t i = 0; i < values; i++) samples_[i] = static_cast<int32_t>(pcm[i]) - 128;
                pcm += static_cast<size_t>(values);
            }
            // The count is in frames, not single values; libFLAC multiplies by the channel number
            // itself.
            if (!FLAC__stream_encoder_process_interleaved(encoder_, samples_, static_cast<uint32_t>(n))) {
                reportState();
                return false;
            }
            frames -= n;
        }
        return true;
    }

    // encoder_ is null when begin() failed and freed it; then nothing is finished and freeAll()
    // has nothing left to do.
    void end() override {
        if (encoder_) {
            // After a failure the encoder writes nothing more: the
            // STREAMINFO block keeps its unknown length and empty signature.
            if (!FLAC__stream_encoder_finish(encoder_) && !file_->failed) reportState();
        }
        freeAll();
    }

private:
    static constexpr int32_t kChunkFrames = 4096;

    // Passing false for the copy argument hands the entry's memory to comments_, which frees it
    // when it is deleted. A value libFLAC refuses is left out and the stream goes on without it.
    void addComment(const char *field, const char *value) {
        FLAC__StreamMetadata_VorbisComment_Entry entry;
        if (FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, field, value))
            FLAC__metadata_object_vorbiscomment_append_comment(comments_, entry, false);
    }
    // Reads the state from the live encoder, so it must run before freeAll(). It stays silent when
    // write() has already reported the cause.
    void reportState() {
        if (file_->failed) return;
        FLAC__StreamEncoderState state = FLAC__stream_encoder_get_state(encoder_);
        ctlMessage(MSG_ERROR, LV_NORMAL, "%s: FLAC encoder: %s", file_->name(), FLAC__StreamEncoderStateString[state]);
    }
    // The encoder goes before the comment block, since it was given a pointer to that block.
    // Nulling both makes a second call harmless.
    void freeAll() {
        if (encoder_) FLAC__stream_encoder_delete(encoder_);
        if (comments_) FLAC__metadata_object_delete(comments_);
        encoder_ = nullptr;
        comments_ = nullptr;
    }

    // The library calls back with the pointer given at init, which is this encoder. A fatal status
    // makes the running libFLAC call fail, and so encode() or begin().
    static FLAC__StreamEncoderWriteStatus writeCallback(const FLAC__StreamEncoder *, const FLAC__byte buffer[],
                                                        size_t bytes, uint32_t, uint32_t, void *data) {
        auto *self = static_cast<FlacEncoder *>(data);
        return self->file_->write(buffer, bytes) ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
                                                 : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    static FLAC__StreamEncoderSeekStatus seekCallback(const FLAC__StreamEncoder *, FLAC__uint64 offset, void *data) {
        auto *self = static_cast<FlacEncoder *>(data);
        return self->file_->seek(offset) ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    }
    static FLAC__StreamEncoderTellStatus tellCallback(const FLAC__StreamEncoder *, FLAC__uint64 *offset, void *data) {
        auto *self = static_cast<FlacEncoder *>(data);
        uint64_t at = 0;
        if (!self->file_->tell(&at)) return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
        *offset = at;
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    }

    EncodedFile *file_ = nullptr;
    FLAC__StreamEncoder *encoder_ = nullptr;
    FLAC__StreamMetadata *comments_ = nullptr;
    int32_t channels_ = 2;
    bool bits16_ = true;
    // Room for 4096 frames of two channels; more channels would overrun it.
    FLAC__int32 samples_[kChunkFrames * 2] = {};
};

// ---- Ogg Vorbis ----------------------------------------------------------------

class VorbisEncoder : public Encoder {
public:
    // Builds the libvorbis state in stages, and infoMade_ and streamMade_ record how far it got,
    // so that clear() frees just what exists. A failure while writing the headers leaves the state
    // to end().
    bool begin(EncodedFile &f, const char *title) override {
        file_ = &f;
        channels_ = encodingChannels(f.driver->encoding);
        vorbis_info_init(&info_);
        infoMade_ = true;
        const double vorbisQuality = vorbisQualitySetting();
        // libvorbis counts quality from -0.1 to 1.0: a setting of 5 becomes 0.5 and -1 becomes
        // -0.1.
        const float quality = static_cast<float>(vorbisQuality / 10.0);
        if (vorbis_encode_init_vbr(&info_, channels_, f.driver->rate, quality) != 0) {
            ctlMessage(MSG_ERROR, LV_NORMAL, "%s: the Vorbis encoder can't encode %d Hz %s at quality %g", f.name(),
                       static_cast<int>(f.driver->rate), channels_ == 1 ? "mono" : "stereo", vorbisQuality);
            clear();
            return false;
        }
        vorbis_comment_init(&comment_);
        vorbis_comment_add_tag(&comment_, "TITLE", title);
        vorbis_comment_add_tag(&comment_, "ENCODER", kEncoderText);
        vorbis_analysis_init(&dsp_, &info_);
        vorbis_block_init(&dsp_, &block_);
        // The same serial number for the same title, so that the same song
        // always gives the same bytes.
        uint32_t serial = 2166136261u;
        // Each byte is mixed in by xor and multiply, so the order of the letters counts as well.
        // The mask drops the top bit, which keeps the serial from turning negative as an int.
        for (const char *p = title; *p; p++) serial = (serial ^ static_cast<unsigned char>(*p)) * 16777619u;
        ogg_stream_init(&stream_, static_cast<int>(serial & 0x7FFFFFFF));
        // Stands for the comment, analysis, block and Ogg stream states together, as nothing
        // between their set-ups returns early.
        streamMade_ = true;

        ogg_packet id, comments, books;
        vorbis_analysis_headerout(&dsp_, &comment_, &id, &comments, &books);
        ogg_stream_packetin(&stream_, &id);
        ogg_stream_packetin(&stream_, &comments);
        ogg_stream_packetin(&stream_, &books);
        // The headers end on a page of their own, as decoders expect.
        ogg_page page;
        // Flush gives out a page even when it is not full, unlike the pageout call in drain().
        // Without it the headers could share a page with audio.
        while (ogg_stream_flush(&stream_, &page) != 0)
            if (!writePage(page)) return false;
        return true;
    }

    // Expects signed 16-bit samples in the processor's order and splits the interleaved frames
    // into one float buffer per channel. -32768 becomes -1.0, and 32767 falls just short of 1.0.
    bool encode(const unsigned char *pcm, int32_t frames) override {
        float **buffer = vorbis_analysis_buffer(&dsp_, frames);
        constexpr float kScale = 1.0f / 32768.0f;
        if (channels_ == 2) {
            float *left = buffer[0];
            float *right = buffer[1];
            for (int32_t i = 0; i < frames; i++) {
                int16_t l, r;
                std::memcpy(&l, pcm + 4 * static_cast<size_t>(i), 2);
                std::memcpy(&r, pcm + 4 * static_cast<size_t>(i) + 2, 2);
                left[i] = l * kScale;
                right[i] = r * kScale;
            }
        } else {
            float *mono = buffer[0];
            for (int32_t i = 0; i < frames; i++) {
                int16_t s;
                std::memcpy(&s, pcm + 2 * static_cast<size_t>(i), 2);
                mono[i] = s * kScale;
            }
        }
        // Tells the library how many frames were really filled in; it must not exceed the number
        // asked for above.
        vorbis_analysis_wrote(&dsp_, frames);
        return drain();
    }

    void end() override {
        // The end of the data: the last packets, the page with the end mark.
        if (streamMade_ && !file_->failed) {
            // A count of 0 marks the end of the data, so the analysis gives out what it still
            // holds, with the last packet marked.
            vorbis_analysis_wrote(&dsp_, 0);
            // No extra flush is needed: once the last packet is in the stream, pageout gives out a
            // part-filled page too.
            drain();
        }
        clear();
    }

private:
    // An Ogg page is in two pieces, and the header has to go first. If it fails, the body is not
    // tried.
    bool writePage(const ogg_page &page) {
        return file_->write(page.header, static_cast<size_t>(page.header_len)) &&
               file_->write(page.body, static_cast<size_t>(page.body_len));
    }

    // Encodes the blocks the analysis has ready and writes the full pages.
    bool drain() {
        ogg_packet packet;
        ogg_page page;
        // One block may yield no packet yet or several, and a packet need not fill a page, hence
        // three nested loops. Each runs until its stage has nothing ready, and what is left waits
        // for the next call.
        while (vorbis_analysis_blockout(&dsp_, &block_) == 1) {
            vorbis_analysis(&block_, nullptr);
            vorbis_bitrate_addblock(&block_);
            while (vorbis_bitrate_flushpacket(&dsp_, &packet)) {
                ogg_stream_packetin(&stream_, &packet);
                while (ogg_stream_pageout(&stream_, &page) != 0)
                    if (!writePage(page)) return false;
            }
        }
        return true;
    }

    void clear() {
        if (streamMade_) {
            // Goes from the users to what they use: the block refers to the analysis state, and
            // that state to info_, which is therefore cleared last.
            ogg_stream_clear(&stream_);
            vorbis_block_clear(&block_);
            vorbis_dsp_clear(&dsp_);
            vorbis_comment_clear(&comment_);
        }
        if (infoMade_) vorbis_info_clear(&info_);
        streamMade_ = false;
        infoMade_ = false;
    }

    EncodedFile *file_ = nullptr;
    int channels_ = 2;
    bool infoMade_ = false;
    bool streamMade_ = false;
    vorbis_info info_{};
    vorbis_comment comment_{};
    vorbis_dsp_state dsp_{};
    vorbis_block block_{};
    ogg_stream_state stream_{};
};

}  // namespace

// A player's two writers, each on the player's copy of its driver record,
// and their settings (which persist from run to run).
struct EncodedWriterSet {
    // The encoders stand before the files because the files are given their addresses. Those
    // addresses also mean that the set can't be copied or moved.
    FlacEncoder flacEncoder;
    VorbisEncoder vorbisEncoder;
    EncodedFile flac{&flacOutputDriver(), FileFormat::Flac, &flacEncoder};
    EncodedFile vorbis{&vorbisOutputDriver(), FileFormat::Ogg, &vorbisEncoder};
    int32_t flacLevel = kFlacDefaultLevel;
    double vorbisQuality = kVorbisDefaultQuality;

    // closeDriver() leaves the names null, which free() accepts, so this matters when a name is
    // still held.
    ~EncodedWriterSet() {
        free(flac.fileName);
        free(vorbis.fileName);
    }
};

void OutputPartFree::operator()(EncodedWriterSet *p) const { delete p; }

namespace {

// Made on first use. The constructor fetches the two driver records, which creates the driver set
// as well if it is not there yet.
EncodedWriterSet &encodedWriters() {
    OutputPart<EncodedWriterSet> &part = outputState().encodedWriters;
    if (!part) part.reset(new EncodedWriterSet);
    return *part;
}

int32_t &flacLevelSetting() { return encodedWriters().flacLevel; }
double &vorbisQualitySetting() { return encodedWriters().vorbisQuality; }

// Fits the encoding to the format before anything is opened, because begin() reads the channels
// and sample size from the driver. With a name the file is opened now, but its stream waits for a
// title; without one nothing is opened until PM_REQ_PLAY_START.
int32_t openDriver(EncodedFile &f) {
    uint32_t add = 0, remove = 0;
    formatEncodingNeeds(f.format, f.driver->encoding, &add, &remove);
    f.driver->encoding = adjustEncoding(f.driver->encoding, add, remove);
    f.close();
    f.failed = false;
    if (f.driver->name) {
        f.driver->flags &= ~static_cast<uint32_t>(ODF_AUTO_NAME);
        return f.open(f.driver->name, false);
    }
    f.driver->flags |= ODF_AUTO_NAME;
    return 0;
}

void closeDriver(EncodedFile &f) {
    f.close();
    free(f.fileName);
    f.fileName = nullptr;
}

// A name passed with the request goes before the one from the song hook.
const char *songName(void *arg) {
    if (arg) return static_cast<const char *>(arg);
    return outputSongName();
}

// Starts and ends songs. With per-song files each start closes the previous file and opens the
// next; with a named file the songs follow one another in a single stream, which carries the first
// one's title.
int32_t control(EncodedFile &f, int32_t request, void *arg) {
    switch (request) {
    case PM_REQ_DISCARD: return 0;
    case PM_REQ_PLAY_START: {
        if (!(f.driver->flags & ODF_AUTO_NAME)) {
            // A named file: its stream starts with the first song.
            if (f.fd >= 0 && !f.started && !f.failed) f.start(songTitle());
            // The answer is -1 whether or not the stream started; a failed start shows when the
            // next writeSamples() returns -1.
            return -1;
        }
        f.close();
        const char *song = songName(arg);
        std::string out = perSongFileName(song, f.format, f.driver->encoding);
        if (out.empty()) {
            ctlMessage(MSG_ERROR, LV_NORMAL, "%s: %s", f.driver->description, "No song name for the output file");
            return -1;
        }
        ctlMessage(MSG_INFO, LV_NORMAL, "Output %s", out.c_str());
        if (f.open(out.c_str(), true) != 0) return -1;
        return f.start(songTitle()) ? 0 : -1;
    }
    case PM_REQ_PLAY_END:
        if (!(f.driver->flags & ODF_AUTO_NAME)) return -1;
        // Ends the song's stream at once, so the file is complete before the next song begins.
        f.close();
        return 0;
    default: return -1;
    }
}

// A number that fills the whole text.
bool wholeNumber(const char *text, double *value) {
    if (!text || !*text) return false;
    char *end = nullptr;
    // strtod() sets errno on overflow but does not clear it, so an old error would otherwise
    // reject a good number. "1e400" is refused through errno, "inf" through isfinite() and "5x"
    // through the end pointer.
    errno = 0;
    double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno != 0 || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

}  // namespace

int setFlacLevel(const char *text) {
    double v = 0;
    // Compared as a number, so "5.0" is taken as 5 while "5.5" is refused. A refused text leaves
    // the setting as it was.
    if (!wholeNumber(text, &v) || v != std::floor(v) || v < 0 || v > 8) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "FLAC compression level must be a whole number between 0 and 8, not `%s'",
                   text ? text : "");
        return 1;
    }
    flacLevelSetting() = static_cast<int32_t>(v);
    return 0;
}

int setVorbisQuality(const char *text) {
    double v = 0;
    // Fractions are allowed: "4.5" reaches libvorbis as 0.45.
    if (!wholeNumber(text, &v) || v < -1 || v > 10) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "Ogg Vorbis quality must be between -1 and 10, not `%s'", text ? text : "");
        return 1;
    }
    vorbisQualitySetting() = v;
    return 0;
}

int32_t flacLevel() { return flacLevelSetting(); }
double vorbisQuality() { return vorbisQualitySetting(); }
// Settings last from run to run, so going back to the defaults takes this call. A stream already
// started keeps its values.
void resetEncoderSettings() {
    flacLevelSetting() = kFlacDefaultLevel;
    vorbisQualitySetting() = kVorbisDefaultQuality;
}
const char *encoderCommentText() { return kEncoderText; }

// Makes the four functions a driver record points to. They stand outside the unnamed namespace so
// that the driver table can link to them. The file argument is pasted in as an expression, so
// encodedWriters() runs anew with each call instead of being fixed once.
#define KESTRUNE_ENCODED_WRITER_OPS(prefix, file)                                                               \
    int32_t prefix##OpenDriver() { return openDriver(file); }                                                  \
    void prefix##CloseDriver() { closeDriver(file); }                                                          \
    int32_t prefix##WriteSamples(const char *bytes, int32_t count) { return file.writeSamples(bytes, count); } \
    int32_t prefix##Control(int32_t request, void *arg) { return control(file, request, arg); }

KESTRUNE_ENCODED_WRITER_OPS(flac, encodedWriters().flac)
KESTRUNE_ENCODED_WRITER_OPS(vorbis, encodedWriters().vorbis)
