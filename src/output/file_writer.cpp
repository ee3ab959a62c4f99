// The common machinery of the file writers: opening the named file or the
// per-song files, appending data, keeping the header's sizes up to date and
// completing the header on close.
//
// Header sizes: on a file that can seek, every size field is rewritten each
// 128 KiB of data and on close, so the header is never more than 128 KiB
// behind and is exact once the file is closed. A header never claims more
// data than was written: only bytes that reached the file are counted, and
// after a failed write the file is cut back to whole frames. On standard
// output and pipes the sizes cannot be known when the header goes out and
// cannot be rewritten later, so they keep the value 0xFFFFFFFF, which WAV and
// AU readers take as "data until the end of the stream".
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/alloc.h"
#include "common/message.h"
#include "output/file_writer.h"
#include "output/output_state.h"
#include "output/song_file_name.h"
#include "platform/output_file.h"
#include "stream/stream_state.h"

int createOutputFile(const char *name, bool perSong) {
    int fd = platform::outCreate(name, perSong, streamState().protectedInputs);
    if (fd == platform::kRunInputFile) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "%s: %s", name,
                   perSong ? "the output would overwrite a song of this run; not written"
                           : "the output file is one of the files this run reads; not written");
        return -1;
    }
    if (fd == platform::kNotRegularFile) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "%s: %s", name, "Not a regular file");
        return -1;
    }
    if (fd < 0) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "%s: %s", name, std::strerror(errno));
        return -1;
    }
    return fd;
}

namespace {

struct FileWriter {
    FileWriter(OutputDriver *d, FileFormat f, const char *message) : driver(d), format(f), updateMessage(message) {}
    OutputDriver *driver;
    FileFormat format;
    const char *updateMessage;  // null for raw files
    int fd = -1;
    bool toStdout = false;
    char *fileName = nullptr;  // the file being written (owned)
    std::string comment;       // AU comment
    uint64_t bytes = 0;        // data bytes that reached the file
    uint64_t nextUpdate = kHeaderUpdateInterval;
    uint64_t limit = 0;
    bool cannotUpdate = false;  // the header cannot be rewritten (no seeking)
    bool failed = false;        // a write failed; the file takes no more data
};

}  // namespace

// A player's four writers, each on the player's copy of its driver record.
struct FileWriterSet {
    FileWriter wav{&wavOutputDriver(), FileFormat::Wav, "%s: Update RIFF WAVE header (size=%llu)"};
    FileWriter raw{&rawOutputDriver(), FileFormat::Raw, nullptr};
    FileWriter au{&auOutputDriver(), FileFormat::Au, "%s: Update au header (size=%llu)"};
    FileWriter aiff{&aiffOutputDriver(), FileFormat::Aiff, "%s: Update AIFF header"};
    uint64_t testLimit = 0;

    ~FileWriterSet() {
        for (FileWriter *w : {&wav, &raw, &au, &aiff}) free(w->fileName);
    }
};

void OutputPartFree::operator()(FileWriterSet *p) const { delete p; }

namespace {

FileWriterSet &writers() {
    OutputPart<FileWriterSet> &part = outputState().fileWriters;
    if (!part) part.reset(new FileWriterSet);
    return *part;
}

const char *nameOf(const FileWriter &w) { return w.fileName ? w.fileName : w.driver->description; }

// Writes all n bytes, retrying after interruptions; returns the bytes that
// reached the file (n unless an error stopped it; errno tells why).
size_t writeAll(int fd, const unsigned char *p, size_t n) {
    size_t done = 0;
    while (done < n) {
        long r = platform::outWrite(fd, p + done, n - done);
        if (r < 0) {
            if (errno == EINTR) continue;
            return done;
        }
        if (r == 0) {
            errno = ENOSPC;
            return done;
        }
        done += static_cast<size_t>(r);
    }
    return done;
}

void cannotMakeHeader(FileWriter &w, int err) {
    ctlMessage(MSG_WARNING, LV_VERBOSE, "Warning: %s: %s: Can't make valid header", nameOf(w), std::strerror(err));
    w.cannotUpdate = true;
}

// Rewrites the size fields for the data written so far (plus a pad byte).
void updateHeader(FileWriter &w, uint32_t pad = 0) {
    if (w.format == FileFormat::Raw || w.cannotUpdate || w.fd < 0) return;
    int64_t here = platform::outSeek(w.fd, 0, SEEK_CUR);
    if (here < 0) {
        cannotMakeHeader(w, errno);
        return;
    }
    SizeField fields[3];
    int n = formatSizeFields(w.format, w.driver->encoding, w.bytes, pad, fields);
    for (int i = 0; i < n; i++) {
        if (platform::outSeek(w.fd, fields[i].offset, SEEK_SET) < 0) {
            cannotMakeHeader(w, errno);
            platform::outSeek(w.fd, here, SEEK_SET);
            return;
        }
        if (writeAll(w.fd, fields[i].bytes, 4) != 4) {
            ctlMessage(MSG_ERROR, LV_NORMAL, "%s: write: %s", nameOf(w), std::strerror(errno));
            w.cannotUpdate = true;
            w.failed = true;
            platform::outSeek(w.fd, here, SEEK_SET);
            return;
        }
    }
    if (platform::outSeek(w.fd, here, SEEK_SET) < 0) {
        cannotMakeHeader(w, errno);
        w.failed = true;  // the position is lost: no more data can go after it
        return;
    }
    if (w.format == FileFormat::Aiff) ctlMessage(MSG_INFO, LV_DEBUG, w.updateMessage, nameOf(w));
    else ctlMessage(MSG_INFO, LV_DEBUG, w.updateMessage, nameOf(w), static_cast<unsigned long long>(w.bytes));
}

void closeFile(FileWriter &w) {
    if (w.fd < 0) return;
    if (!w.toStdout) {
        uint32_t pad = 0;
        if (!w.cannotUpdate && (w.bytes & 1) && formatPadsOddChunks(w.format) &&
            platform::outSeek(w.fd, 0, SEEK_CUR) >= 0) {
            // RIFF and AIFF chunks of odd length are followed by a pad byte.
            static const unsigned char zero = 0;
            if (writeAll(w.fd, &zero, 1) == 1) pad = 1;
        }
        updateHeader(w, pad);
        if (platform::outClose(w.fd) != 0)
            ctlMessage(MSG_ERROR, LV_NORMAL, "%s: write: %s", nameOf(w), std::strerror(errno));
    }
    w.fd = -1;
    w.driver->fd = -1;
    w.toStdout = false;
}

void resetCounts(FileWriter &w) {
    w.bytes = 0;
    w.nextUpdate = kHeaderUpdateInterval;
    w.cannotUpdate = false;
    w.failed = false;
}

// Opens `name` ("-" is standard output) and writes the header. The AU
// comment is `comment`, or the file name.
int32_t openFile(FileWriter &w, const char *name, bool perSong, const char *comment) {
    free(w.fileName);
    w.fileName = safe_strdup(name);
    resetCounts(w);
    w.limit = formatDataLimit(w.format, w.driver->encoding);
    const uint64_t testLimit = writers().testLimit;
    if (testLimit && testLimit < w.limit) {
        uint64_t frame = static_cast<uint64_t>(encodingFrameBytes(w.driver->encoding));
        w.limit = testLimit / frame * frame;
    }
    if (std::strcmp(name, "-") == 0) {
        w.fd = platform::outStdout();
        w.toStdout = true;
        // Standard output may be a pipe; its header is never rewritten.
        w.cannotUpdate = true;
        w.comment = "(stdout)";
    } else {
        int fd = createOutputFile(name, perSong);
        if (fd < 0) {
            w.failed = true;
            return -1;
        }
        w.fd = fd;
        w.toStdout = false;
        w.comment = comment ? comment : name;
    }
    w.driver->fd = w.fd;
    if (w.format == FileFormat::Raw) return 0;

    unsigned char header[kMaxHeaderSize];
    size_t fixed = formatHeaderSize(w.format, 0);
    formatBuildHeader(w.format, w.driver->encoding, w.driver->rate, w.comment.size(), kUnknownSize, header);
    bool ok = writeAll(w.fd, header, fixed) == fixed;
    if (ok && w.format == FileFormat::Au && !w.comment.empty())
        ok = writeAll(w.fd, reinterpret_cast<const unsigned char *>(w.comment.data()), w.comment.size()) ==
             w.comment.size();
    if (!ok) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "%s: write: %s", name, std::strerror(errno));
        if (!w.toStdout) platform::outClose(w.fd);
        w.fd = -1;
        w.driver->fd = -1;
        w.toStdout = false;
        w.failed = true;
        return -1;
    }
    return 0;
}

int32_t openDriver(FileWriter &w) {
    uint32_t add = 0, remove = 0;
    formatEncodingNeeds(w.format, w.driver->encoding, &add, &remove);
    w.driver->encoding = adjustEncoding(w.driver->encoding, add, remove);
    if (w.fd >= 0) closeFile(w);
    resetCounts(w);
    if (w.driver->name) {
        w.driver->flags &= ~static_cast<uint32_t>(ODF_AUTO_NAME);
        return openFile(w, w.driver->name, false, nullptr);
    }
    w.driver->flags |= ODF_AUTO_NAME;
    return 0;
}

void closeDriver(FileWriter &w) {
    closeFile(w);
    free(w.fileName);
    w.fileName = nullptr;
}

// The header-size offset of the data: the file cut back to whole frames after
// a failed write.
void cutToFrames(FileWriter &w) {
    uint64_t frame = static_cast<uint64_t>(encodingFrameBytes(w.driver->encoding));
    uint64_t whole = w.bytes / frame * frame;
    if (whole == w.bytes || w.toStdout) return;
    int64_t start = static_cast<int64_t>(formatHeaderSize(w.format, w.comment.size()));
    if (platform::outTruncate(w.fd, start + static_cast<int64_t>(whole)) == 0 &&
        platform::outSeek(w.fd, start + static_cast<int64_t>(whole), SEEK_SET) >= 0)
        w.bytes = whole;
}

int32_t writeSamples(FileWriter &w, const char *bytes, int32_t count) {
    if (count < 0) return -1;
    if (w.failed) return -1;  // reported when it happened
    if (w.fd < 0) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "%s: write: %s", nameOf(w), std::strerror(EBADF));
        return -1;
    }
    size_t want = static_cast<size_t>(count);
    bool tooLarge = false;
    if (w.bytes + want > w.limit) {
        want = static_cast<size_t>(w.limit - w.bytes);
        tooLarge = true;
    }
    size_t done = writeAll(w.fd, reinterpret_cast<const unsigned char *>(bytes), want);
    int err = errno;
    w.bytes += done;
    if (done < want || tooLarge) {
        if (done == want) err = EFBIG;  // the format cannot describe more data
        ctlMessage(MSG_ERROR, LV_NORMAL, "%s: write: %s", nameOf(w), std::strerror(err));
        w.failed = true;
        cutToFrames(w);
        updateHeader(w);
        return -1;
    }
    if (w.bytes >= w.nextUpdate) {
        updateHeader(w);
        w.nextUpdate = w.bytes + kHeaderUpdateInterval;
    }
    return count;
}

const char *songName(void *arg) {
    if (arg) return static_cast<const char *>(arg);
    return outputSongName();
}

int32_t control(FileWriter &w, int32_t request, void *arg) {
    switch (request) {
    case PM_REQ_DISCARD: return 0;
    case PM_REQ_PLAY_START: {
        if (!(w.driver->flags & ODF_AUTO_NAME)) return -1;
        if (w.fd >= 0) closeFile(w);
        const char *song = songName(arg);
        std::string out = perSongFileName(song, w.format, w.driver->encoding);
        if (out.empty()) {
            ctlMessage(MSG_ERROR, LV_NORMAL, "%s: %s", w.driver->description, "No song name for the output file");
            return -1;
        }
        ctlMessage(MSG_INFO, LV_NORMAL, "Output %s", out.c_str());
        return openFile(w, out.c_str(), true, song);
    }
    case PM_REQ_PLAY_END:
        if (!(w.driver->flags & ODF_AUTO_NAME)) return -1;
        closeFile(w);
        return 0;
    default: return -1;
    }
}

}  // namespace

void fileWriterSetDataLimitForTest(uint64_t limit) { writers().testLimit = limit; }

#define KESTRUNE_FILE_WRITER_OPS(prefix, writer)                                                              \
    int32_t prefix##OpenDriver() { return openDriver(writer); }                                              \
    void prefix##CloseDriver() { closeDriver(writer); }                                                      \
    int32_t prefix##WriteSamples(const char *bytes, int32_t count) { return writeSamples(writer, bytes, count); } \
    int32_t prefix##Control(int32_t request, void *arg) { return control(writer, request, arg); }

KESTRUNE_FILE_WRITER_OPS(wav, writers().wav)
KESTRUNE_FILE_WRITER_OPS(raw, writers().raw)
KESTRUNE_FILE_WRITER_OPS(au, writers().au)
KESTRUNE_FILE_WRITER_OPS(aiff, writers().aiff)
