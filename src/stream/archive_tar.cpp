// The TAR lister: 512-byte headers, each followed by its data padded to a
// multiple of 512. Members of a TAR that is no plain file (inside a gzip
// stream, inside a mail message) are kept in memory, Deflate-compressed.
#include <cstdint>
#include <cstring>

#include "common/byte_reader.h"
#include "common/message.h"
#include "stream/archive_internal.h"
#include "stream/url.h"

namespace {

constexpr size_t kBlock = 512;
constexpr int kPrefixSize = 128;  // MacBinary-style header some archivers put in front
constexpr size_t kNameField = 100;
constexpr size_t kSizeOffset = 124, kSizeField = 12;
constexpr size_t kChecksumOffset = 148, kChecksumField = 8;
constexpr size_t kTypeOffset = 156;
constexpr size_t kMagicOffset = 257;
constexpr size_t kPrefixOffset = 345, kPrefixField = 155;  // POSIX ustar: the leading part of long names
constexpr uint64_t kLargestSize = 0x7fffffff;

// An octal field: leading non-digits skipped, ended by the first non-digit.
// Returns false for a field that holds no digit or a value that overflows.
bool octalField(ByteReader &field, uint64_t *value) {
    int c = field.byte();
    while (c >= 0 && (c < '0' || c > '7')) c = field.byte();
    if (c < 0) return false;
    uint64_t v = 0;
    for (; c >= '0' && c <= '7'; c = field.byte()) {
        v = v * 8 + static_cast<uint64_t>(c - '0');
        if (v > (uint64_t{1} << 40)) return false;
    }
    *value = v;
    return true;
}

bool checksumMatches(const uint8_t *h) {
    ByteReader field(h + kChecksumOffset, kChecksumField);
    uint64_t stated;
    if (!octalField(field, &stated)) return false;
    // The checksum bytes count as eight blanks (8 * 32 = 256). Old archivers
    // summed signed bytes, so both sums are accepted.
    uint64_t unsignedSum = 256;
    int64_t signedSum = 256;
    for (size_t i = 0; i < kBlock; i++) {
        if (i >= kChecksumOffset && i < kChecksumOffset + kChecksumField) continue;
        unsignedSum += h[i];
        signedSum += static_cast<int8_t>(h[i]);
    }
    return stated == unsignedSum || static_cast<int64_t>(stated) == signedSum;
}

// Regular files only: links, devices, folders and the pax and GNU long-name
// records are no songs (and the latter would show as oddly named members).
bool isRegularFile(uint8_t type) { return type == '0' || type == '\0' || type == '7'; }

// The member's name, bounded to its field (and the ustar prefix field).
void memberName(const uint8_t *h, char *out) {
    ByteReader name(h, kNameField);
    ByteReader prefix(h + kPrefixOffset, kPrefixField);
    size_t n = 0;
    if (memcmp(h + kMagicOffset, "ustar", 5) == 0 && h[kPrefixOffset] != 0) {
        for (int c = prefix.byte(); c > 0; c = prefix.byte()) out[n++] = static_cast<char>(c);
        out[n++] = '/';
    }
    for (int c = name.byte(); c > 0; c = name.byte()) out[n++] = static_cast<char>(c);
    out[n] = '\0';
}

}  // namespace

void listTar(UrlStream *s, ArchiveSink &sink) {
    uint8_t h[kBlock];
    long pos = 0;  // position in the archive, for members read back from the file
    bool first = true;
    for (;;) {
        if (first) {
            first = false;
            long got = streamReadFull(s, h, 1);
            if (got != 1) return;
            if (h[0] == 0) {
                // A prefix: the byte and 127 more; the header follows.
                uint8_t skip[kPrefixSize - 1];
                if (streamReadFull(s, skip, sizeof skip) != static_cast<long>(sizeof skip)) return;
                pos = kPrefixSize;
                if (streamReadFull(s, h, kBlock) != static_cast<long>(kBlock)) return;
            } else if (streamReadFull(s, h + 1, kBlock - 1) != static_cast<long>(kBlock - 1)) {
                return;
            }
        } else if (streamReadFull(s, h, kBlock) != static_cast<long>(kBlock)) {
            return;
        }
        pos += kBlock;
        if (h[0] == 0 || !checksumMatches(h)) return;
        ByteReader sizeField(h + kSizeOffset, kSizeField);
        uint64_t size = 0;
        if ((h[kSizeOffset] & 0x80) || !octalField(sizeField, &size) || size > kLargestSize) {
            ctlMessage(MSG_ERROR, LV_NORMAL, "%s: a member size too large for this player ends the archive",
                       sink.archiveName);
            return;
        }
        char name[kNameField + 1 + kPrefixField + 1];
        memberName(h, name);
        const size_t nameLength = strlen(name);
        const uint64_t padded = (size + kBlock - 1) / kBlock * kBlock;
        const bool folder = nameLength > 0 && name[nameLength - 1] == '/';
        if ((size == 0 && folder) || !isRegularFile(h[kTypeOffset])) {
            streamSkip(s, static_cast<long>(padded));
            pos += static_cast<long>(padded);
            continue;
        }
        const auto sz = static_cast<int32_t>(size);
        if (sink.plainFile) {
            if (!sink.add(name, AM_STORED, sz, sz, static_cast<int32_t>(pos), nullptr)) return;
            streamSkip(s, static_cast<long>(padded));
        } else {
            if (!sink.addStoredFromStream(name, s, static_cast<long>(size))) return;
            streamSkip(s, static_cast<long>(padded - size));
        }
        if (pos > static_cast<long>(kLargestSize) - static_cast<long>(padded)) return;
        pos += static_cast<long>(padded);
    }
}
