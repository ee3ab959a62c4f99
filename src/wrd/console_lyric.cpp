// Escape sequences inside lyric texts, as the console tracer handles them:
// the console shows the characters, and the sequences written for the PC-98
// text screen (cursor moves, colours, erasing, its own mode switches) are
// consumed, except that erasing a line writes the blanks that erase it.
#include <cstring>

#include "wrd/tracers.h"

namespace {

constexpr char kEsc = 0x1B;
constexpr int kMaxDigits = 10;
constexpr int kMaxParameters = 16;
constexpr size_t kEraseBlanks = 25;

// PC-98 mode switches written right after "ESC [".
bool isModeSwitch(const char *p) {
    static const char *const kSwitches[] = {">5l", ">5h", ">1h", ">1l", ">3h", ">3l"};
    for (const char *s : kSwitches)
        if (strncmp(p, s, 3) == 0) return true;
    return false;
}

// Control characters (DEL included) never reach the console.
void plain(std::string *out, char c) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) *out += c;
}

}  // namespace

std::string wrdConsoleLyric(const std::string &text) {
    std::string out;
    const char *p = text.c_str();
    const char *end = p + text.size();
    while (p < end) {
        if (*p != kEsc) {
            plain(&out, *p++);
            continue;
        }
        if (++p >= end) break;
        const char kind = *p++;
        if (kind == 'D' || kind == 'E' || kind == 'M' || kind == '*') continue;
        if (kind != '[') {
            plain(&out, kind);
            continue;
        }
        if (end - p >= 3 && isModeSwitch(p)) {
            p += 3;
            continue;
        }
        int params[kMaxParameters] = {};
        int count = 0;
        bool any = false;
        for (;;) {
            int digits = 0;
            int value = 0;
            while (p < end && *p >= '0' && *p <= '9' && digits < kMaxDigits) {
                value = value * 10 + (*p++ - '0');
                if (value > 99999999) value = 99999999;
                digits++;
                any = true;
            }
            if (count < kMaxParameters) params[count] = value;
            if (p < end && *p == ';') {
                count++;
                any = true;
                p++;
                continue;
            }
            if (any) count++;
            break;
        }
        if (p >= end) break;
        const char final = *p++;
        switch (final) {
        case 'H':
        case 'f':
            if (count != 2) plain(&out, final);
            break;
        case 'A':
        case 'B':
        case 'C':
        case 'D':
        case 'J':
        case 'm':
        case 's':
        case 'u':
            break;
        case 'K':
            if (count == 0 || params[0] == 0 || params[0] == 2) out.append(kEraseBlanks, ' ');
            break;
        default:
            plain(&out, final);
            break;
        }
    }
    return out;
}
