// The gzip header (RFC 1952) in front of Deflate data, on streams and on
// memory, and opening a ".gz" file through the inflate stream.
#include <cerrno>

#include "common/byte_reader.h"
#include "stream/decoders.h"
#include "stream/gzip_open.h"
#include "stream/stream_state.h"
#include "stream/url.h"

namespace {

constexpr int kPrefixSize = 128;  // MacBinary-style header some archivers put in front
enum : uint8_t {
    kFlagHeaderCrc = 0x02,
    kFlagExtra = 0x04,
    kFlagName = 0x08,
    kFlagComment = 0x10,
    kFlagEncrypted = 0x20,  // old gzip's encryption bit: nothing we can read
};
constexpr uint8_t kMethodDeflate = 8;

bool skipText(ByteReader &r) {
    for (;;) {
        int c = r.byte();
        if (c < 0) return false;
        if (c == 0) return true;
    }
}

// The optional fields come in the order RFC 1952 gives them: extra field,
// name, comment, then the header CRC.
bool readHeader(ByteReader &r) {
    int c = r.byte();
    if (c == 0) {
        if (!r.skipExactly(kPrefixSize - 1)) return false;
        c = r.byte();
    }
    uint8_t id2, method, flags;
    if (c != 0x1f || !r.u8(&id2) || id2 != 0x8b || !r.u8(&method) || method != kMethodDeflate) return false;
    if (!r.u8(&flags) || (flags & kFlagEncrypted)) return false;
    if (!r.skipExactly(6)) return false;  // time, extra flags, OS
    if (flags & kFlagExtra) {
        uint16_t n;
        if (!r.u16le(&n) || !r.skipExactly(n)) return false;
    }
    if ((flags & kFlagName) && !skipText(r)) return false;
    if ((flags & kFlagComment) && !skipText(r)) return false;
    if ((flags & kFlagHeaderCrc) && !r.skipExactly(2)) return false;
    return true;
}

}  // namespace

int gzipHeaderCheck(UrlStream *s) {
    if (!s) return -1;
    ByteReader r(s);
    r.setReadAhead(false);  // the stream must stand at the compressed data
    return readHeader(r) ? kGzipHeaderFound : -1;
}

int gzipHeaderCheckMemory(const void *block, long size, long *headerLength) {
    if (!block || size <= 0) return -1;
    ByteReader r(static_cast<const uint8_t *>(block), static_cast<size_t>(size));
    if (!readHeader(r)) return -1;
    if (headerLength) *headerLength = static_cast<long>(r.consumed());
    return kGzipHeaderFound;
}

UrlStream *openGzipStream(UrlStream *inner) {
    if (gzipHeaderCheck(inner) != kGzipHeaderFound) {
        streamRewind(inner);
        return inner;
    }
    UrlStream *g = streamInflateOpen(inner, -1, 1);
    if (!g) {
        errno = ENOMEM;
        streamState().urlErrno = ENOMEM;
    }
    return g;
}
