// Opening files by name: as given, then in each directory of the search path
// (newest first), with ".gz" files read through the gzip decoder.
#include "stream/file_search.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "common/text_util.h"
#include "common/message.h"
#include "platform/platform.h"
#include "stream/gzip_open.h"
#include "stream/stream_state.h"
#include "stream/url.h"

// One directory of a player's search path.
struct SearchPathNode {
    // A heap copy made by addToPathList and owned by the node; freeSearchPath frees both.
    char *dir;
    SearchPathNode *next;
};

namespace {

// Counts characters without the terminator, so a buffer for a name needs one byte more.
constexpr size_t kMaxName = 1023;


// Names that say where they are: never looked for along the search path.
bool namesItsPlace(const char *name) {
    // The backslash is tested on its own, so a name that starts with one skips the search path
    // whatever isPathSep says about it.
    return platform::isPathSep(name[0]) || name[0] == '\\' || platform::isAbsolutePath(name) ||
           hasDriveLetter(name) || startsWithNoCase(name, "file:") || startsWithNoCase(name, "mime:");
}

// Takes over `s`: the result is `s` itself, a cache around it, or a decoder that owns it. On
// failure the stream is closed here, so the caller has nothing left to release.
UrlStream *openAsGzip(UrlStream *s) {
    // The signature test consumes bytes that must be read again, so a stream that cannot seek
    // first gets a cache that can be rewound.
    if (!streamCanSeek(s)) s = streamCacheOpen(s, 1);
    bool gz = streamHasGzipSignature(s);
    streamRewind(s);
    if (!gz) return s;
    UrlStream *g = openGzipStream(s);
    if (!g) {
        // streamClose may change errno, so it is saved first. A 0 becomes EIO because notFound
        // counts 0 as a missing file, and openFile would then go on searching past a file that
        // exists.
        int e = errno ? errno : EIO;
        streamClose(s);
        errno = e;
        return nullptr;
    }
    // The decoder reads forward only: what it has read need not be kept.
    if (g != s && s->kind == URL_CACHE) streamCacheStop(s);
    return g;
}

// One name: a stream of its module (archive members included).
UrlStream *tryName(const char *name, int decompress) {
    UrlStream *s = streamOpen(name);
    if (!s) return nullptr;
    if (decompress && endsWithNoCase(name, ".gz")) return openAsGzip(s);
    return s;
}

// An errno of 0 means the open failed without giving a reason; it lets the search go on, just like
// ENOENT.
bool notFound(int e) { return e == ENOENT || e == 0; }

// Takes ownership of `s`, also when the allocation throws.
OpenedFile *wrap(UrlStream *s) {
    OpenedFile *f = nullptr;
    try {
        f = static_cast<OpenedFile *>(safe_malloc(sizeof(OpenedFile)));
    } catch (...) {
        streamClose(s);  // the run ends: the stream opened for it closes
        throw;
    }
    f->url = s;
    f->tmpName = nullptr;
    return f;
}

void reportError(const char *name, int e) {
    ctlMessage(MSG_ERROR, LV_NORMAL, "%s: %s", name, e ? errorText(e) : "Can't open file");
}

}  // namespace

void addToPathList(const char *dir) {
    if (!dir) return;
    SearchPathNode *&path = streamState().searchPath;
    // `p` points at the link that leads to the node, not at the node, so unlinking works the same
    // for the head and for later entries.
    for (SearchPathNode **p = &path; *p; p = &(*p)->next) {
        if (strcmp((*p)->dir, dir) == 0) {
            SearchPathNode *n = *p;
            *p = n->next;
            // With A, B, C in the list, adding C again gives C, A, B: the node is reused and
            // nothing is allocated.
            n->next = path;
            path = n;
            return;
        }
    }
    auto *n = static_cast<SearchPathNode *>(safe_malloc(sizeof(SearchPathNode)));
    n->dir = safe_strdup(dir);
    n->next = path;
    path = n;
}

void freeSearchPath(SearchPathNode *&path) {
    while (path) {
        // The link is read before the node that holds it is freed.
        SearchPathNode *next = path->next;
        free(path->dir);
        free(path);
        path = next;
    }
}

void clearPathList() { freeSearchPath(streamState().searchPath); }

int pathListCount() {
    int n = 0;
    for (SearchPathNode *p = streamState().searchPath; p; p = p->next) n++;
    return n;
}

// Counts `i` down along the list, so a negative index or one past the end gives null.
const char *pathListEntry(int i) {
    for (SearchPathNode *p = streamState().searchPath; p; p = p->next, i--)
        if (i == 0) return p->dir;
    return nullptr;
}

OpenedFile *openFile(const char *name, int decompress, int reportLevel) {
    if (!name || !*name) {
        if (reportLevel) ctlMessage(MSG_ERROR, LV_NORMAL, "Attempted to open nameless file.");
        return nullptr;
    }
    size_t len = strlen(name);
    if (len > kMaxName) {
        // Cutting the name would open some other file.
        errno = ENAMETOOLONG;
        if (reportLevel) reportError(name, ENAMETOOLONG);
        return nullptr;
    }
    if (reportLevel) ctlMessage(MSG_INFO, LV_DEBUG, "Trying to open %s", name);
    UrlStream *s = tryName(name, decompress);
    if (s) return wrap(s);
    // Saved at once, since the message calls below may change errno.
    int e = errno;
    // A file that is there but cannot be opened, for example for lack of permission, ends the
    // search. Going on could open a different file of the same name from the search path.
    if (!notFound(e)) {
        if (reportLevel) reportError(name, e);
        return nullptr;
    }
    if (!namesItsPlace(name)) {
        char candidate[kMaxName + 1];
        for (SearchPathNode *p = streamState().searchPath; p; p = p->next) {
            size_t dl = strlen(p->dir);
            // Directory "songs" and name "a.mid" need a separator between them. "pack.zip#" and
            // "a.mid" join directly to "pack.zip#a.mid", because '#' already divides an archive
            // from its member.
            bool sep = dl > 0 && !platform::isPathSep(p->dir[dl - 1]) && p->dir[dl - 1] != '#' && name[0] != '#';
            // A combination too long for a name cannot be a file we could open.
            if (dl + (sep ? 1 : 0) + len > kMaxName) continue;
            memcpy(candidate, p->dir, dl);
            if (sep) candidate[dl++] = platform::kPathSep;
            // The extra byte is the terminator; the length check above leaves room for it in the
            // 1024 bytes of `candidate`.
            memcpy(candidate + dl, name, len + 1);
            if (reportLevel) ctlMessage(MSG_INFO, LV_DEBUG, "Trying to open %s", candidate);
            s = tryName(candidate, decompress);
            if (s) return wrap(s);
            e = errno;
            if (!notFound(e)) {
                if (reportLevel) reportError(candidate, e);
                return nullptr;
            }
        }
    }
    if (reportLevel > 1) reportError(name, e);
    // A caller that gets null after an unsuccessful search finds a nonzero errno, even if the last
    // try left none.
    errno = e ? e : ENOENT;
    return nullptr;
}

void closeFile(OpenedFile *f) {
    if (!f) return;
    int saved = errno;
    // The stream is closed before its file is removed, since some platforms refuse to delete an
    // open file.
    if (f->url) streamClose(f->url);
    if (f->tmpName) {
        remove(f->tmpName);
        free(f->tmpName);
    }
    free(f);
    errno = saved;
}

char *fileGets(char *buf, int n, OpenedFile *f) { return streamGets(f->url, buf, n); }

long fileRead(void *buf, long size, long nitems, OpenedFile *f) {
    // Also keeps the division below from dividing by zero.
    if (size <= 0 || nitems <= 0) return 0;
    // Keeps size * nitems within a long. With a 32-bit long and size 4, at most 536870911 items
    // are asked for.
    if (nitems > LONG_MAX / size) nitems = LONG_MAX / size;
    long got = streamReadFull(f->url, buf, size * nitems);
    if (got < 0) return -1;
    // Ten bytes read with size 4 count as 2 items; the last 2 bytes are consumed but not counted.
    return got / size;
}

long fileSeek(OpenedFile *f, long offset, int whence) {
    long prev = streamSeek(f->url, offset, whence);
    if (prev == -1) ctlMessage(MSG_WARNING, LV_NORMAL, "Warning: Can't seek file position");
    return prev;
}

long fileTell(OpenedFile *f) {
    long pos = streamTell(f->url);
    if (pos == -1) {
        ctlMessage(MSG_WARNING, LV_NORMAL, "Warning: Can't get current file position");
        return static_cast<long>(f->url->readCount);
    }
    return pos;
}

int lastFileError() {
    // The stream layer's code goes before errno. It can hold a plain errno value, such as the
    // ENOMEM set by openGzipStream, and such a value is returned unchanged.
    const int e = streamState().urlErrno;
    if (e == URLERR_NONE) return errno;
    if (e == URLERR_NOURL) return ENOENT;
    return e;
}
