// Directory listing over the platform's enumeration, in name order: the
// entries are read when the listing is opened and sorted by the bytes of
// their names, so that a folder gives the same list on every system whatever
// order its file system keeps.
#include "common/dir_list.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

struct DirListing {
    char **names;
    size_t count;
    size_t next;
};

namespace {

int byNameBytes(const void *a, const void *b) {
    return strcmp(*static_cast<char *const *>(a), *static_cast<char *const *>(b));
}

void freeNames(DirListing *d) {
    for (size_t i = 0; i < d->count; i++) free(d->names[i]);
    free(d->names);
    free(d);
}

// Adds a copy of name; false when memory ran out.
bool addName(DirListing *d, size_t *capacity, const char *name) {
    if (d->count == *capacity) {
        size_t bigger = *capacity ? *capacity * 2 : 64;
        auto **grown = static_cast<char **>(realloc(d->names, bigger * sizeof(char *)));
        if (!grown) return false;
        d->names = grown;
        *capacity = bigger;
    }
    size_t n = strlen(name);
    auto *copy = static_cast<char *>(malloc(n + 1));
    if (!copy) return false;
    memcpy(copy, name, n + 1);
    d->names[d->count++] = copy;
    return true;
}

}  // namespace

DirListing *openDirListing(const char *dir) {
    platform::DirList *l = platform::dirOpen(dir);
    if (!l) return nullptr;
    auto *d = static_cast<DirListing *>(calloc(1, sizeof(DirListing)));
    size_t capacity = 0;
    bool ok = d != nullptr;
    while (ok) {
        const char *name = platform::dirNext(l);
        if (!name) break;
        // Names longer than an entry can hold are left out rather than cut.
        if (strlen(name) > static_cast<size_t>(kMaxDirEntryName)) continue;
        ok = addName(d, &capacity, name);
    }
    platform::dirClose(l);
    if (!ok) {
        if (d) freeNames(d);
        errno = ENOMEM;
        return nullptr;
    }
    if (d->count > 1) qsort(d->names, d->count, sizeof(char *), byNameBytes);
    return d;
}

const char *nextDirEntry(DirListing *d) {
    if (!d || d->next >= d->count) return nullptr;
    return d->names[d->next++];
}

void closeDirListing(DirListing *d) {
    if (d) freeNames(d);
}
