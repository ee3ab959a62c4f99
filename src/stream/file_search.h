// Opening files by name along the search path, and temporary files.
#pragma once

#include <cstddef>

#include "common/error_text.h"

struct UrlStream;

struct OpenedFile {
    UrlStream *url;
    char *tmpName;  // deleted on close when set
};

// Search path (the calling thread's player's): newest first. `addToPathList`
// moves an equal entry to the front.
void addToPathList(const char *dir);
void clearPathList();
// Frees a search path and leaves it empty.
struct SearchPathNode;
void freeSearchPath(SearchPathNode *&path);
int pathListCount();
const char *pathListEntry(int i);  // 0 = newest

// Opens `name`: as given, then along the search path (unless the name says
// where it is: absolute, "file:", "mime:" or a drive letter). `decompress`
// reads ".gz" files through the gzip decoder; `reportLevel` 0 is silent, 1
// reports tries and errors other than a missing file, 2 also reports that
// nothing was found. Names longer than 1023 characters are refused.
OpenedFile *openFile(const char *name, int decompress, int reportLevel);
// Closes the stream and deletes the attached temporary file; errno is kept.
void closeFile(OpenedFile *f);
// Owns an opened file for a scope: it is closed when the scope is left, also
// when an allocation failure ends the run on the way.
class ScopedFile {
public:
    explicit ScopedFile(OpenedFile *f) : f_(f) {}
    ~ScopedFile() { close(); }
    ScopedFile(const ScopedFile &) = delete;
    ScopedFile &operator=(const ScopedFile &) = delete;
    OpenedFile *get() const { return f_; }
    void close() {
        if (f_) closeFile(f_);
        f_ = nullptr;
    }

private:
    OpenedFile *f_;
};
char *fileGets(char *buf, int n, OpenedFile *f);
// Like fread: the number of whole items read (-1 on an error before any byte).
long fileRead(void *buf, long size, long nitems, OpenedFile *f);
// The previous position, or -1 (with a warning).
long fileSeek(OpenedFile *f, long offset, int whence);
// The position; when the stream cannot tell, a warning and its byte count.
long fileTell(OpenedFile *f);

// A new file in the temporary folder holding the stream's remaining data; its
// name (to free with free()), or null with errno set. The name is random and
// the file is created exclusively, readable by its owner only; an extension
// holding a path separator is refused.
char *createTempFile(UrlStream *s, const char *extension);

// errno as set by the last failing file call, with the stream layer's codes mapped.
int lastFileError();
