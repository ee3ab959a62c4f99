// Directory listing over the platform's enumeration.
#include "common/dir_list.h"

#include <cstring>
#include <new>

#include "platform/platform.h"

// Each listing is a small heap wrapper owning one platform handle, and both are released together.
// Reading passes over names that are too long until one fits or the directory ends.
struct DirListing {
    platform::DirList *list;
};

DirListing *openDirListing(const char *dir) {
    platform::DirList *l = platform::dirOpen(dir);
    if (!l) return nullptr;
    auto *d = new (std::nothrow) DirListing{l};
    // Without a wrapper nobody could close the handle later.
    if (!d) platform::dirClose(l);
    return d;
}

const char *nextDirEntry(DirListing *d) {
    if (!d) return nullptr;
    for (;;) {
        const char *name = platform::dirNext(d->list);
        if (!name || strlen(name) <= static_cast<size_t>(kMaxDirEntryName)) return name;
    }
}

void closeDirListing(DirListing *d) {
    if (!d) return;
    platform::dirClose(d->list);
    delete d;
}
