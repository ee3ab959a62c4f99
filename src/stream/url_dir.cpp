// The directory module (kind 2): "dir:" names and names ending in a path
// separator read as the list of the directory's entries, one entry per line
// read (without a newline).
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "common/dir_list.h"
#include "common/text_util.h"
#include "platform/platform.h"
#include "stream/url.h"

namespace {

struct DirStream {
    UrlStream head;
    DirListing *dir;
    char entry[kMaxDirEntryName + 1];
    size_t entryLen;
    size_t entryPos;  // bytes of the entry already handed out
};

DirStream *self(UrlStream *s) { return reinterpret_cast<DirStream *>(s); }

bool dirNameTest(const char *name) {
    if (startsWithNoCase(name, "dir:")) return true;
    size_t n = strlen(name);
    return n > 0 && platform::isPathSep(name[n - 1]);
}

// Makes sure some bytes of an entry are waiting; false at the end of the listing.
bool haveEntry(DirStream *d) {
    while (d->entryPos >= d->entryLen) {
        const char *name = nextDirEntry(d->dir);
        if (!name) return false;
        d->entryLen = strlen(name);
        memcpy(d->entry, name, d->entryLen + 1);
        d->entryPos = 0;
    }
    return true;
}

long dirRead(UrlStream *s, void *buf, long n) {
    DirStream *d = self(s);
    if (!haveEntry(d)) return 0;
    size_t left = d->entryLen - d->entryPos;
    size_t take = static_cast<size_t>(n) < left ? static_cast<size_t>(n) : left;
    memcpy(buf, d->entry + d->entryPos, take);
    d->entryPos += take;
    return static_cast<long>(take);
}

char *dirGets(UrlStream *s, char *buf, int n) {
    DirStream *d = self(s);
    if (n <= 0) return nullptr;
    if (n == 1) {
        buf[0] = '\0';
        return buf;
    }
    if (!haveEntry(d)) return nullptr;
    size_t left = d->entryLen - d->entryPos;
    size_t take = static_cast<size_t>(n - 1) < left ? static_cast<size_t>(n - 1) : left;
    memcpy(buf, d->entry + d->entryPos, take);
    buf[take] = '\0';
    d->entryPos += take;
    return buf;
}

void dirClose(UrlStream *s) {
    closeDirListing(self(s)->dir);
    free(s);
}

const UrlStreamOps kDirOps = {dirRead, dirGets, nullptr, nullptr, nullptr, dirClose};

UrlStream *dirOpen(const char *name) {
    if (startsWithNoCase(name, "dir:")) name += 4;
    char path[1024];
    size_t n = strlen(name);
    if (n >= sizeof path) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    if (n == 0) {
        path[0] = '.';
        path[1] = '\0';
    } else {
        memcpy(path, name, n + 1);
        while (n > 0 && platform::isPathSep(path[n - 1])) path[--n] = '\0';
        if (n == 0) {
            // Only separators: the root.
            path[0] = platform::kPathSep;
            path[1] = '\0';
        }
    }
    DirListing *l = openDirListing(path);
    if (!l) {
        if (errno == 0) errno = ENOENT;
        return nullptr;
    }
    DirStream *d;
    try {
        d = static_cast<DirStream *>(safe_malloc(sizeof(DirStream)));
    } catch (...) {
        closeDirListing(l);  // the run ends: the listing goes with it
        throw;
    }
    urlInitStream(&d->head, URL_DIR);
    d->dir = l;
    d->entry[0] = '\0';
    d->entryLen = d->entryPos = 0;
    d->head.ops = &kDirOps;
    return &d->head;
}

}  // namespace

const UrlModule urlDirModule = {URL_DIR, dirNameTest, nullptr, dirOpen};
