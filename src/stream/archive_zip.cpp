// The ZIP lister: local file headers read in sequence (little-endian), so
// that a ZIP being written, or one with a damaged central directory, still
// lists what it holds. A streaming writer (Java's ZipOutputStream, macOS's
// Archive Utility, Python's zipfile on a pipe) leaves a member's sizes out of
// its local header and writes them in a data descriptor after the data; those
// sizes come from the central directory at the end of the archive.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/byte_reader.h"
#include "common/message.h"
#include "stream/archive_internal.h"
#include "stream/url.h"

namespace {

constexpr uint32_t kLocalHeader = 0x04034b50;
constexpr uint32_t kDataDescriptor = 0x08074b50;
constexpr size_t kHeaderRest = 26;  // the local header after its signature
constexpr size_t kDescriptorRest = 12;  // CRC, compressed and original size
constexpr uint16_t kLongestName = 510;
constexpr long kMacBinaryPrefix = 128;
constexpr uint16_t kFlagEncrypted = 0x01, kFlagEightKWindow = 0x02, kFlagThreeTrees = 0x04, kFlagSizesAfterData = 0x08;
constexpr uint32_t kCentralHeader = 0x02014b50, kEndRecord = 0x06054b50;
constexpr long kEndRecordSize = 22, kLongestComment = 65535;
constexpr size_t kCentralHeaderSize = 46;
constexpr uint32_t kLargestDirectory = 16u << 20;

bool readU32(UrlStream *s, uint32_t *v) {
    uint8_t b[4];
    if (streamReadFull(s, b, 4) != 4) return false;
    ByteReader r(b, 4);
    return r.u32le(v);
}

// The member method for a ZIP method number, or false for one the archive
// cannot hold.
bool mapMethod(uint16_t method, uint16_t flags, int *out) {
    switch (method) {
    case 0: *out = AM_STORED; return true;
    case 1: *out = AM_SHRUNK; return true;
    case 2: case 3: case 4: case 5: *out = AM_REDUCED1 + (method - 2); return true;
    case 6: {
        const bool three = flags & kFlagThreeTrees, eightK = flags & kFlagEightKWindow;
        *out = three ? (eightK ? AM_IMPLODE_8K3 : AM_IMPLODE_4K3) : (eightK ? AM_IMPLODE_8K2 : AM_IMPLODE_4K2);
        return true;
    }
    case 7: *out = AM_TOKENIZED; return true;
    case 8: *out = AM_DEFLATE; return true;
    default: return false;
    }
}

struct CentralEntry {
    long header;  // where the member's local header starts in the stream
    uint32_t packed, original;
};

// The central directory's sizes by local header position, read the first
// time a member needs them. Empty when the stream cannot seek or the archive
// has no readable end record and directory.
class CentralDirectory {
public:
    // The sizes of the member whose local header starts at `header`; the
    // stream is left where it stood.
    bool sizesAt(UrlStream *s, long header, uint32_t *packed, uint32_t *original) {
        if (!loaded_) {
            loaded_ = true;
            const long here = streamTell(s);
            if (here >= 0) {
                load(s);
                if (streamSeek(s, here, SEEK_SET) == -1 || streamTell(s) != here) {
                    entries_.clear();
                    lost_ = true;
                }
            }
        }
        auto at = std::lower_bound(entries_.begin(), entries_.end(), header,
                                   [](const CentralEntry &e, long h) { return e.header < h; });
        if (at == entries_.end() || at->header != header) return false;
        *packed = at->packed;
        *original = at->original;
        return true;
    }
    // True when looking the directory up left the stream in an unknown place.
    bool lost() const { return lost_; }

private:
    void load(UrlStream *s) {
        if (!streamCanSeek(s) || streamSeek(s, 0, SEEK_END) == -1) return;
        const long length = streamTell(s);
        if (length < kEndRecordSize) return;
        const long tail = std::min(length, kEndRecordSize + kLongestComment);
        std::vector<uint8_t> end(static_cast<size_t>(tail));
        if (streamSeek(s, length - tail, SEEK_SET) == -1 || streamReadFull(s, end.data(), tail) != tail) return;
        // The last end record whose comment fits in what follows it.
        long at = -1;
        for (long i = tail - kEndRecordSize; i >= 0 && at < 0; i--) {
            ByteReader r(end.data() + i, static_cast<size_t>(tail - i));
            uint32_t sig = 0;
            uint16_t commentLength = 0;
            r.u32le(&sig);
            if (sig != kEndRecord) continue;
            r.skip(16);
            if (r.u16le(&commentLength) && commentLength <= r.remaining()) at = i;
        }
        if (at < 0) return;
        ByteReader r(end.data() + at + 4, kEndRecordSize - 4);
        uint16_t count = 0;
        uint32_t size = 0, offset = 0;
        r.skip(6);  // disk numbers, entries on this disk
        r.u16le(&count);
        r.u32le(&size);
        if (!r.u32le(&offset) || size > kLargestDirectory) return;
        // Where the directory really starts, which is not where it says when
        // something (a MacBinary header, a self-extractor) stands in front.
        const long start = length - tail + at - static_cast<long>(size);
        if (start < 0) return;
        const long shift = start - static_cast<long>(offset);
        std::vector<uint8_t> dir(size);
        if (streamSeek(s, start, SEEK_SET) == -1 ||
            streamReadFull(s, dir.data(), static_cast<long>(size)) != static_cast<long>(size))
            return;
        ByteReader d(dir.data(), dir.size());
        entries_.reserve(count);
        for (uint32_t i = 0; i < count && d.remaining() >= kCentralHeaderSize; i++) {
            uint32_t sig = 0, packed = 0, original = 0, local = 0;
            uint16_t nameLength = 0, extraLength = 0, commentLength = 0;
            d.u32le(&sig);
            if (sig != kCentralHeader) break;
            d.skip(16);  // versions, flags, method, time, date, CRC
            d.u32le(&packed);
            d.u32le(&original);
            d.u16le(&nameLength);
            d.u16le(&extraLength);
            d.u16le(&commentLength);
            d.skip(8);  // disk, attributes
            d.u32le(&local);
            if (!d.skipExactly(static_cast<size_t>(nameLength) + extraLength + commentLength)) break;
            entries_.push_back({static_cast<long>(local) + shift, packed, original});
        }
        std::sort(entries_.begin(), entries_.end(),
                  [](const CentralEntry &a, const CentralEntry &b) { return a.header < b.header; });
    }

    bool loaded_ = false, lost_ = false;
    std::vector<CentralEntry> entries_;
};

}  // namespace

void listZip(UrlStream *s, ArchiveSink &sink) {
    long pos = 0;
    uint32_t sig;
    if (!readU32(s, &sig)) return;
    pos = 4;
    if (sig != kLocalHeader && (sig & 0xff) == 0) {
        // A MacBinary header in front: its first byte is 0 and the archive
        // starts right after its 128 bytes.
        streamSkip(s, kMacBinaryPrefix - 4);
        if (!readU32(s, &sig)) return;
        pos = kMacBinaryPrefix + 4;
    }
    CentralDirectory central;
    for (;;) {
        if (sig == kDataDescriptor) {
            uint8_t rest[kDescriptorRest];
            if (streamReadFull(s, rest, sizeof rest) != static_cast<long>(sizeof rest) || !readU32(s, &sig)) return;
            pos += static_cast<long>(kDescriptorRest) + 4;
        }
        if (sig != kLocalHeader) return;
        const long header = pos - 4;
        uint8_t h[kHeaderRest];
        if (streamReadFull(s, h, sizeof h) != static_cast<long>(sizeof h)) return;
        pos += static_cast<long>(kHeaderRest);
        ByteReader r(h, sizeof h);
        uint16_t flags = 0, method = 0, nameLength = 0, extraLength = 0;
        uint32_t packed = 0, original = 0;
        r.skip(2);  // version needed
        r.u16le(&flags);
        r.u16le(&method);
        r.skip(8);  // time, date, CRC
        r.u32le(&packed);
        r.u32le(&original);
        r.u16le(&nameLength);
        if (!r.u16le(&extraLength)) return;
        int mapped = AM_ENCRYPTED;
        // An encrypted member is listed (by any method, AES's 99 too) so
        // that opening it can say why it cannot be read.
        if (!(flags & kFlagEncrypted) && !mapMethod(method, flags, &mapped)) return;
        if (nameLength > kLongestName) return;
        char name[kLongestName + 1];
        if (streamReadFull(s, name, nameLength) != static_cast<long>(nameLength)) return;
        name[nameLength] = '\0';
        pos += nameLength;
        streamSkip(s, extraLength);
        pos += extraLength;
        const size_t len = strlen(name);
        const bool folder = len > 0 && (name[len - 1] == '/' || name[len - 1] == '\\');
        const bool sizesAfter = (flags & kFlagSizesAfterData) != 0;
        // The signature after a member's data; a descriptor without its
        // signature (the CRC and the two sizes) is stepped over.
        auto nextSignature = [&]() {
            if (!readU32(s, &sig)) return false;
            pos += 4;
            if (!sizesAfter || sig == kDataDescriptor || sig == kLocalHeader) return true;
            uint8_t sizes[8];
            if (streamReadFull(s, sizes, sizeof sizes) != static_cast<long>(sizeof sizes) || !readU32(s, &sig))
                return false;
            pos += static_cast<long>(sizeof sizes) + 4;
            return true;
        };
        if (packed == 0 && folder) {
            if (!nextSignature()) return;
            continue;
        }
        if (sizesAfter && packed == 0 && original == 0 && !central.sizesAt(s, header, &packed, &original)) {
            if (central.lost()) return;
            ctlMessage(MSG_WARNING, LV_NORMAL,
                       "%s: %s: the member's sizes follow its data and the archive's directory cannot be read: the "
                       "rest is not listed",
                       sink.archiveName, name);
            return;
        }
        if (packed > 0x7fffffffu || original > 0x7fffffffu) {
            ctlMessage(MSG_ERROR, LV_NORMAL, "%s: a member size too large for this player ends the archive",
                       sink.archiveName);
            return;
        }
        const auto csize = static_cast<int32_t>(packed), osize = static_cast<int32_t>(original);
        if (sink.plainFile) {
            if (!sink.add(name, mapped, csize, osize, static_cast<int32_t>(pos), nullptr)) return;
            streamSkip(s, csize);
        } else {
            unsigned char *data = sink.readData(s, csize);
            if (!data || !sink.add(name, mapped, csize, osize, 0, data)) return;
        }
        if (pos > 0x7fffffffL - csize) return;
        pos += csize;
        if (!nextSignature()) return;
    }
}
