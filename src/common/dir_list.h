// Listing the entries of a directory, in name order (the bytes of the names).
#pragma once

struct DirListing;

// Null with errno set when the directory cannot be listed.
DirListing *openDirListing(const char *dir);
// Next entry name (valid until the next call), or null at the end. Names
// longer than kMaxDirEntryName are left out rather than cut to another name.
const char *nextDirEntry(DirListing *d);
void closeDirListing(DirListing *d);

constexpr int kMaxDirEntryName = 255;
