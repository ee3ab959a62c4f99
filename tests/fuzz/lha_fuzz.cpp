// libFuzzer target for the LHA decoders: the first byte picks the method
// and the output size, the rest is the packed data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/wiring.h"
#include "stream/archive.h"
#include "stream/archive_internal.h"
#include "stream/url.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    installServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    static const int kMethods[] = {AM_LH1, AM_LH1 + 3, AM_LH5, AM_LH6, AM_LZS, AM_LZ5, AM_LHD, AM_LH1 + 2};
    const int method = kMethods[data[0] & 7];
    const long original = (data[0] >> 3) * 4096L + 11;
    char *copy = static_cast<char *>(malloc(size));
    memcpy(copy, data + 1, size - 1);
    UrlStream *s = streamMemOpen(copy, static_cast<long>(size - 1), 1);
    LhaDecoder *d = lhaOpen(s, method, static_cast<long>(size - 1), original);
    if (d) {
        char buf[1000];
        long total = 0, n;
        while ((n = lhaRead(d, buf, sizeof buf)) > 0) total += n;
        if (total > original) __builtin_trap();
        lhaClose(d);
    }
    streamClose(s);
    return 0;
}
