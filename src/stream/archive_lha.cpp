// The LHA lister: headers of levels 0, 1 and 2, with the extended headers
// that carry long names and folder names, and the name conventions of the
// systems that wrote them. A self-extracting prefix is skipped.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/byte_reader.h"
#include "common/message.h"
#include "stream/archive_internal.h"
#include "stream/url.h"

namespace {

constexpr long kScanLimit = 1024;  // how far into the file the first header is looked for
constexpr size_t kFixedPart = 21;  // through the level byte, the same at every level
constexpr uint8_t kExtName = 0x01, kExtFolder = 0x02;
constexpr uint8_t kLhaSeparator = 0xff;

// Method ids; a member's method code is AM_LH0 plus the position here.
const char *const kLhaMethodIds[] = {"-lh0-", "-lh1-", "-lh2-", "-lh3-", "-lh4-", "-lh5-",
                                     "-lzs-", "-lz5-", "-lz4-", "-lhd-", "-lh6-", "-lh7-"};

bool readExactly(UrlStream *s, void *buf, size_t n) {
    return streamReadFull(s, buf, static_cast<long>(n)) == static_cast<long>(n);
}

// The start of the first header: two bytes before the first method id
// ("-lh?-" or the LArc "-lz?-") within the scanned bytes; -1 when none.
long findFirstHeader(UrlStream *s) {
    uint8_t buf[kScanLimit + 5];
    long got = streamReadFull(s, buf, sizeof buf);
    for (long i = 2; i + 5 <= got && i < kScanLimit + 2; i++)
        if (buf[i] == '-' && buf[i + 1] == 'l' && (buf[i + 2] == 'h' || buf[i + 2] == 'z') && buf[i + 4] == '-')
            return i - 2;
    return -1;
}

// Member names as the archiving system wrote them, made into '/' names.
void convertName(char *name, int os) {
    bool hasLower = false;
    for (char *p = name; *p; p++)
        if (islower(static_cast<unsigned char>(*p))) hasLower = true;
    for (char *p = name; *p; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        switch (os) {
        case 'M':  // MS-DOS
            if (c == '\\') *p = '/';
            else *p = static_cast<char>(tolower(c));
            break;
        case 'm':  // Macintosh: ':' separates
            if (c == ':') *p = '/';
            else if (c == '/') *p = ':';
            break;
        case 'U': case 'H': break;  // Unix, Human68K
        default:
            if (c == '\\') *p = '/';
            else if (!hasLower) *p = static_cast<char>(tolower(c));
            break;
        }
    }
}

struct ExtendedHeaders {
    char name[kMaxMemberName + 1] = "";
    char folder[kMaxMemberName + 1] = "";
    long total = 0;  // bytes of all extended headers
};

void copyText(char *out, const uint8_t *p, size_t n) {
    if (n > kMaxMemberName) n = kMaxMemberName;
    memcpy(out, p, n);
    out[n] = '\0';
    out[strnlen(out, n)] = '\0';
}

// Reads the chain of extended headers that starts with `next` bytes; false
// when it is damaged or longer than `room`.
// `buf` holds 65535 bytes, the most one extended header can hold.
bool readExtended(UrlStream *s, uint16_t next, long room, ExtendedHeaders *x, std::vector<uint8_t> &buf) {
    while (next != 0) {
        if (next < 3 || x->total + next > room) return false;
        if (!readExactly(s, buf.data(), next)) return false;
        x->total += next;
        ByteReader r(buf.data(), next);
        uint8_t type = 0;
        r.u8(&type);
        const size_t dataLength = next - 3u;
        const uint8_t *data = r.take(dataLength);
        if (!data || !r.u16le(&next)) return false;
        if (type == kExtName) {
            copyText(x->name, data, dataLength);
        } else if (type == kExtFolder) {
            copyText(x->folder, data, dataLength);
            size_t n = strlen(x->folder);
            for (size_t i = 0; i < n; i++)
                if (static_cast<uint8_t>(x->folder[i]) == kLhaSeparator || x->folder[i] == '\\') x->folder[i] = '/';
            if (n > 0 && x->folder[n - 1] != '/' && n < kMaxMemberName) {
                x->folder[n] = '/';
                x->folder[n + 1] = '\0';
            }
        }
    }
    return true;
}

int methodCode(const uint8_t *id) {
    for (size_t i = 0; i < sizeof kLhaMethodIds / sizeof kLhaMethodIds[0]; i++)
        if (memcmp(id, kLhaMethodIds[i], 5) == 0) return AM_LH0 + static_cast<int>(i);
    return -1;
}

}  // namespace

void listLha(UrlStream *s, ArchiveSink &sink) {
    long start = findFirstHeader(s);
    if (start < 0 || streamSeek(s, start, 0) == -1) return;
    std::vector<uint8_t> extended(65535);
    for (;;) {
        uint8_t fixed[kFixedPart];
        if (!readExactly(s, fixed, 1) || fixed[0] == 0) return;
        if (!readExactly(s, fixed + 1, kFixedPart - 1)) return;
        ByteReader r(fixed, sizeof fixed);
        r.skip(2);
        const uint8_t *id = r.take(5);
        uint32_t packed = 0, original = 0;
        uint8_t level = 0;
        r.u32le(&packed);
        r.u32le(&original);
        r.skip(5);  // time, attribute
        if (!id || !r.u8(&level)) return;
        const int method = methodCode(id);
        if (method < 0) return;
        if (packed > 0x7fffffffu || original > 0x7fffffffu) {
            ctlMessage(MSG_ERROR, LV_NORMAL, "%s: a member size too large for this player ends the archive",
                       sink.archiveName);
            return;
        }

        ExtendedHeaders x;
        char name[kMaxMemberName + 1] = "";
        int os = 0;
        long headerLength;  // through the extended headers
        long dataSize = static_cast<long>(packed);
        if (level == 0 || level == 1) {
            headerLength = fixed[0] + 2;
            uint8_t rest[256];
            const long restLength = headerLength - static_cast<long>(kFixedPart);
            if (restLength < 1 || !readExactly(s, rest, static_cast<size_t>(restLength))) return;
            ByteReader h(rest, static_cast<size_t>(restLength));
            uint8_t nameLength = 0;
            h.u8(&nameLength);
            const uint8_t *text = h.take(nameLength);
            if (!text || !h.skipExactly(2)) return;  // CRC
            copyText(name, text, nameLength);
            if (level == 1) {
                uint8_t osId = 0;
                uint16_t next = 0;
                if (!h.u8(&osId) || !h.skipExactly(h.remaining() >= 2 ? h.remaining() - 2 : 0) || !h.u16le(&next))
                    return;
                os = osId;
                // The extended headers of level 1 count as packed data.
                if (!readExtended(s, next, dataSize, &x, extended)) return;
                dataSize -= x.total;
                headerLength += x.total;
            }
        } else if (level == 2) {
            headerLength = fixed[0] | fixed[1] << 8;
            uint8_t rest[5];
            if (headerLength < static_cast<long>(kFixedPart + sizeof rest) || !readExactly(s, rest, sizeof rest)) return;
            ByteReader h(rest, sizeof rest);
            uint8_t osId = 0;
            uint16_t next = 0;
            h.skip(2);  // CRC
            h.u8(&osId);
            if (!h.u16le(&next)) return;
            os = osId;
            const long room = headerLength - static_cast<long>(kFixedPart + sizeof rest);
            if (!readExtended(s, next, room, &x, extended)) return;
            // Padding some archivers leave after the last extended header.
            streamSkip(s, room - x.total);
        } else {
            return;
        }
        if (x.name[0]) memcpy(name, x.name, sizeof name);
        char full[2 * kMaxMemberName + 2];
        if (strlen(x.folder) + strlen(name) > kMaxMemberName) return;
        strcpy(full, x.folder);
        strcat(full, name);
        convertName(full, os);

        const long dataStart = start + headerLength;
        if (dataStart < 0 || dataStart > 0x7fffffffL - dataSize) return;
        const auto csize = static_cast<int32_t>(dataSize), osize = static_cast<int32_t>(original);
        if (sink.plainFile) {
            if (!sink.add(full, method, csize, osize, static_cast<int32_t>(dataStart), nullptr)) return;
        } else {
            unsigned char *data = sink.readData(s, dataSize);
            if (!data || !sink.add(full, method, csize, osize, 0, data)) return;
        }
        start = dataStart + dataSize;
        if (streamSeek(s, start, 0) == -1) return;
    }
}
