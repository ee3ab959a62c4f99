// libFuzzer target for the -M PCM file headers: the RIFF WAVE and FORM AIFF
// chunk walks, over memory and over a stream read exactly as far as asked
// (as the play driver reads it). The first byte picks the form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/byte_reader.h"
#include "engine/pcm_file.h"
#include "host/wiring.h"
#include "stream/url.h"

// The parsers run wired as in a loaded library.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    installServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const bool aiff = data[0] & 1;
    const uint8_t *file = data + 1;
    const size_t length = size - 1;
    PcmHeader h;

    ByteReader memory(file, length);
    const PcmHeaderResult inMemory = aiff ? readAiffHeader(memory, &h) : readWaveHeader(memory, &h);
    const uint64_t dataStart = memory.consumed();
    if (dataStart > length) __builtin_trap();

    char *copy = static_cast<char *>(malloc(length ? length : 1));
    if (length) memcpy(copy, file, length);
    UrlStream *s = streamMemOpen(copy, static_cast<long>(length), 1);
    PcmHeaderResult inStream;
    {
        ByteReader streamed(s);
        streamed.setReadAhead(false);
        inStream = aiff ? readAiffHeader(streamed, &h) : readWaveHeader(streamed, &h);
    }
    // Both readers find the same thing, and a stream left at the sound data
    // stands exactly where the memory reader found it.
    if (inStream != inMemory) __builtin_trap();
    if (inStream == PcmHeaderResult::Found && streamTell(s) != static_cast<long>(dataStart)) __builtin_trap();
    streamClose(s);
    return 0;
}
