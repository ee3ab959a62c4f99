// libFuzzer target for the mail decoders, the gzip header and inflate: the
// first byte picks the decoder, the rest is its input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/wiring.h"
#include "stream/decoders.h"
#include "stream/url.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    installServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const char *text = reinterpret_cast<const char *>(data + 1);
    const long n = static_cast<long>(size - 1);
    // Values 0 to 3 select a mail decoder, 4 inflates in memory, 5 checks the gzip header and then
    // inflates from the stream, and 6 inflates the stream from its start. A first byte of 12 gives
    // 5.
    const int pick = data[0] % 7;
    if (pick < 4) {
        long out = 0;
        char *decoded = decodeMailBody(text, n, MAIL_UUENCODE + pick, &out);
        if (!decoded || out < 0 || out > kMaxDecodedBlock) __builtin_trap();
        free(decoded);
        return 0;
    }
    if (pick == 4) {
        long out = 0;
        free(inflateMemory(text, n, &out));
        return 0;
    }
    char *copy = static_cast<char *>(malloc(size));
    memcpy(copy, text, static_cast<size_t>(n));
    UrlStream *s = streamMemOpen(copy, n, 1);
    if (pick == 5) {
        long header = 0;
        const int memoryResult = gzipHeaderCheckMemory(text, n, &header);
        // The memory check above never touches the stream, so this check starts at offset 0, and
        // the position after it can be compared with the header length.
        const int streamResult = gzipHeaderCheck(s);
        if (memoryResult != streamResult) __builtin_trap();
        if (streamResult == kGzipHeaderFound && streamTell(s) != header) __builtin_trap();
    }
    // For pick 5 the reading goes on from wherever the header check left s.
    UrlStream *z = streamInflateOpen(s, pick == 5 ? -1 : n / 2, 1);
    char buf[4096];
    while (streamRead(z, buf, sizeof buf) > 0) {
    }
    streamClose(z);
    return 0;
}
