// Deflate through zlib: the inflate stream (kind 99) and the in-memory
// encoder and decoder used for archive members kept in memory. All data is
// raw Deflate (no zlib or gzip wrapper): gzip headers are read by our own
// code and ZIP members carry raw Deflate.
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "common/message.h"
#include "stream/decoders.h"
#include "stream/large_block.h"
#include "stream/stream_state.h"
#include "stream/url.h"

namespace {

// A positive value would make zlib expect its own header and reject this data.
constexpr int kRawDeflate = -15;  // window bits: 32 KB window, no wrapper
// One refill takes at most this much from the inner stream; the buffer is part of each
// InflateStream.
constexpr size_t kInputPiece = 16384;
// inflateMemory starts with this size and doubles it as needed: 3000 decoded bytes take blocks of
// 1024, 2048 and then 4096.
constexpr long kFirstBlock = 1024;

// zlib's texts for the faults that the player has always reported in its
// own words on the standard error stream.
void reportZlibFault(const z_stream &z) {
    // zlib leaves the text null when it has none to give, and strcmp needs a string.
    if (!z.msg) return;
    if (strcmp(z.msg, "invalid literal/lengths set") == 0)
        fputs(" incomplete literal tree\n", stderr);
    else if (strcmp(z.msg, "invalid distances set") == 0)
        fputs(" incomplete distance tree\n", stderr);
}

// Only prints the message; the callers stop the decoding themselves.
void reportTooLarge(long limit) {
    ctlMessage(MSG_ERROR, LV_NORMAL, "Compressed data expands past %ld bytes: the rest is refused", limit);
}

// State of one decoding stream. Compressed bytes go from `inner` through `in` into zlib, which
// writes straight into the reader's buffer.
struct InflateStream {
    // Must stay the first member: callers hold a pointer to it, and self() casts that pointer back
    // to the whole struct.
    UrlStream head;
    UrlStream *inner;
    int closeInner;
    long inputLeft;  // -1: until the inner stream ends
    // No more input will come, though zlib may still hold output. `ended` and `failed` are about
    // the decoded side: after the first, reads return 0, after the second, -1.
    bool inputEnded;
    bool ended;
    bool failed;
    // Decoded bytes handed out so far: both the position for inflateTell and the count held
    // against kMaxDecodedStream.
    long delivered;
    z_stream z;
    unsigned char in[kInputPiece];
};

InflateStream *self(UrlStream *s) { return reinterpret_cast<InflateStream *>(s); }

// Call only when zlib has used up its input, because `in` is overwritten. With inputLeft at 20000
// the calls ask for 16384 and then 3616 bytes; the next one sets inputEnded without touching the
// inner stream, so data behind the member is left unread.
void refill(InflateStream *f) {
    long want = static_cast<long>(kInputPiece);
    if (f->inputLeft >= 0 && f->inputLeft < want) want = f->inputLeft;
    long got = want > 0 ? streamRead(f->inner, f->in, want) : 0;
    if (got <= 0) {
        f->inputEnded = true;
        return;
    }
    if (f->inputLeft >= 0) f->inputLeft -= got;
    f->z.next_in = f->in;
    f->z.avail_in = static_cast<uInt>(got);
}

long inflateRead(UrlStream *s, void *buf, long n) {
    InflateStream *f = self(s);
    if (f->failed) {
        errno = EIO;
        return -1;
    }
    if (f->ended) return 0;
    if (f->delivered >= kMaxDecodedStream) {
        reportTooLarge(kMaxDecodedStream);
        f->failed = true;
        errno = EFBIG;
        return -1;
    }
    // The read is cut at the limit, so the bytes up to it still reach the caller and only a later
    // read is refused.
    if (n > kMaxDecodedStream - f->delivered) n = kMaxDecodedStream - f->delivered;
    f->z.next_out = static_cast<Bytef *>(buf);
    f->z.avail_out = static_cast<uInt>(n);
    while (f->z.avail_out > 0) {
        if (f->z.avail_in == 0 && !f->inputEnded) refill(f);
        // Noted before the call, since inflate may use up the input itself. Input drained during
        // the call is no sign of the end: the next pass can refill.
        const bool noInput = f->z.avail_in == 0;
        int rc = inflate(&f->z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            f->ended = true;
            break;
        }
        if (rc == Z_BUF_ERROR || (rc == Z_OK && noInput && f->inputEnded)) {
            // Truncated data: what was decoded is delivered, then the end.
            if (noInput && f->inputEnded) {
                f->ended = true;
                break;
            }
            continue;
        }
        if (rc != Z_OK) {
            reportZlibFault(f->z);
            f->failed = true;
            break;
        }
    }
    long produced = n - static_cast<long>(f->z.avail_out);
    f->delivered += produced;
    // Bytes decoded before a fault are delivered first. If 100 bytes came out, this read returns
    // 100 and the next one returns -1, through the `failed` test at the top.
    if (produced == 0 && f->failed) {
        errno = EIO;
        return -1;
    }
    return produced;
}

long inflateTell(UrlStream *s) { return self(s)->delivered; }

// zlib's state goes first, as `z` lies inside the block freed last. Without closeInner the inner
// stream stays open for its owner.
void inflateClose(UrlStream *s) {
    InflateStream *f = self(s);
    inflateEnd(&f->z);
    if (f->closeInner) streamClose(f->inner);
    free(f);
}

const UrlStreamOps kInflateOps = {inflateRead, nullptr, nullptr, nullptr, inflateTell, inflateClose};

}  // namespace

// When this returns null, `inner` has not been closed, even with closeInner set, so it is still
// the caller's. openAsGzip relies on this when it closes the stream after a failure.
UrlStream *streamInflateOpen(UrlStream *inner, long inputSize, int closeInner) {
    if (!inner) {
        errno = EINVAL;
        streamState().urlErrno = EINVAL;
        return nullptr;
    }
    auto *f = static_cast<InflateStream *>(safe_malloc(sizeof(InflateStream)));
    // Null allocator fields make zlib use its own defaults, and avail_in at 0 makes the first read
    // start with a refill.
    memset(&f->z, 0, sizeof f->z);
    if (inflateInit2(&f->z, kRawDeflate) != Z_OK) {
        free(f);
        errno = ENOMEM;
        streamState().urlErrno = ENOMEM;
        return nullptr;
    }
    urlInitStream(&f->head, URL_INFLATE);
    f->inner = inner;
    f->closeInner = closeInner;
    // Folds each negative size into the one value for "no limit". A size of 0 stays 0 and means no
    // input at all.
    f->inputLeft = inputSize < 0 ? -1 : inputSize;
    f->inputEnded = false;
    f->ended = false;
    f->failed = false;
    f->delivered = 0;
    f->head.ops = &kInflateOps;
    return &f->head;
}

// Returns a block that the caller releases with free(), or null. Empty input is not an error: zlib
// reports no progress with no input left, which counts as truncated data, so a block with length 0
// comes back.
char *inflateMemory(const void *block, long size, long *outLength) {
    *outLength = 0;
    if (size < 0 || (!block && size > 0)) return nullptr;
    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit2(&z, kRawDeflate) != Z_OK) return nullptr;
    // zlib's field is not const, but inflate does not write to its input.
    z.next_in = static_cast<Bytef *>(const_cast<void *>(block));
    z.avail_in = static_cast<uInt>(size);
    long capacity = kFirstBlock;
    char *out = nullptr;
    long used = 0;
    bool ok = false;
    // The allocation may throw, and zlib's state has to be released before the exception leaves.
    try {
        out = static_cast<char *>(safe_large_malloc(static_cast<size_t>(capacity)));
    } catch (...) {
        inflateEnd(&z);
        throw;
    }
    for (;;) {
        if (used == capacity) {
            if (capacity >= kMaxDecodedBlock) {
                reportTooLarge(kMaxDecodedBlock);
                break;
            }
            capacity *= 2;
            if (capacity > kMaxDecodedBlock) capacity = kMaxDecodedBlock;
            try {
                // The helper frees the old block whether it succeeds or throws, so `out` must not
                // be freed again in the handler.
                out = static_cast<char *>(growLargeBlock(out, static_cast<size_t>(used), static_cast<size_t>(capacity)));
            } catch (...) {
                inflateEnd(&z);  // the old block is gone with the failed growth
                throw;
            }
        }
        // Set anew in each round, because growing moves the block.
        z.next_out = reinterpret_cast<Bytef *>(out + used);
        z.avail_out = static_cast<uInt>(capacity - used);
        int rc = inflate(&z, Z_NO_FLUSH);
        // With a capacity of 2048 and 48 bytes still free, 2000 are in use.
        used = capacity - static_cast<long>(z.avail_out);
        if (rc == Z_STREAM_END) {
            ok = true;
            break;
        }
        // The block was grown before the call if it was full, so a lack of progress here comes
        // from missing input, not from missing room.
        if (rc == Z_BUF_ERROR && z.avail_in == 0) {
            ok = true;  // truncated: keep what was decoded
            break;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            reportZlibFault(z);
            break;
        }
    }
    // Each break out of the loop comes through here, so zlib's state is released once, and `ok`
    // then decides what happens to the block.
    inflateEnd(&z);
    if (!ok) {
        free(out);
        return nullptr;
    }
    *outLength = used;
    return out;
}

// Returns raw Deflate data that inflateMemory can read back, in a block to release with free().
// Empty input still gives a few bytes, since Deflate has to mark its end.
char *deflateMemory(const void *block, long size, int level, long *outLength) {
    *outLength = 0;
    if (size < 0 || (!block && size > 0) || size > kMaxDecodedBlock) return nullptr;
    z_stream z;
    memset(&z, 0, sizeof z);
    // A level outside zlib's range fails here and gives null.
    if (deflateInit2(&z, level, Z_DEFLATED, kRawDeflate, 8, Z_DEFAULT_STRATEGY) != Z_OK) return nullptr;
    // The bound depends on the settings just made, so it is asked for after the setup. It is the
    // largest possible output, which lets one deflate call do all the work without a growing loop.
    uLong bound = deflateBound(&z, static_cast<uLong>(size));
    char *out;
    try {
        out = static_cast<char *>(safe_large_malloc(bound));
    } catch (...) {
        deflateEnd(&z);
        throw;
    }
    z.next_in = static_cast<Bytef *>(const_cast<void *>(block));
    z.avail_in = static_cast<uInt>(size);
    z.next_out = reinterpret_cast<Bytef *>(out);
    z.avail_out = static_cast<uInt>(bound);
    int rc = deflate(&z, Z_FINISH);
    long used = static_cast<long>(z.total_out);
    deflateEnd(&z);
    // Any other result means the output is incomplete, so it is dropped.
    if (rc != Z_STREAM_END) {
        free(out);
        return nullptr;
    }
    *outLength = used;
    return out;
}
