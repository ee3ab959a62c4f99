// The file module (kind 1): plain names, "file:" names and "-" for standard
// input. Files are mapped into memory; where a mapping is not possible (pipes,
// devices, empty or very large files) the buffered run-time functions serve.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "common/text_util.h"
#include "platform/platform.h"
#include "stream/url.h"
#include "stream/stream_state.h"

namespace {

enum FileMode { MODE_MAPPED, MODE_BUFFERED, MODE_STDIN };

struct FileStream {
    UrlStream head;
    FileMode mode;
    platform::FileMapping map;
    size_t pos;  // mapped files
    FILE *fp;    // buffered files and standard input
};

FileStream *self(UrlStream *s) { return reinterpret_cast<FileStream *>(s); }

bool fileNameTest(const char *name) {
    if (name[0] == '\\' || platform::isPathSep(name[0])) return true;
    if (startsWithNoCase(name, "file:") || hasDriveLetter(name)) return true;
    // "scheme:/..." names belong to some other module (there is none for them).
    for (const char *p = name; *p; p++) {
        if (*p == '/') return true;
        if (*p == ':') return p[1] != '/';
    }
    return true;
}

// ---- mapped files ----------------------------------------------------------

long mappedRead(UrlStream *s, void *buf, long n) {
    FileStream *f = self(s);
    size_t left = f->map.size - f->pos;
    size_t take = static_cast<size_t>(n) < left ? static_cast<size_t>(n) : left;
    memcpy(buf, f->map.data + f->pos, take);
    f->pos += take;
    return static_cast<long>(take);
}

char *mappedGets(UrlStream *s, char *buf, int n) {
    FileStream *f = self(s);
    if (n <= 0) return nullptr;
    if (n == 1) {
        buf[0] = '\0';
        return buf;
    }
    if (f->pos >= f->map.size) return nullptr;
    size_t left = f->map.size - f->pos;
    size_t most = static_cast<size_t>(n - 1) < left ? static_cast<size_t>(n - 1) : left;
    const unsigned char *src = f->map.data + f->pos;
    const void *nl = memchr(src, streamState().urlNewlineCode, most);
    size_t take = nl ? static_cast<size_t>(static_cast<const unsigned char *>(nl) - src) + 1 : most;
    memcpy(buf, src, take);
    buf[take] = '\0';
    f->pos += take;
    return buf;
}

int mappedGetc(UrlStream *s) {
    FileStream *f = self(s);
    if (f->pos >= f->map.size) return -1;
    return f->map.data[f->pos++];
}

long mappedSeek(UrlStream *s, long offset, int whence) {
    FileStream *f = self(s);
    long long base;
    switch (whence) {
    case 0: base = 0; break;
    case 1: base = static_cast<long long>(f->pos); break;
    case 2: base = static_cast<long long>(f->map.size); break;
    default: errno = EINVAL; return -1;
    }
    long prev = static_cast<long>(f->pos);
    long long target = base + offset;
    if (target < 0) target = 0;
    if (target > static_cast<long long>(f->map.size)) target = static_cast<long long>(f->map.size);
    f->pos = static_cast<size_t>(target);
    return prev;
}

long mappedTell(UrlStream *s) { return static_cast<long>(self(s)->pos); }

void mappedClose(UrlStream *s) {
    platform::unmapFile(self(s)->map);
    free(s);
}

// ---- buffered files and standard input ---------------------------------------

long bufferedRead(UrlStream *s, void *buf, long n) {
    FILE *fp = self(s)->fp;
    size_t got = fread(buf, 1, static_cast<size_t>(n), fp);
    if (got == 0 && ferror(fp)) {
        clearerr(fp);
        if (errno == 0) errno = EIO;
        return -1;
    }
    return static_cast<long>(got);
}

char *bufferedGets(UrlStream *s, char *buf, int n) {
    if (n <= 0) return nullptr;
    // fgets stops at '\n' only; other newline codes take the character path.
    const int newline = streamState().urlNewlineCode;
    if (newline != '\n') {
        int i = 0;
        while (i < n - 1) {
            int c = fgetc(self(s)->fp);
            if (c == EOF) break;
            buf[i++] = static_cast<char>(c);
            if (c == newline) break;
        }
        buf[i] = '\0';
        return i == 0 && n > 1 ? nullptr : buf;
    }
    return fgets(buf, n, self(s)->fp);
}

int bufferedGetc(UrlStream *s) {
    int c = fgetc(self(s)->fp);
    return c == EOF ? -1 : c;
}

long bufferedSeek(UrlStream *s, long offset, int whence) {
    FILE *fp = self(s)->fp;
    long prev = ftell(fp);
    if (prev < 0) return -1;
    int w = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : whence == 2 ? SEEK_END : -1;
    if (w < 0) {
        errno = EINVAL;
        return -1;
    }
    if (fseek(fp, offset, w) != 0) return -1;
    return prev;
}

long bufferedTell(UrlStream *s) { return ftell(self(s)->fp); }

void bufferedClose(UrlStream *s) {
    fclose(self(s)->fp);
    free(s);
}

// Standard input stays open for whoever reads it next; it is only rewound
// (which works when it was redirected from a file).
void stdinClose(UrlStream *s) {
    rewind(self(s)->fp);
    free(s);
}

FileStream *newFileStream(FileMode mode) {
    auto *f = static_cast<FileStream *>(safe_malloc(sizeof(FileStream)));
    urlInitStream(&f->head, URL_FILE);
    f->mode = mode;
    f->map = platform::FileMapping{};
    f->pos = 0;
    f->fp = nullptr;
    return f;
}

const UrlStreamOps kStdinOps = {bufferedRead, bufferedGets, bufferedGetc, nullptr, nullptr, stdinClose};
const UrlStreamOps kMappedOps = {mappedRead, mappedGets, mappedGetc, mappedSeek, mappedTell, mappedClose};
const UrlStreamOps kBufferedOps = {bufferedRead, bufferedGets, bufferedGetc, bufferedSeek, bufferedTell, bufferedClose};

UrlStream *fileOpen(const char *name) {
    if (strcmp(name, "-") == 0) {
        platform::setStdinBinary();
        FileStream *f = newFileStream(MODE_STDIN);
        f->fp = stdin;
        f->head.ops = &kStdinOps;
        return &f->head;
    }
    if (startsWithNoCase(name, "file:")) name += 5;
    if (!*name) {
        errno = ENOENT;
        return nullptr;
    }
    platform::FileMapping map;
    if (platform::mapFile(name, map)) {
        FileStream *f;
        try {
            f = newFileStream(MODE_MAPPED);
        } catch (...) {
            platform::unmapFile(map);  // the run ends: the mapping goes with it
            throw;
        }
        f->map = map;
        f->head.ops = &kMappedOps;
        return &f->head;
    }
    // A directory is not a file to read, even where the run-time library would
    // open one.
    if (errno == EISDIR || errno == ENOENT) return nullptr;
    FILE *fp = fopen(name, "rb");
    if (!fp) return nullptr;
    FileStream *f;
    try {
        f = newFileStream(MODE_BUFFERED);
    } catch (...) {
        fclose(fp);
        throw;
    }
    f->fp = fp;
    f->head.ops = &kBufferedOps;
    return &f->head;
}

}  // namespace

const UrlModule urlFileModule = {URL_FILE, fileNameTest, nullptr, fileOpen};
