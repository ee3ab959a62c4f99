// ASCII-only case folding: file names and format keywords never depend on the locale.
#include "common/text_util.h"

#include <cstring>

namespace {
// Compares text byte by byte with only A to Z folded to lower case. Characters pass through
// unsigned char first, so bytes above 127 give the same order whether char is signed or not.
int fold(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }
}  // namespace

bool startsWithNoCase(const char *text, const char *prefix) {
    // A text shorter than the prefix stops at its own null, which differs from the prefix
    // character; an empty prefix matches.
    for (; *prefix; text++, prefix++)
        if (fold(static_cast<unsigned char>(*text)) != fold(static_cast<unsigned char>(*prefix))) return false;
    return true;
}

bool endsWithNoCase(const char *text, const char *suffix) { return endsWithNoCase(text, strlen(text), suffix); }

bool endsWithNoCase(const char *text, size_t length, const char *suffix) {
    const size_t m = strlen(suffix);
    if (length < m) return false;
    // For "song.GZ" and ".gz" the comparison starts at 7 - 3 = 4, the dot.
    for (const char *t = text + length - m; *suffix; t++, suffix++)
        if (fold(static_cast<unsigned char>(*t)) != fold(static_cast<unsigned char>(*suffix))) return false;
    return true;
}

int compareNoCase(const char *a, const char *b) {
    for (;; a++, b++) {
        int ca = fold(static_cast<unsigned char>(*a)), cb = fold(static_cast<unsigned char>(*b));
        // The null ends equal strings with 0 and sorts a shorter string before its extensions.
        if (ca != cb || ca == 0) return ca - cb;
    }
}

bool hasDriveLetter(const char *name) {
    char c = name[0];
    return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && name[1] == ':';
}
