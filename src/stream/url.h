// Byte streams over files, directory listings, memory blocks, archive members
// and decoders. Every byte the player reads comes through a UrlStream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

enum {
    URL_FILE = 1,
    URL_DIR = 2,
    URL_MEM = 8,
    URL_CACHE = 10,
    URL_UUDECODE = 11,
    URL_BASE64 = 12,
    URL_QS = 13,
    URL_HQX = 14,
    URL_ARCHIVE = 17,
    URL_INFLATE = 99,
};

// The error code of the last failure (a player's streamState().urlErrno):
// one of these or an errno value. A player's streamState().urlNewlineCode
// ('\n') ends a line for every gets.
enum { URLERR_NONE = 10000, URLERR_NOURL = 10001 };

constexpr uint32_t kUrlNoLimit = 2147483647u;

struct UrlStream;

// The operations of one stream kind: one static table per kind (a null entry:
// the kind cannot do that; the stream functions fall back where they can).
struct UrlStreamOps {
    long (*read)(UrlStream *s, void *buf, long n);
    char *(*gets)(UrlStream *s, char *buf, int n);
    int (*getc)(UrlStream *s);
    long (*seek)(UrlStream *s, long offset, int whence);
    long (*tell)(UrlStream *s);
    void (*close)(UrlStream *s);
};

// Common head of every stream record; each kind appends its own fields.
struct UrlStream {
    int kind;
    const UrlStreamOps *ops;
    uint32_t readCount;
    uint32_t readLimit;
    int atEnd;
};

// Sets up the common head: the kind, no operations, no limit.
void urlInitStream(UrlStream *s, int kind);
// True when the stream can seek (and so tell where it stands).
inline bool streamCanSeek(const UrlStream *s) { return s->ops->seek != nullptr; }

// A URL module: maps names to a stream kind and opens them. Each player keeps
// its own registry of modules (and whether each one's init has run for it).
struct UrlModule {
    int kind;  // 0 = disabled
    bool (*nameTest)(const char *name);
    int (*init)();  // may be null; negative = failure
    UrlStream *(*open)(const char *name);
};

// The modules of plain files and of directory listings.
extern const UrlModule urlFileModule;
extern const UrlModule urlDirModule;

// Pushes a module at the head of the calling thread's player's registry (a
// module already there stays where it is). Start-up registers the file and
// directory modules.
void urlRegisterModule(const UrlModule *m);
void urlUnregisterModule(const UrlModule *m);
void urlRegisterDefaultModules();  // file, then directory

UrlStream *streamOpen(const char *name);
int streamKindOf(const char *name);
long streamRead(UrlStream *s, void *buf, long n);
long streamReadRetry(UrlStream *s, void *buf, long n);
long streamReadFull(UrlStream *s, void *buf, long n);
char *streamGets(UrlStream *s, char *buf, int n);
int streamGetc(UrlStream *s);
long streamSeek(UrlStream *s, long offset, int whence);
long streamTell(UrlStream *s);
void streamSkip(UrlStream *s, long n);
void streamRewind(UrlStream *s);
void streamSetReadLimit(UrlStream *s, long n);
void streamClose(UrlStream *s);

// A stream over `size` bytes of memory; with freeOnClose the block (from
// malloc or safe_malloc) is freed when the stream is closed.
UrlStream *streamMemOpen(char *memory, long size, int freeOnClose);
// Records what is read from `inner` so that the stream can seek back. On a
// recording cache with closeInner set, restarts recording at the current
// position and returns the same stream.
UrlStream *streamCacheOpen(UrlStream *inner, int closeInner);
// Stops recording: what was recorded and not yet read is read first, then
// reads go straight to the inner stream. The stream can no longer seek.
void streamCacheStop(UrlStream *s);

// Closes a stream when its holder goes, also when an allocation failure
// ends the run on the way (release() hands the stream on).
struct StreamCloser {
    void operator()(UrlStream *s) const;
};
using HeldStream = std::unique_ptr<UrlStream, StreamCloser>;

// Warnings of the stream layer (such as "%s: Can't open" from the archive
// lister): a MSG_WARNING on the message channel.
void urlWarning(const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
