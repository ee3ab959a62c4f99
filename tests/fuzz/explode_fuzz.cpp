// libFuzzer target for the explode decoder: the first byte picks the
// variant and the output size, the rest is the imploded data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/wiring.h"
#include "stream/archive_internal.h"
#include "stream/url.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    installServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const int variant = data[0] & 3;
    const long original = (data[0] >> 2) * 1024L + 7;
    char *copy = static_cast<char *>(malloc(size));
    memcpy(copy, data + 1, size - 1);
    UrlStream *s = streamMemOpen(copy, static_cast<long>(size - 1), 1);
    ExplodeDecoder *d = explodeOpen(s, variant, static_cast<long>(size - 1), original);
    if (d) {
        char buf[1000];
        long total = 0, n;
        while ((n = explodeRead(d, buf, sizeof buf)) > 0) total += n;
        if (total > original) __builtin_trap();
        explodeClose(d);
    }
    streamClose(s);
    return 0;
}
