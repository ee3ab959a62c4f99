// libFuzzer target for text code conversion: every output code, named and
// detected input codes, buffers of every size and in-place conversion. The
// output must stay inside its buffer (exactly sized, so the sanitizer sees a
// byte past it), be terminated, and be valid UTF-8 where UTF-8 is asked for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/settings.h"
#include "host/wiring.h"
#include "textcode/text_code.h"

namespace {

bool validUtf8(const uint8_t *s, size_t n) {
    for (size_t i = 0; i < n;) {
        const uint8_t c = s[i];
        size_t k;
        if (c < 0x80)
            k = 0;
        else if (c >= 0xC2 && c <= 0xDF)
            k = 1;
        else if (c >= 0xE0 && c <= 0xEF)
            k = 2;
        else if (c >= 0xF0 && c <= 0xF4)
            k = 3;
        else
            return false;
        if (k >= n - i) return false;
        for (size_t j = 1; j <= k; ++j)
            if ((s[i + j] & 0xC0) != 0x80) return false;
        i += k + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    installServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    static const char *const kOutputs[] = {nullptr, kKeepKanaCode, "nocnv", "ascii", "1251", "SJIS", "SJISK",
                                           "EUC",   "EUCK",        "JIS",   "JISK",  "UTF8", "UTF8K", "bogus"};
    static const char *const kInputs[] = {nullptr, "SJIS", "EUC", "JIS"};
    static const char *const kSettings[] = {"SJIS", "EUC", "JIS", "UTF8"};
    const uint8_t pick = data[0];
    const char *output = kOutputs[(pick & 0x0F) % (sizeof kOutputs / sizeof kOutputs[0])];
    const char *input = kInputs[(pick >> 4) & 3];
    const bool inPlace = (pick & 0x40) != 0;
    // The run's code, for the null and keep-kana outputs.
    char *saved = playerSettings().outputTextCode;
    playerSettings().outputTextCode = const_cast<char *>(kSettings[(pick >> 6) & 3]);
    resetTextCodeState();

    const size_t length = size - 2;
    const size_t bufferSize = data[1] == 0 ? 6 * length + 1 : data[1];
    char *text = static_cast<char *>(malloc(length + 1));
    memcpy(text, data + 2, length);
    text[length] = '\0';
    const size_t used = strlen(text);
    const bool utf8 = output && (strcmp(output, "UTF8") == 0 || strcmp(output, "UTF8K") == 0);

    if (inPlace) {
        // The text's own buffer: exactly its size.
        const size_t own = used + 1;
        char *buffer = static_cast<char *>(malloc(own));
        memcpy(buffer, text, own);
        convertText(buffer, nullptr, own, input, output);
        if (strnlen(buffer, own) >= own) __builtin_trap();
        if (utf8 && !validUtf8(reinterpret_cast<uint8_t *>(buffer), strlen(buffer))) __builtin_trap();
        free(buffer);
    } else {
        char *out = static_cast<char *>(malloc(bufferSize));
        convertText(text, out, bufferSize, input, output);
        const size_t n = strnlen(out, bufferSize);
        if (n >= bufferSize) __builtin_trap();
        if (utf8 && !validUtf8(reinterpret_cast<uint8_t *>(out), n)) __builtin_trap();
        if (memcmp(text, data + 2, used) != 0) __builtin_trap();  // the source stays as it was
        free(out);
    }
    free(text);
    playerSettings().outputTextCode = saved;
    resetTextCodeState();
    return 0;
}
