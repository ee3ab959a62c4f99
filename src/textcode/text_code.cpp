// Text code conversion. Texts are kept as they are for now: the conversion
// copies them, cut to the destination buffer.
#include "textcode/text_code.h"

#include <cstring>

void convertText(char *source, char *destination, size_t size, const char *, const char *) {
    if (!source || size == 0) return;
    size_t length = strlen(source);
    if (length > size - 1) length = size - 1;
    if (!destination) {
        source[length] = '\0';
        return;
    }
    memmove(destination, source, length);
    destination[length] = '\0';
}
