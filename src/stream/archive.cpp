// The archive layer's core: telling archive names apart, the once-per-run
// cache of member lists (in the player's stream part), and member streams
// (kind 17) that read a member through its decoder, either from memory or
// from the reopened archive file.
#include "stream/archive.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "common/message.h"
#include "common/text_util.h"
#include "platform/platform.h"
#include "stream/archive_internal.h"
#include "stream/decoders.h"
#include "stream/large_block.h"
#include "stream/stream_state.h"
#include "stream/url.h"

// One archive's member list in a player's cache of this run's archives.
struct CachedArchive {
    char *name;
    ArchiveMember *members;
    CachedArchive *next;
};

namespace {

constexpr int kDeflateLevel = 6;

// These methods hold plain bytes, so openMember sets up no decoder and memberRead takes them
// straight from the source.
bool isMethodStored(int m) { return m == AM_STORED || m == AM_LH0 || m == AM_LZ4; }
// The range AM_LH1 to AM_LZ5 also covers methods without a decoder; openMember has turned those
// away through lhaHasDecoder before it asks this.
bool isLhaMethod(int m) { return (m >= AM_LH1 && m <= AM_LZ5) || m == AM_LHD || m == AM_LH6 || m == AM_LH7; }

// The part of a name before its last '#' (or the whole name).
size_t archivePartLength(const char *name) {
    // For "a.zip#x.mid" the result is 5, the length of "a.zip".
    const char *hash = strrchr(name, '#');
    return hash ? static_cast<size_t>(hash - name) : strlen(name);
}

// Looks only at the first n bytes, since the name may go on with '#' and a member. Only the name
// is folded to lower case, so suffix must be given in lower case: ".ZIP" matches ".zip".
bool partEndsWith(const char *name, size_t n, const char *suffix) {
    size_t k = strlen(suffix);
    if (n < k) return false;
    for (size_t i = 0; i < k; i++) {
        char c = name[n - k + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

int typeOfPart(const char *name, size_t n);

CachedArchive *findCached(const char *name) {
    for (CachedArchive *c = streamState().archives; c; c = c->next)
        if (c->name && strcmp(c->name, name) == 0) return c;
    return nullptr;
}

// ---- member streams ------------------------------------------------------------

struct MemberStream {
    // Must stay the first field: self() casts the UrlStream pointer back to the whole struct.
    UrlStream head;
    UrlStream *source;   // memory over the member's data, or the reopened archive file
    UrlStream *decoded;  // inflate stream over source (Deflate members)
    ExplodeDecoder *explode;
    LhaDecoder *lha;
    long left;  // bytes still to deliver; -1 unknown
    long delivered;
};

MemberStream *self(UrlStream *s) { return reinterpret_cast<MemberStream *>(s); }

long memberRead(UrlStream *s, void *buf, long n) {
    MemberStream *m = self(s);
    // Tested before the size cap, so a member whose known length ends exactly at the cap finishes
    // normally instead of with an error.
    if (m->left == 0) return 0;
    // With 100 bytes left, a request for 4096 becomes 100. An unknown length (-1) is not clipped
    // here; the decoder or source then decides where the end is.
    if (m->left > 0 && n > m->left) n = m->left;
    if (m->delivered >= kMaxDecodedStream) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "Compressed data expands past %ld bytes: the rest is refused",
                   kMaxDecodedStream);
        errno = EFBIG;
        return -1;
    }
    // Shortens the last read before the cap, so delivered can reach kMaxDecodedStream but not pass
    // it; the next read reports the error.
    if (n > kMaxDecodedStream - m->delivered) n = kMaxDecodedStream - m->delivered;
    long got;
    if (m->explode)
        got = explodeRead(m->explode, buf, n);
    else if (m->lha)
        got = lhaRead(m->lha, buf, n);
    else if (m->decoded)
        got = streamRead(m->decoded, buf, n);
    else
        got = streamRead(m->source, buf, n);
    if (got > 0) {
        m->delivered += got;
        // Guarded so that -1 stays -1 and is never counted down.
        if (m->left > 0) m->left -= got;
    }
    return got;
}

long memberTell(UrlStream *s) { return self(s)->delivered; }

// The decoders go first because they read from source. Openers that failed leave their pointer
// null, so this also cleans up a half-built stream.
void memberClose(UrlStream *s) {
    MemberStream *m = self(s);
    if (m->explode) explodeClose(m->explode);
    if (m->lha) lhaClose(m->lha);
    if (m->decoded) streamClose(m->decoded);
    if (m->source) streamClose(m->source);
    free(m);
}

// The member's packed bytes, from memory or from the archive file.
UrlStream *openSource(const char *archiveName, const ArchiveMember *a) {
    // The block belongs to the member list, which frees it in freeMemberList; offset is a position
    // inside that block here, not in the archive file.
    if (a->data) {
        long size = a->compressedSize;
        return streamMemOpen(reinterpret_cast<char *>(a->data) + a->offset, size, 0);
    }
    UrlStream *f = urlFileModule.open(archiveName);
    if (!f) return nullptr;
    if (streamSeek(f, a->offset, 0) == -1) {
        streamClose(f);
        errno = EIO;
        return nullptr;
    }
    // Keeps reads within this member's packed bytes, so a stored member or a decoder reading ahead
    // does not run into the next entry.
    streamSetReadLimit(f, a->compressedSize);
    return f;
}

const UrlStreamOps kMemberOps = {memberRead, nullptr, nullptr, nullptr, memberTell, memberClose};

}  // namespace

UrlStream *openMember(const char *archiveName, const ArchiveMember *a) {
    const int method = a->method;
    if (method == AM_ENCRYPTED) {
        ctlMessage(MSG_WARNING, LV_NORMAL, "%s#%s: encrypted, and there is no password to read it with", archiveName,
                   a->name);
        errno = EACCES;
        return nullptr;
    }
    const bool explode = method >= AM_IMPLODE_8K3 && method <= AM_IMPLODE_4K2;
    const bool readable = isMethodStored(method) || method == AM_DEFLATE || explode || lhaHasDecoder(method);
    if (!readable) {
        ctlMessage(MSG_WARNING, LV_NORMAL, "%s#%s: packed by a method that cannot be unpacked", archiveName, a->name);
        // Found but unreadable: the search along the path ends here.
        errno = ENOSYS;
        return nullptr;
    }
    HeldStream src(openSource(archiveName, a));
    if (!src) return nullptr;
    auto *m = static_cast<MemberStream *>(safe_malloc(sizeof(MemberStream)));
    urlInitStream(&m->head, URL_ARCHIVE);
    m->source = src.release();
    m->decoded = nullptr;
    m->explode = nullptr;
    m->lha = nullptr;
    m->left = a->originalSize >= 0 ? a->originalSize : -1;
    m->delivered = 0;
    m->head.ops = &kMemberOps;
    HeldStream member(&m->head);  // closes the source too, should a decoder's allocation end the run
    bool ok = true;
    if (method == AM_DEFLATE) {
        m->decoded = streamInflateOpen(m->source, a->compressedSize, 0);
        ok = m->decoded != nullptr;
    } else if (explode) {
        m->explode = explodeOpen(m->source, method - AM_IMPLODE_8K3, a->compressedSize, a->originalSize);
        ok = m->explode != nullptr;
    } else if (isLhaMethod(method)) {
        m->lha = lhaOpen(m->source, method, a->compressedSize, a->originalSize);
        ok = m->lha != nullptr;
    }
    if (!ok) {
        errno = ENOMEM;
        return nullptr;
    }
    return member.release();
}

namespace {

// ---- the URL module for "archive#member" names ----------------------------------

bool memberNameTest(const char *name) {
    if (!strchr(name, '#')) return false;
    int type = archiveTypeOf(name);
    return type != ARCHIVE_NONE && type != ARCHIVE_DIR;
}

// A name that is no member of the archive may still be a plain file whose
// name holds a '#'.
UrlStream *memberModuleOpen(const char *name) {
    UrlStream *s = openArchiveMember(name);
    if (s || errno != ENOENT) return s;
    // Cleared so that the ENOENT left by the failed member lookup is not mistaken for the file
    // module's own error below.
    errno = 0;
    s = urlFileModule.open(name);
    if (!s && errno == 0) errno = ENOENT;
    return s;
}

const UrlModule kMemberModule = {URL_ARCHIVE, memberNameTest, nullptr, memberModuleOpen};

}  // namespace

// ---- the sink the listers fill ------------------------------------------------------

size_t cleanMemberName(char *name) {
    size_t n = 0;
    // The unsigned cast leaves bytes from 0x80 up alone, so accented or multibyte names survive;
    // without it they could count as negative and be replaced.
    for (; name[n]; n++)
        if (static_cast<unsigned char>(name[n]) < 0x20 || name[n] == 0x7f) name[n] = '_';
    return n;
}

// Takes ownership of data on every path, including refusal. It does not count the bytes: callers
// holding data must first go through reserve or readData.
bool ArchiveSink::add(const char *name, int method, int32_t compressedSize, int32_t originalSize, int32_t offset,
                      unsigned char *data) {
    // This local hides the sink's byte counter of the same name; within this function held is the
    // block.
    HeldBlock<unsigned char> held(data);  // freed unless the member keeps it
    data = nullptr;
    // The cap was reported when stopped was set, so later calls end silently.
    if (stopped) return false;
    if (count >= kMaxArchiveMembers) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "%s: more than %d members; the rest are left out", archiveName,
                   kMaxArchiveMembers);
        stopped = true;
        return false;
    }
    size_t len = strlen(name);
    if (len == 0 || len > kMaxMemberName) return true;  // a member without a usable name is passed over
    auto *m = static_cast<ArchiveMember *>(safe_malloc(sizeof(ArchiveMember)));
    m->next = nullptr;
    m->name = nullptr;
    m->data = nullptr;
    // Linked first, so that the list frees it should the name's copy end the run.
    *tail = m;
    // tail points at the last next field, or at head while the list is empty, which keeps members
    // in archive order. A copied sink would still append through the original's pointer.
    tail = &m->next;
    count++;
    m->name = safe_strdup(name);
    cleanMemberName(m->name);
    m->method = method;
    m->compressedSize = compressedSize;
    m->originalSize = originalSize;
    m->offset = offset;
    m->data = held.release();
    return true;
}

bool ArchiveSink::reserve(long bytes) {
    // With 250 MB held, 10 MB more would pass the 256 MB cap and is refused; refused bytes are not
    // counted.
    if (bytes <= kMaxMemberInMemory && held + bytes <= kMaxArchiveHeld) {
        held += bytes;
        return true;
    }
    ctlMessage(MSG_ERROR, LV_NORMAL, "%s: a member of %ld bytes is more than can be kept in memory", archiveName, bytes);
    stopped = true;
    return false;
}

// Returns a block only when all size bytes arrived. Success already adds size to held, so the
// caller must not reserve it again.
unsigned char *ArchiveSink::readData(UrlStream *s, long size) {
    if (size < 0 || stopped) return nullptr;
    if (size > kMaxMemberInMemory || held + size > kMaxArchiveHeld) {
        reserve(size);  // reports
        return nullptr;
    }
    // The block grows with the bytes that really arrive, never by the size claimed.
    size_t capacity = size < 65536 ? static_cast<size_t>(size) + 1 : 65536;
    // The spare byte for small sizes gives an empty member a real one-byte block, so size 0
    // returns non-null and is not taken for a failure.
    HeldBlock<unsigned char> data(static_cast<unsigned char *>(safe_large_malloc(capacity)));
    long got = 0;
    while (got < size) {
        if (static_cast<size_t>(got) == capacity) {
            const size_t used = capacity;
            // For a size of 200000 the capacity goes 65536, 131072, then 200000 rather than
            // 262144.
            capacity = capacity * 2 > static_cast<size_t>(size) ? static_cast<size_t>(size) : capacity * 2;
            data.reset(static_cast<unsigned char *>(growLargeBlock(data.release(), used, capacity)));
        }
        const long room = static_cast<long>(capacity < static_cast<size_t>(size) ? capacity : static_cast<size_t>(size));
        long n = streamReadFull(s, data.get() + got, room - got);
        if (n <= 0) break;
        got += n;
    }
    // A truncated member is dropped without a message and without setting stopped; held is
    // untouched and the partial block is freed.
    if (got < size) return nullptr;
    held += size;
    return data.release();
}

// The member is recorded as Deflate whatever it was in the archive, so reading it back takes the
// inflate path. Its data starts at offset 0 of the new block.
bool ArchiveSink::addCompressed(const char *name, const unsigned char *block, long size) {
    long packedSize = 0;
    HeldBlock<char> packed(deflateMemory(block, size, kDeflateLevel, &packedSize));
    if (!packed || !reserve(packedSize)) return false;
    return add(name, AM_DEFLATE, static_cast<int32_t>(packedSize), static_cast<int32_t>(size), 0,
               reinterpret_cast<unsigned char *>(packed.release()));
}

bool ArchiveSink::addStoredFromStream(const char *name, UrlStream *s, long size) {
    HeldBlock<unsigned char> raw(readData(s, size));
    if (!raw) return false;
    // Taken back before addCompressed, whose reserve then weighs only the packed size. The raw
    // size must still have passed the caps in readData.
    held -= size;  // only the compressed copy is kept
    return addCompressed(name, raw.get(), size);
}

void freeMemberList(ArchiveMember *m) {
    while (m) {
        ArchiveMember *next = m->next;
        free(m->name);
        free(m->data);
        free(m);
        m = next;
    }
}

void listArchiveStream(UrlStream *s, int type, ArchiveSink &sink) {
    switch (type) {
    case ARCHIVE_TAR: listTar(s, sink); break;
    case ARCHIVE_TGZ: {
        if (gzipHeaderCheck(s) != kGzipHeaderFound) return;
        HeldStream z(streamInflateOpen(s, -1, 0));
        if (!z) return;
        // Offsets found by the TAR lister count inflated bytes and mean nothing in the compressed
        // file, so members have to be kept in memory.
        sink.plainFile = false;
        listTar(z.get(), sink);
        break;
    }
    case ARCHIVE_ZIP: listZip(s, sink); break;
    case ARCHIVE_LHA: listLha(s, sink); break;
    case ARCHIVE_MIME: listMime(s, sink); break;
    default: break;
    }
}

// ---- the layer's interface -----------------------------------------------------------

int archiveTypeOf(const char *name) {
    if (!name) return ARCHIVE_NONE;
    return typeOfPart(name, archivePartLength(name));
}

namespace {
int typeOfPart(const char *name, size_t n) {
    // The prefix wins over any suffix, so "mail:x.zip" is a mail file.
    if (startsWithNoCase(name, "mail:") || startsWithNoCase(name, "mime:")) return ARCHIVE_MIME;
    if (partEndsWith(name, n, ".tar")) return ARCHIVE_TAR;
    if (partEndsWith(name, n, ".tar.gz") || partEndsWith(name, n, ".tgz")) return ARCHIVE_TGZ;
    if (partEndsWith(name, n, ".zip")) return ARCHIVE_ZIP;
    if (partEndsWith(name, n, ".lzh") || partEndsWith(name, n, ".lha")) return ARCHIVE_LHA;
    if (partEndsWith(name, n, ".mime")) return ARCHIVE_MIME;
    if (n > 0 && (name[n - 1] == '\\' || platform::isPathSep(name[n - 1]))) return ARCHIVE_DIR;
    char part[kMaxMemberName + 1];
    // Guards the copy below. Longer names can still be recognised by the suffix or separator tests
    // above.
    if (n > kMaxMemberName) return ARCHIVE_NONE;
    memcpy(part, name, n);
    part[n] = '\0';
    // Asked last, since this test needs a terminated string and so a copy of the part.
    if (urlDirModule.nameTest(part)) return ARCHIVE_DIR;
    return ARCHIVE_NONE;
}
}  // namespace

const ArchiveMember *archiveMembers(const char *archiveName) {
    if (!archiveName) return nullptr;
    if (CachedArchive *c = findCached(archiveName)) return c->members;
    const int type = typeOfPart(archiveName, strlen(archiveName));
    if (type == ARCHIVE_NONE || type == ARCHIVE_DIR) return nullptr;
    // "mail:" and "mime:" name the message file after the prefix.
    const char *fileName = archiveName;
    if (startsWithNoCase(fileName, "mail:") || startsWithNoCase(fileName, "mime:")) fileName += 5;
    HeldStream s(streamOpen(fileName));
    if (!s) {
        urlWarning("%s: Can't open", archiveName);
        return nullptr;
    }
    // The mail lister looks at a first byte and goes back.
    if (type == ARCHIVE_MIME && !streamCanSeek(s.get())) {
        UrlStream *cached = streamCacheOpen(s.get(), 1);
        s.release();
        s.reset(cached);
    }
    ArchiveSink sink;
    sink.archiveName = archiveName;
    sink.plainFile = s->kind == URL_FILE && streamCanSeek(s.get()) && type != ARCHIVE_MIME;
    try {
        listArchiveStream(s.get(), type, sink);
        s.reset();
        auto *c = static_cast<CachedArchive *>(safe_malloc(sizeof(CachedArchive)));
        c->name = nullptr;
        c->members = sink.head;
        c->next = streamState().archives;
        streamState().archives = c;
        c->name = safe_strdup(archiveName);
        return c->members;
    } catch (...) {
        // An allocation failure ends the run; what was listed goes (unless
        // the cache already holds it, which frees it at the run's end).
        CachedArchive *head = streamState().archives;
        if (!head || head->members != sink.head) freeMemberList(sink.head);
        throw;
    }
}

UrlStream *openArchiveMember(const char *name) {
    const char *hash = name ? strrchr(name, '#') : nullptr;
    if (!hash) {
        errno = ENOENT;
        return nullptr;
    }
    const size_t n = static_cast<size_t>(hash - name);
    if (n > kMaxMemberName) {
        // Differs from ENOENT, so an overlong archive part is not retried as a plain file.
        errno = ENAMETOOLONG;
        return nullptr;
    }
    char archive[kMaxMemberName + 1];
    memcpy(archive, name, n);
    archive[n] = '\0';
    int type = typeOfPart(archive, n);
    if (type == ARCHIVE_NONE || type == ARCHIVE_DIR) {
        errno = ENOENT;
        return nullptr;
    }
    const ArchiveMember *m = archiveMembers(archive);
    // Of several members with the same name, ignoring case, the first in archive order is opened.
    // An archive that could not be listed gives an empty walk and ends as ENOENT.
    for (; m; m = m->next)
        if (compareNoCase(m->name, hash + 1) == 0) break;
    if (!m) {
        errno = ENOENT;
        return nullptr;
    }
    const char *fileName = archive;
    // The cache key keeps the prefix, but the file to reopen is named without it; both prefixes
    // are 5 characters long.
    if (startsWithNoCase(fileName, "mail:") || startsWithNoCase(fileName, "mime:")) fileName += 5;
    return openMember(fileName, m);
}

// Also true for an archive that was listed and found empty. Expansion asks this before it judges a
// name by its type.
bool archiveIsListed(const char *archiveName) { return findCached(archiveName) != nullptr; }

void freeArchiveList(CachedArchive *&head) {
    while (head) {
        CachedArchive *next = head->next;
        freeMemberList(head->members);
        free(head->name);
        free(head);
        head = next;
    }
}

void freeArchiveCache() { freeArchiveList(streamState().archives); }

void urlRegisterArchiveModule() { urlRegisterModule(&kMemberModule); }
