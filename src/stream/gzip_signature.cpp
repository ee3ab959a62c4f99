// The gzip signature test used before handing a ".gz" file to the decoder.
#include "stream/gzip_open.h"

#include "stream/url.h"

namespace {
constexpr int kPrefixSize = 128;  // MacBinary-style header some archivers put in front
}  // namespace

bool streamHasGzipSignature(UrlStream *s) {
    int c = streamGetc(s);
    if (c == 0) {
        for (int i = 1; i < kPrefixSize; i++)
            if (streamGetc(s) < 0) return false;
        c = streamGetc(s);
    }
    return c == 0x1f && streamGetc(s) == 0x8b;
}
