// The stream layer's common part: the URL module registry, the error code, and the operations every stream kind shares (read limits,
// readCount, line reading, seeking on streams that cannot seek).
#include "stream/url.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/message.h"
#include "stream/stream_state.h"

namespace {

// A head not yet given its kind's table (or one that was never opened).
const UrlStreamOps kNoOps = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// Buffer size for dropBytes and streamSkip, so a skip of 1300 bytes that has to read takes pieces
// of at most 512, 512 and 276.
constexpr long kSkipPiece = 512;

// Asks the modules from the front, so the one registered last wins where several accept a name.
// The result points into the registry's vector and holds only until a module is added or removed.
RegisteredUrlModule *findModule(const char *name) {
    for (RegisteredUrlModule &r : streamState().modules) {
        const UrlModule *m = r.module;
        if (m->kind != 0 && m->nameTest && m->nameTest(name)) return &r;
    }
    return nullptr;
}

// Bytes the limit still allows; the comparison keeps the unsigned subtraction from wrapping.
uint32_t remainingLimit(const UrlStream *s) { return s->readCount < s->readLimit ? s->readLimit - s->readCount : 0; }

// Reads and drops n bytes through the kind's own read: forward skips on
// streams that cannot seek are not bounded by the read limit.
bool dropBytes(UrlStream *s, long n) {
    char buf[kSkipPiece];
    while (n > 0) {
        long piece = n < kSkipPiece ? n : kSkipPiece;
        long got = s->ops->read(s, buf, piece);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got == 0) s->atEnd = 1;
            // Running into the end counts as success, so a skip past it just stops there; only a
            // read error gives false.
            return got == 0;
        }
        n -= got;
    }
    return true;
}

}  // namespace

void urlRegisterModule(const UrlModule *m) {
    if (!m) return;
    std::vector<RegisteredUrlModule> &modules = streamState().modules;
    // A second registration must not add an entry: the first one keeps both its place and its
    // initDone flag.
    for (const RegisteredUrlModule &r : modules)
        if (r.module == m) return;
    modules.insert(modules.begin(), RegisteredUrlModule{m, false});
}

void urlUnregisterModule(const UrlModule *m) {
    std::vector<RegisteredUrlModule> &modules = streamState().modules;
    for (auto r = modules.begin(); r != modules.end(); ++r) {
        if (r->module == m) {
            modules.erase(r);
            return;
        }
    }
}

void urlRegisterDefaultModules() {
    // Registering pushes at the head, so the directory module is asked first.
    urlRegisterModule(&urlFileModule);
    urlRegisterModule(&urlDirModule);
}

UrlStream *streamOpen(const char *name) {
    if (!name) name = "";
    StreamState &S = streamState();
    RegisteredUrlModule *r = findModule(name);
    if (!r) {
        S.urlErrno = URLERR_NOURL;
        errno = ENOENT;
        return nullptr;
    }
    // init is put off until a name first selects the module. When it fails, initDone stays false
    // and the next open tries again.
    if (!r->initDone && r->module->init) {
        if (r->module->init() < 0) return nullptr;
    }
    r->initDone = true;
    S.urlErrno = URLERR_NONE;
    // Cleared so that a non-zero errno after a failed open can be taken as that open's own reason.
    errno = 0;
    UrlStream *s = r->module->open(name);
    if (!s && errno != 0) S.urlErrno = errno;
    return s;
}

int streamKindOf(const char *name) {
    const RegisteredUrlModule *r = findModule(name ? name : "");
    return r ? r->module->kind : -1;
}

long streamRead(UrlStream *s, void *buf, long n) {
    if (n <= 0) return 0;
    StreamState &S = streamState();
    S.urlErrno = URLERR_NONE;
    uint32_t left = remainingLimit(s);
    // A used-up limit looks just like the end of the data: atEnd is set and 0 returned without
    // asking the kind.
    if (left == 0) {
        s->atEnd = 1;
        return 0;
    }
    // With a limit of 100 and 90 bytes already read, a request for 50 is cut to 10.
    if (static_cast<unsigned long>(n) > left) n = static_cast<long>(left);
    long got = s->ops->read(s, buf, n);
    if (got > 0)
        s->readCount += static_cast<uint32_t>(got);
    else if (got == 0)
        s->atEnd = 1;
    else if (errno != 0)
        S.urlErrno = errno;
    return got;
}

long streamReadRetry(UrlStream *s, void *buf, long n) {
    long got;
    do {
        got = streamRead(s, buf, n);
    } while (got == -1 && errno == EINTR);
    return got;
}

// Repeats short reads until n bytes are in. An error after some bytes yields the partial total;
// the error result itself comes back only when nothing was read.
long streamReadFull(UrlStream *s, void *buf, long n) {
    char *p = static_cast<char *>(buf);
    long total = 0;
    long got = 0;
    while (total < n) {
        got = streamReadRetry(s, p + total, n - total);
        if (got <= 0) break;
        total += got;
    }
    return total > 0 ? total : got;
}

char *streamGets(UrlStream *s, char *buf, int n) {
    if (n <= 0) return nullptr;
    uint32_t left = remainingLimit(s);
    if (left == 0) {
        s->atEnd = 1;
        return nullptr;
    }
    if (s->ops->gets) {
        // gets stores at most n - 1 characters and a terminator, hence the extra one: with 10
        // bytes left, an n of 256 becomes 11.
        if (static_cast<uint32_t>(n) - 1 > left) n = static_cast<int>(left + 1);
        char *r = s->ops->gets(s, buf, n);
        if (r)
            s->readCount += static_cast<uint32_t>(strlen(r));
        else
            s->atEnd = 1;
        return r;
    }
    // Without a gets entry the line is built through streamGetc, which does the counting and limit
    // check for each byte. The newline is kept in buf.
    const int newline = streamState().urlNewlineCode;
    int i = 0;
    while (i < n - 1) {
        int c = streamGetc(s);
        if (c < 0) break;
        buf[i++] = static_cast<char>(c);
        if (c == newline) break;
    }
    buf[i] = '\0';
    // Null means no byte came although there was room for one; n == 1 gives an empty string
    // instead.
    if (i == 0 && n > 1) return nullptr;
    return buf;
}

int streamGetc(UrlStream *s) {
    if (remainingLimit(s) == 0) {
        s->atEnd = 1;
        return -1;
    }
    if (s->ops->getc) {
        int c = s->ops->getc(s);
        if (c >= 0)
            s->readCount++;
        else
            s->atEnd = 1;
        return c;
    }
    // Unsigned, so that a byte of 0xFF comes back as 255 and not as the -1 that marks the end.
    unsigned char b;
    return streamRead(s, &b, 1) == 1 ? b : -1;
}

// Returns the position before the move, not the new one, or -1 on failure.
long streamSeek(UrlStream *s, long offset, int whence) {
    if (s->ops->seek) {
        // The read limit counts afresh from a seek, even from one that then fails.
        s->readCount = 0;
        long prev = s->ops->seek(s, offset, whence);
        if (prev != -1) s->atEnd = 0;
        return prev;
    }
    long skip;
    long prev = streamTell(s);
    // Without a seek entry only forward moves work, done by reading: from position 100, whence 0
    // with offset 150 drops 50 bytes. Backward moves and whence 2 get EPERM.
    if (whence == 1 && offset >= 0) {
        skip = offset;
    } else if (whence == 0 && prev >= 0 && offset >= prev) {
        skip = offset - prev;
    } else {
        errno = EPERM;
        streamState().urlErrno = EPERM;
        return -1;
    }
    if (skip > 0 && !dropBytes(s, skip)) {
        streamState().urlErrno = errno;
        return -1;
    }
    s->readCount = 0;
    return prev;
}

// For a kind without a tell entry the answer is readCount, which restarts at 0 after a seek, a
// rewind or a new limit.
long streamTell(UrlStream *s) {
    if (s->ops->tell) return s->ops->tell(s);
    return static_cast<long>(s->readCount);
}

void streamSkip(UrlStream *s, long n) {
    if (n <= 0) return;
    uint32_t left = remainingLimit(s);
    if (s->ops->seek) {
        // Unlike streamSeek, a skip uses up the read limit, so the step is cut to what is left and
        // added to readCount. If the seek fails, the loop below reads the bytes instead.
        long step = static_cast<unsigned long>(n) > left ? static_cast<long>(left) : n;
        if (s->ops->seek(s, step, 1) != -1) {
            s->readCount += static_cast<uint32_t>(step);
            return;
        }
    }
    char buf[kSkipPiece];
    while (n > 0) {
        long got = streamReadRetry(s, buf, n < kSkipPiece ? n : kSkipPiece);
        if (got <= 0) return;
        n -= got;
    }
}

// On a stream that cannot seek only the counters are reset; the data goes on from where it was.
void streamRewind(UrlStream *s) {
    if (s->ops->seek) s->ops->seek(s, 0, 0);
    s->readCount = 0;
    s->atEnd = 0;
}

// The limit counts from the current position. Clearing atEnd lets a stream that ended only at its
// old limit be read further.
void streamSetReadLimit(UrlStream *s, long n) {
    s->readLimit = (n < 0 || static_cast<unsigned long>(n) > kUrlNoLimit) ? kUrlNoLimit : static_cast<uint32_t>(n);
    s->readCount = 0;
    s->atEnd = 0;
}

void streamClose(UrlStream *s) {
    // Closing may change errno; restoring it lets a caller clean up and still report the earlier
    // failure.
    int saved = errno;
    if (!s) {
        fputs("URL stream structure is NULL?\n", stderr);
    } else if (!s->ops->close) {
        fprintf(stderr, "URL Error: Already URL is closed (type=%d)\n", s->kind);
    } else {
        s->ops->close(s);
    }
    errno = saved;
}

void StreamCloser::operator()(UrlStream *s) const {
    if (s) streamClose(s);
}

void urlWarning(const char *fmt, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    // Passed through "%s" so that percent signs in the finished text are not taken as formats
    // again.
    ctlMessage(MSG_WARNING, LV_NORMAL, "%s", text);
}

void urlInitStream(UrlStream *s, int kind) {
    s->kind = kind;
    // ops is never null, so its entries can be tested at once, but the opener must install the
    // kind's table before the first read.
    s->ops = &kNoOps;
    s->readCount = 0;
    s->readLimit = kUrlNoLimit;
    s->atEnd = 0;
}
