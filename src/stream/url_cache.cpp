// The recording cache (kind 10): makes a stream that cannot seek seekable by
// keeping every byte read from it. Readers that look ahead (format probes,
// the gzip test) seek back into the recording; once they have decided,
// streamCacheStop lets the rest flow through without being kept.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "stream/url.h"
#include "stream/stream_state.h"

namespace {

constexpr size_t kCacheBlock = 8192;

struct CacheStream {
    UrlStream head;
    UrlStream *inner;
    int closeInner;
    unsigned char **blocks;  // the recording, kCacheBlock bytes each
    size_t blockCount;
    size_t blockSlots;
    size_t recorded;  // bytes in the recording
    size_t pos;       // position in the recording (and the stream's tell)
    bool recording;   // false after streamCacheStop
    bool drained;     // recording freed; reads go straight to the inner stream
};

CacheStream *self(UrlStream *s) { return reinterpret_cast<CacheStream *>(s); }

void freeRecording(CacheStream *c) {
    for (size_t i = 0; i < c->blockCount; i++) free(c->blocks[i]);
    free(c->blocks);
    c->blocks = nullptr;
    c->blockCount = c->blockSlots = 0;
    c->recorded = 0;
}

// Room for at least one more byte at the end of the recording; returns the
// contiguous space available there.
size_t roomAtEnd(CacheStream *c, unsigned char **at) {
    size_t off = c->recorded % kCacheBlock;
    size_t index = c->recorded / kCacheBlock;
    if (index == c->blockCount) {
        if (c->blockCount == c->blockSlots) {
            size_t slots = c->blockSlots ? c->blockSlots * 2 : 16;
            c->blocks = static_cast<unsigned char **>(safe_realloc(c->blocks, slots * sizeof(unsigned char *)));
            c->blockSlots = slots;
        }
        c->blocks[c->blockCount++] = static_cast<unsigned char *>(safe_malloc(kCacheBlock));
    }
    *at = c->blocks[index] + off;
    return kCacheBlock - off;
}

// Reads up to n more bytes of the inner stream into the recording.
long recordMore(CacheStream *c, size_t n) {
    unsigned char *at;
    size_t room = roomAtEnd(c, &at);
    long got = streamRead(c->inner, at, static_cast<long>(n < room ? n : room));
    if (got > 0) c->recorded += static_cast<size_t>(got);
    return got;
}

void copyOut(CacheStream *c, unsigned char *dst, size_t n) {
    while (n > 0) {
        size_t off = c->pos % kCacheBlock;
        size_t take = kCacheBlock - off < n ? kCacheBlock - off : n;
        memcpy(dst, c->blocks[c->pos / kCacheBlock] + off, take);
        dst += take;
        n -= take;
        c->pos += take;
    }
}

long cacheRead(UrlStream *s, void *buf, long n) {
    CacheStream *c = self(s);
    auto *dst = static_cast<unsigned char *>(buf);
    if (!c->drained && c->pos < c->recorded) {
        size_t left = c->recorded - c->pos;
        size_t take = static_cast<size_t>(n) < left ? static_cast<size_t>(n) : left;
        copyOut(c, dst, take);
        if (!c->recording && c->pos == c->recorded) {
            freeRecording(c);
            c->drained = true;
        }
        return static_cast<long>(take);
    }
    if (!c->recording) {
        long got = streamRead(c->inner, dst, n);
        if (got > 0) c->pos += static_cast<size_t>(got);
        return got;
    }
    long got = recordMore(c, static_cast<size_t>(n));
    if (got <= 0) return got;
    copyOut(c, dst, static_cast<size_t>(got));
    return got;
}

int cacheGetc(UrlStream *s) {
    unsigned char b;
    return cacheRead(s, &b, 1) == 1 ? b : -1;
}

long cacheSeek(UrlStream *s, long offset, int whence) {
    CacheStream *c = self(s);
    long prev = static_cast<long>(c->pos);
    long long target;
    switch (whence) {
    case 0: target = offset; break;
    case 1: target = static_cast<long long>(c->pos) + offset; break;
    case 2:
        while (recordMore(c, kCacheBlock) > 0) {
        }
        target = static_cast<long long>(c->recorded) + offset;
        break;
    default: errno = EINVAL; return -1;
    }
    if (target < 0) target = 0;
    while (static_cast<long long>(c->recorded) < target) {
        size_t want = static_cast<size_t>(target - static_cast<long long>(c->recorded));
        if (recordMore(c, want) <= 0) break;
    }
    if (target > static_cast<long long>(c->recorded)) target = static_cast<long long>(c->recorded);
    c->pos = static_cast<size_t>(target);
    return prev;
}

long cacheTell(UrlStream *s) { return static_cast<long>(self(s)->pos); }

void cacheClose(UrlStream *s) {
    CacheStream *c = self(s);
    freeRecording(c);
    if (c->closeInner) streamClose(c->inner);
    free(c);
}

const UrlStreamOps kCacheOps = {cacheRead, nullptr, cacheGetc, cacheSeek, cacheTell, cacheClose};
// After streamCacheStop: what was recorded plays out, and no seek comes back.
const UrlStreamOps kStoppedCacheOps = {cacheRead, nullptr, cacheGetc, nullptr, cacheTell, cacheClose};

// Starts a new recording at the current position, keeping the bytes that
// were recorded but not yet read.
void restartRecording(CacheStream *c) {
    size_t keep = c->drained ? 0 : c->recorded - c->pos;
    unsigned char *tail = nullptr;
    if (keep) {
        tail = static_cast<unsigned char *>(safe_large_malloc(keep));
        copyOut(c, tail, keep);
    }
    freeRecording(c);
    c->pos = 0;
    for (size_t done = 0; done < keep;) {
        unsigned char *at;
        size_t room = roomAtEnd(c, &at);
        size_t take = room < keep - done ? room : keep - done;
        memcpy(at, tail + done, take);
        c->recorded += take;
        done += take;
    }
    free(tail);
    c->recording = true;
    c->drained = false;
    c->head.ops = &kCacheOps;
    c->head.readCount = 0;
    c->head.atEnd = 0;
}

}  // namespace

UrlStream *streamCacheOpen(UrlStream *inner, int closeInner) {
    if (!inner) {
        errno = EINVAL;
        streamState().urlErrno = EINVAL;
        return nullptr;
    }
    if (inner->kind == URL_CACHE && closeInner) {
        restartRecording(self(inner));
        return inner;
    }
    auto *c = static_cast<CacheStream *>(safe_malloc(sizeof(CacheStream)));
    urlInitStream(&c->head, URL_CACHE);
    c->inner = inner;
    c->closeInner = closeInner;
    c->blocks = nullptr;
    c->blockCount = c->blockSlots = 0;
    c->recorded = 0;
    c->pos = 0;
    c->recording = true;
    c->drained = false;
    c->head.ops = &kCacheOps;
    return &c->head;
}

void streamCacheStop(UrlStream *s) {
    if (!s || s->kind != URL_CACHE) return;
    CacheStream *c = self(s);
    c->recording = false;
    s->ops = &kStoppedCacheOps;
    if (c->pos >= c->recorded) {
        freeRecording(c);
        c->drained = true;
    }
}
