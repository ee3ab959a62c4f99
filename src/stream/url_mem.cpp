// Memory streams (kind 8): a block of bytes read like a file.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "stream/url.h"
#include "stream/stream_state.h"

namespace {

// head must stay the first field, since self() casts the head's address back to the whole record.
// pos never exceeds size, which keeps size - pos from wrapping.
struct MemStream {
    UrlStream head;
    char *memory;
    size_t size;
    size_t pos;
    int freeOnClose;
};

MemStream *self(UrlStream *s) { return reinterpret_cast<MemStream *>(s); }

long memRead(UrlStream *s, void *buf, long n) {
    MemStream *m = self(s);
    size_t left = m->size - m->pos;
    size_t take = static_cast<size_t>(n) < left ? static_cast<size_t>(n) : left;
    // An empty stream may have a null memory pointer, which must not reach memcpy.
    if (take) memcpy(buf, m->memory + m->pos, take);
    m->pos += take;
    return static_cast<long>(take);
}

char *memGets(UrlStream *s, char *buf, int n) {
    MemStream *m = self(s);
    if (n <= 0) return nullptr;
    // Room for the terminator alone: an empty string, even at the end, and pos stays.
    if (n == 1) {
        buf[0] = '\0';
        return buf;
    }
    if (m->pos >= m->size) return nullptr;
    size_t left = m->size - m->pos;
    size_t most = static_cast<size_t>(n - 1) < left ? static_cast<size_t>(n - 1) : left;
    const char *src = m->memory + m->pos;
    // The newline is kept: from "ab\ncd", n = 10 takes 3 bytes, while n = 3 searches and takes
    // only "ab".
    const void *nl = memchr(src, streamState().urlNewlineCode, most);
    size_t take = nl ? static_cast<size_t>(static_cast<const char *>(nl) - src) + 1 : most;
    memcpy(buf, src, take);
    buf[take] = '\0';
    m->pos += take;
    return buf;
}

int memGetc(UrlStream *s) {
    MemStream *m = self(s);
    if (m->pos >= m->size) return -1;
    return static_cast<unsigned char>(m->memory[m->pos++]);
}

long memSeek(UrlStream *s, long offset, int whence) {
    MemStream *m = self(s);
    long long base;
    switch (whence) {
    case 0: base = 0; break;
    case 1: base = static_cast<long long>(m->pos); break;
    case 2: base = static_cast<long long>(m->size); break;
    default: errno = EINVAL; return -1;
    }
    long prev = static_cast<long>(m->pos);
    long long target = base + offset;
    // Targets outside the block are clamped, not refused: from pos 40, offset -50 with whence 1
    // gives -10 and lands at 0.
    if (target < 0) target = 0;
    if (target > static_cast<long long>(m->size)) target = static_cast<long long>(m->size);
    m->pos = static_cast<size_t>(target);
    return prev;
}

long memTell(UrlStream *s) { return static_cast<long>(self(s)->pos); }

void memClose(UrlStream *s) {
    MemStream *m = self(s);
    // Without freeOnClose the caller keeps the block and must leave it in place until the stream
    // is closed.
    if (m->freeOnClose) free(m->memory);
    free(m);
}

const UrlStreamOps kMemOps = {memRead, memGets, memGetc, memSeek, memTell, memClose};

}  // namespace

UrlStream *streamMemOpen(char *memory, long size, int freeOnClose) {
    // A null block is accepted with size 0. On refusal the block is not freed, whatever
    // freeOnClose says.
    if (size < 0 || (!memory && size > 0)) {
        errno = EINVAL;
        streamState().urlErrno = EINVAL;
        return nullptr;
    }
    auto *m = static_cast<MemStream *>(safe_malloc(sizeof(MemStream)));
    urlInitStream(&m->head, URL_MEM);
    m->memory = memory;
    m->size = static_cast<size_t>(size);
    m->pos = 0;
    m->freeOnClose = freeOnClose;
    m->head.ops = &kMemOps;
    return &m->head;
}
