// Temporary files for data that some reader needs as a real file. The name
// is unpredictable and the file is created exclusively with owner-only
// access, so nobody can plant a file or a link where it will be written.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/alloc.h"
#include "stream/file_search.h"
#include "platform/platform.h"
#include "stream/url.h"

namespace {

constexpr char kNameChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr int kMaxTries = 32767;
constexpr long kCopyPiece = 512;

// Six name characters from a 32-bit value: three from v, three from v mixed
// with its own high part.
void nameFromValue(uint32_t v, char out[6]) {
    out[0] = kNameChars[v % 62];
    out[1] = kNameChars[(v / 62) % 62];
    out[2] = kNameChars[(v / 3844) % 62];
    uint32_t w = v ^ ((v / 3844) << 16);
    out[3] = kNameChars[w % 62];
    out[4] = kNameChars[(w / 62) % 62];
    out[5] = kNameChars[(w / 3844) % 62];
}

bool extensionIsSafe(const char *ext) { return ext && !strpbrk(ext, "/\\:"); }

}  // namespace

char *createTempFile(UrlStream *s, const char *extension) {
    if (!s || !extensionIsSafe(extension)) {
        errno = EINVAL;
        return nullptr;
    }
    std::string dir = platform::tempDir();
    if (dir.empty()) dir = ".";
    if (!platform::isPathSep(dir.back())) dir += platform::kPathSep;
    std::string name;
    int fd = -1;
    for (int tries = 0; tries < kMaxTries && fd < 0; tries++) {
        uint32_t v;
        if (!platform::secureRandom(&v, sizeof v)) {
            if (errno == 0) errno = EIO;
            return nullptr;
        }
        char six[6];
        nameFromValue(v, six);
        name = dir;
        name.append(six, 6);
        name += '.';
        name += extension;
        fd = platform::createExclusive(name.c_str());
        if (fd < 0 && errno != EEXIST) return nullptr;
    }
    if (fd < 0) return nullptr;

    char buf[kCopyPiece];
    long got;
    bool ok = true;
    while ((got = streamRead(s, buf, kCopyPiece)) > 0) {
        if (!platform::writeHandle(fd, buf, static_cast<size_t>(got))) {
            ok = false;
            break;
        }
    }
    if (got < 0) ok = false;
    int e = errno;
    if (!platform::closeHandle(fd)) {
        e = errno;
        ok = false;
    }
    if (!ok) {
        remove(name.c_str());
        errno = e ? e : EIO;
        return nullptr;
    }
    return safe_strdup(name.c_str());
}
