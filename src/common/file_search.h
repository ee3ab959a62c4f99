// Opening files by name along the search path, and temporary files.
#pragma once

#include <cstddef>

struct UrlStream;

struct OpenedFile {
    UrlStream *url;
    char *tmpName;  // deleted on close when set
};

// Search path: newest first. `addToPathList` moves an equal entry to the front.
void addToPathList(const char *dir);
void clearPathList();
int pathListCount();
const char *pathListEntry(int i);  // 0 = newest

// Opens `name`: as given, then along the search path. `decompress` reads ".gz"
// files through the gzip decoder; `reportLevel` 0 is silent, 1 reports tries,
// 2 also reports the final failure.
OpenedFile *openFile(const char *name, int decompress, int reportLevel);
void closeFile(OpenedFile *f);
char *fileGets(char *buf, int n, OpenedFile *f);
long fileRead(void *buf, long size, long nitems, OpenedFile *f);
long fileSeek(OpenedFile *f, long offset, int whence);
long fileTell(OpenedFile *f);

// A new file in the temporary folder holding the stream's remaining data; its
// name (to free with free()), or null.
char *createTempFile(UrlStream *s, const char *extension);

// Text for a run-time error number.
const char *errorText(int errnum);
// errno as set by the last failing file call, with the stream layer's codes mapped.
int lastFileError();
