// What the archive layer's files share: the caps on what one archive may
// make the player hold, the sink the format listers add members to, and the
// archive decoders (explode, LHA) that member streams read through.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stream/archive.h"

struct UrlStream;

// Most members one archive lists; the rest are left out with a message.
constexpr int kMaxArchiveMembers = 65536;
// Most bytes of one member kept in memory (read from a stream that cannot
// be reopened, before it is compressed).
constexpr long kMaxMemberInMemory = 64L << 20;
// Most member bytes one archive's list keeps in memory altogether.
constexpr long kMaxArchiveHeld = 256L << 20;
// Longest member name kept.
constexpr size_t kMaxMemberName = 1023;

// Collects the members a lister finds, enforcing the caps.
struct ArchiveSink {
    const char *archiveName;
    bool plainFile;  // members are read back from the archive file at their offset
    ArchiveMember *head = nullptr;
    ArchiveMember **tail = &head;
    int count = 0;
    long held = 0;
    bool stopped = false;  // a cap was reached: the lister ends

    // Appends a member (name copied, `data` taken over). False, with `data`
    // freed and a message given, when a cap stops the listing.
    bool add(const char *name, int method, int32_t compressedSize, int32_t originalSize, int32_t offset,
             unsigned char *data);
    // Counts `bytes` more kept in memory; false (with a message, the listing
    // ending) when that passes the archive's cap.
    bool reserve(long bytes);
    // Reads `size` bytes of `s` to keep in memory: a malloc'd block, or null
    // (with a message when the size is over the caps) when they cannot be had.
    unsigned char *readData(UrlStream *s, long size);
    // Adds a stored member read from `s`, kept Deflate-compressed at level 6.
    bool addStoredFromStream(const char *name, UrlStream *s, long size);
    // Adds a block kept Deflate-compressed at level 6 (the block stays the caller's).
    bool addCompressed(const char *name, const unsigned char *block, long size);
};

void freeMemberList(ArchiveMember *m);
// True when the player's cache holds the member list of `archiveName`.
bool archiveIsListed(const char *archiveName);
// Frees a cache of member lists and leaves it empty.
struct CachedArchive;
void freeArchiveList(CachedArchive *&head);
// A listed member as a stream of kind 17; `archiveName` is the file a member
// without data in memory is read back from.
UrlStream *openMember(const char *archiveName, const ArchiveMember *m);

// The format listers: each reads the archive from where `s` stands and adds
// what it finds. A damaged entry ends the listing with what was read so far.
void listTar(UrlStream *s, ArchiveSink &sink);
void listZip(UrlStream *s, ArchiveSink &sink);
void listLha(UrlStream *s, ArchiveSink &sink);
void listMime(UrlStream *s, ArchiveSink &sink);
// Lists an archive of `type` over `s` (a gzip-compressed TAR is checked and
// inflated here); `s` stays the caller's.
void listArchiveStream(UrlStream *s, int type, ArchiveSink &sink);

// Member names are kept as found, except that control characters become '_'
// (they would otherwise reach messages and file names). Returns the length,
// 0 for a name to drop.
size_t cleanMemberName(char *name);

// ---- archive decoders --------------------------------------------------------
// Both read their input from `source` (at most compressedSize bytes) and
// deliver at most originalSize bytes.
struct ExplodeDecoder;
// variant 0..3: 8 KB window with 3 trees, 4 KB with 3, 8 KB with 2, 4 KB with 2.
ExplodeDecoder *explodeOpen(UrlStream *source, int variant, long compressedSize, long originalSize);
long explodeRead(ExplodeDecoder *d, void *buf, long n);  // bytes, 0 at the end, -1 on corrupt data
void explodeClose(ExplodeDecoder *d);

struct LhaDecoder;
// "-lh1-", "-lh3-" .. "-lh6-", "-lzs-", "-lz5-" and the folder entry "-lhd-".
// ("-lh2-", an LHarc 2 test method, has no decoder here; "-lh7-" has none
// by design.)
bool lhaHasDecoder(int method);
// method: the member method code (AM_LH1 .. AM_LH7, AM_LZS, AM_LZ5, AM_LHD).
// Null for a method without a decoder (lhaHasDecoder false).
LhaDecoder *lhaOpen(UrlStream *source, int method, long compressedSize, long originalSize);
long lhaRead(LhaDecoder *d, void *buf, long n);
void lhaClose(LhaDecoder *d);
