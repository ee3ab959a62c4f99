// The tracers' screen output, the argument texts and the filter for the
// escape sequences a script may send to the terminal.
#include "wrd/tracer_output.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "input/event_text.h"
#include "textcode/text_code.h"
#include "wrd/wrd_state.h"

namespace {

constexpr char kEsc = 0x1B;
constexpr char kDel = 0x7F;

// CSI final bytes that only move the cursor, erase, scroll, insert or set
// colours. Left out on purpose: reports (n, c, x), window operations (t) and
// mode changes (h, l), which make a terminal answer on its input or change
// how it behaves after the song.
bool harmlessFinal(char c) { return c != '\0' && strchr("@ABCDEFGHJKLMPSTXZ`adefmsu", c) != nullptr; }

bool isParameter(char c) { return (c >= '0' && c <= '9') || c == ';'; }

}  // namespace

void setWrdScreenSink(const WrdScreenSink *sink) { wrdState().screenSink = sink; }

void wrdScreenWrite(const char *data, size_t length) {
    if (length == 0) return;
    const WrdScreenSink *sink = wrdState().screenSink;
    if (sink && sink->write)
        sink->write(data, length);
    else
        fwrite(data, 1, length, stdout);
}

void wrdScreenWrite(const std::string &text) { wrdScreenWrite(text.data(), text.size()); }

void wrdScreenPrintf(const char *fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    if (static_cast<size_t>(n) >= sizeof buf) n = static_cast<int>(sizeof buf - 1);
    wrdScreenWrite(buf, static_cast<size_t>(n));
}

void wrdScreenFlush() {
    const WrdScreenSink *sink = wrdState().screenSink;
    if (sink && sink->flush)
        sink->flush();
    else
        fflush(stdout);
}

std::string wrdArgumentText(int32_t index) {
    const char *entry = event_text(index);
    if (!entry || !*entry) return std::string();
    return std::string(entry + 1);
}

std::string wrdTerminalSafe(const std::string &text, bool *dropped) {
    std::string out;
    out.reserve(text.size());
    bool lost = false;
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const char c = text[i];
        if (c == kEsc) {
            if (i + 1 < n && text[i + 1] == '[') {
                size_t j = i + 2;
                while (j < n && isParameter(text[j])) j++;
                if (j < n && harmlessFinal(text[j])) {
                    out.append(text, i, j + 1 - i);
                    i = j + 1;
                    continue;
                }
                // Any other control sequence goes whole: parameters,
                // intermediates and its final byte.
                j = i + 2;
                while (j < n && text[j] >= 0x30 && text[j] <= 0x3F) j++;
                while (j < n && text[j] >= 0x20 && text[j] <= 0x2F) j++;
                if (j < n && text[j] >= 0x40 && text[j] <= 0x7E) j++;
                i = j;
            } else {
                // ESC and the one character that makes it a sequence.
                i += (i + 1 < n && text[i + 1] >= 0x20 && text[i + 1] < kDel) ? 2 : 1;
            }
            lost = true;
            continue;
        }
        const bool control = (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == kDel;
        if (control) {
            lost = true;
        } else {
            out += c;
        }
        i++;
    }
    if (dropped) *dropped = lost;
    return out;
}

std::string wrdConvertText(const std::string &text, bool keepKana) {
    if (text.empty()) return text;
    std::vector<char> source(text.begin(), text.end());
    source.push_back('\0');
    const size_t size = 6 * text.size() + 1;
    std::vector<char> out(size, '\0');
    if (keepKana)
        convertText(source.data(), out.data(), size, "SJIS", kKeepKanaCode);
    else
        convertText(source.data(), out.data(), size, nullptr, nullptr);
    return std::string(out.data());
}
