// The configuration reader: opens a file or a text, reads it line by line,
// strips comments, splits words and hands each line to the keyword dispatcher,
// counting errors up to the give-up limit.
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "stream/file_search.h"
#include "host/config.h"
#include "host/config_internal.h"
#include "host/host_run_state.h"
#include "common/message.h"
#include "host/options.h"
#include "instruments/banks.h"
#include "stream/url.h"

namespace {

constexpr const char *kTextName = "(configuration)";
// A line without an end this long is no configuration text (a device, a
// binary file): the reader stops instead of looking for the end forever.
constexpr long kMaxDroppedBytes = 1L << 20;

// Where lines come from: an opened file, or the memory stream over a text.
struct LineInput {
    OpenedFile *file = nullptr;
    UrlStream *text = nullptr;
    int error = 0;  // errno of the last failed read

    // One piece of at most n-1 bytes up to and including a newline. Returns
    // its length (which counts NUL bytes inside it), 0 at the end, -1 on a read
    // error (`error` holds the reason).
    long gets(char *buf, int n) {
        // gets stores a terminating NUL after the bytes it read and leaves the
        // rest of the buffer alone, so the last NUL tells the real length even
        // when the data itself holds NUL bytes.
        memset(buf, 1, static_cast<size_t>(n));
        errno = 0;
        char *got = file ? fileGets(buf, n, file) : streamGets(text, buf, n);
        if (!got) {
            error = errno;
            return error != 0 ? -1 : 0;
        }
        long len = n - 1;
        while (len > 0 && buf[len] != '\0') len--;
        return len;
    }

    ~LineInput() { close(); }
    void close() {
        if (file) closeFile(file);
        if (text) streamClose(text);
        file = nullptr;
        text = nullptr;
    }
};

bool isWhite(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
// Word separators; 0xA0 is the no-break space of Latin-1 texts.
bool isSeparator(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0xA0; }

bool endsLine(const char *piece, long len) { return len > 0 && piece[len - 1] == '\n'; }

// Cuts the comment off the text that starts at `start`: only the first '#'
// counts, and it starts a comment when it begins the text, follows white space
// or is followed by a blank or a tab. A '#' inside a word (as in an archive
// member name "gm.zip#piano.pat") is kept.
void stripComment(char *start) {
    char *p = strchr(start, '#');
    if (!p) return;
    if (p == start || isWhite(static_cast<unsigned char>(p[-1])) || p[1] == ' ' || p[1] == '\t') *p = '\0';
}

int splitWords(char *s, char **words) {
    int n = 0;
    while (n < kConfigMaxWords) {
        while (*s && isSeparator(static_cast<unsigned char>(*s))) s++;
        if (!*s) break;
        words[n++] = s;
        while (*s && !isSeparator(static_cast<unsigned char>(*s))) s++;
        if (!*s) break;
        *s++ = '\0';
    }
    return n;
}

// Parses one complete line (NUL-terminated); 2 when a loop unwinds.
int processLine(ConfigReader &r, char *line) {
    // Editors on Windows often begin a text file with the UTF-8 byte-order
    // mark; it is no part of the first word.
    if (r.line == 1 && strncmp(line, "\xEF\xBB\xBF", 3) == 0) line += 3;
    char *start = line;
    r.extension = strncmp(line, "#extension", 10) == 0;
    if (r.extension) start += 10;
    stripComment(start);
    char *words[kConfigMaxWords];
    int n = splitWords(start, words);
    if (n == 0) return 0;
    return dispatchConfigLine(r, words, n);
}

void reportReadError(ConfigReader &r, const LineInput &in) {
    ctlMessage(MSG_ERROR, LV_NORMAL, "Can't read %s: %s", r.name, errorText(in.error));
    r.errors++;
}

void reportTooMany(ConfigReader &r) { ctlMessage(MSG_ERROR, LV_NORMAL, "Too many errors... Give up read %s", r.name); }

// Reads every line. 0/1 by the error count, 2 for an unwinding loop.
int readLines(ConfigReader &r, LineInput &in) {
    char buf[kConfigLineMax + 1];
    for (;;) {
        long len = in.gets(buf, sizeof buf);
        if (len < 0) {
            reportReadError(r, in);
            break;
        }
        if (len == 0) break;
        r.line++;
        if (!endsLine(buf, len) && len == kConfigLineMax) {
            // A full buffer without a line end: the line is longer than the
            // buffer unless only its end ("\n" or "\r\n") or the end of the
            // input is left.
            char rest[kConfigLineMax + 1];
            long more = in.gets(rest, sizeof rest);
            if (more < 0) {
                reportReadError(r, in);
                break;
            }
            bool justTheEnd = more == 0 || (more == 1 && rest[0] == '\n') ||
                              (more == 2 && rest[0] == '\r' && rest[1] == '\n');
            if (!justTheEnd) {
                // The whole line is dropped: its first part may end inside a
                // name, and the rest is no line of its own.
                configError(r, "line too long (more than %d characters); ignored", kConfigLineMax);
                long dropped = more;
                while (more > 0 && !endsLine(rest, more) && dropped < kMaxDroppedBytes) {
                    more = in.gets(rest, sizeof rest);
                    if (more > 0) dropped += more;
                }
                if (more < 0) {
                    reportReadError(r, in);
                    break;
                }
                if (more > 0 && !endsLine(rest, more)) {
                    configError(r, "no line end in %ld bytes; stop reading", dropped);
                    break;
                }
                if (r.errors >= kConfigMaxErrors) {
                    reportTooMany(r);
                    return 1;
                }
                continue;
            }
        }
        int result = processLine(r, buf);
        if (result == 2 || hostRunState().configReads.loopUnwinding) return 2;
        if (r.errors >= kConfigMaxErrors) {
            reportTooMany(r);
            return 1;
        }
    }
    return r.errors ? 1 : 0;
}

int readConfig(const char *nameOrText, int isText, int depth) {
    if (depth > kConfigMaxDepth) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "Probable source loop in configuration files");
        hostRunState().configReads.loopUnwinding = true;
        return 2;
    }
    LineInput in;
    ConfigReader r{};
    r.depth = depth;
    if (isText) {
        r.name = kTextName;
        // The stream only reads the text; it never writes or frees it.
        in.text = streamMemOpen(const_cast<char *>(nameOrText), static_cast<long>(strlen(nameOrText)), 0);
        if (!in.text) {
            ctlMessage(MSG_ERROR, LV_NORMAL, "Can't open.");
            return 1;
        }
    } else {
        r.name = nameOrText;
        in.file = openFile(nameOrText, 1, 2);
        if (!in.file) return 1;
        // A directory opens as a listing of its entries, which is no configuration.
        if (in.file->url && in.file->url->kind == URL_DIR) {
            ctlMessage(MSG_ERROR, LV_NORMAL, "Can't read %s: %s", r.name, errorText(EISDIR));
            in.close();
            return 1;
        }
    }
    return readLines(r, in);
}

}  // namespace

void configError(ConfigReader &r, const char *fmt, ...) {
    char text[1536];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    ctlMessage(MSG_ERROR, LV_NORMAL, "%s: line %d: %s", r.name, r.line, text);
    r.errors++;
}

void configWarning(ConfigReader &r, int level, const char *fmt, ...) {
    char text[1536];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    ctlMessage(MSG_WARNING, level, "%s: line %d: %s", r.name, r.line, text);
}

int numberLessBase(const char *word) {
    long long v = static_cast<long long>(parseLeadingInt(word)) - programBase();
    if (v < INT_MIN) return INT_MIN;
    if (v > INT_MAX) return INT_MAX;
    return static_cast<int>(v);
}

int clampProgramBase(int value) { return value < 0 ? 0 : value > INT_MAX - 127 ? INT_MAX - 127 : value; }

bool configLoopUnwinding() { return hostRunState().configReads.loopUnwinding; }

int readConfigFile(const char *nameOrText, int isText, int depth) {
    // The loop flag belongs to the outermost read and everything it includes.
    ConfigReads &reads = hostRunState().configReads;
    if (reads.active == 0) reads.loopUnwinding = false;
    struct ActiveRead {
        ConfigReads &reads;
        explicit ActiveRead(ConfigReads &r) : reads(r) { reads.active++; }
        ~ActiveRead() { reads.active--; }
    } active(reads);
    return readConfig(nameOrText, isText, depth);
}
