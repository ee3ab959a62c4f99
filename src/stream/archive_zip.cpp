// The ZIP lister: local file headers read in sequence (little-endian), so
// that a ZIP being written, or one with a damaged central directory, still
// lists what it holds.
#include <cstdint>
#include <cstring>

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
constexpr uint16_t kFlagEightKWindow = 0x02, kFlagThreeTrees = 0x04;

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
    for (;;) {
        if (sig == kDataDescriptor) {
            uint8_t rest[kDescriptorRest];
            if (streamReadFull(s, rest, sizeof rest) != static_cast<long>(sizeof rest) || !readU32(s, &sig)) return;
            pos += static_cast<long>(kDescriptorRest) + 4;
        }
        if (sig != kLocalHeader) return;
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
        int mapped;
        if (!mapMethod(method, flags, &mapped) || nameLength > kLongestName) return;
        char name[kLongestName + 1];
        if (streamReadFull(s, name, nameLength) != static_cast<long>(nameLength)) return;
        name[nameLength] = '\0';
        pos += nameLength;
        streamSkip(s, extraLength);
        pos += extraLength;
        const size_t len = strlen(name);
        const bool folder = len > 0 && (name[len - 1] == '/' || name[len - 1] == '\\');
        if (packed == 0 && folder) {
            if (!readU32(s, &sig)) return;
            pos += 4;
            continue;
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
        if (!readU32(s, &sig)) return;
        pos += 4;
    }
}
