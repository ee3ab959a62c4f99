// The MIME lister: every part of a mail message (nested multiparts
// included) becomes a member, decoded from base64, quoted-printable,
// uuencode or BinHex and kept Deflate-compressed in memory. A part that is
// itself an archive contributes that archive's members instead.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/alloc.h"
#include "common/message.h"
#include "common/text_util.h"
#include "stream/archive_internal.h"
#include "stream/decoders.h"
#include "stream/url.h"

namespace {

constexpr int kPrefixSize = 128;        // MacBinary-style header some mailers put in front
constexpr size_t kHeaderLineMost = 8191;  // header lines are cut here
constexpr int kSniffLines = 1024;       // lines looked at for uuencode or BinHex text
constexpr size_t kMaxBoundaries = 16;   // multiparts nested deeper are read as plain text
constexpr size_t kMaxBody = 2 * static_cast<size_t>(kMaxMemberInMemory);  // encoded text is larger than its data

enum BodyEncoding { ENC_PLAIN = 0, ENC_UU = MAIL_UUENCODE, ENC_B64 = MAIL_BASE64, ENC_QP = MAIL_QUOTED_PRINTABLE,
                    ENC_HQX = MAIL_BINHEX };

// Lines of the message, taken from the stream in pieces; a line that was
// looked at can be given back once.
class LineReader {
public:
    explicit LineReader(UrlStream *s) : s_(s) {}
    // The next line with its line break; false at the end of the stream.
    bool next(std::string *line) {
        if (pushedBack_) {
            pushedBack_ = false;
            *line = back_;
            return true;
        }
        line->clear();
        for (;;) {
            if (pos_ == len_) {
                long got = streamRead(s_, buf_, sizeof buf_);
                if (got <= 0) return !line->empty();
                pos_ = 0;
                len_ = static_cast<size_t>(got);
            }
            const char *start = buf_ + pos_;
            const void *nl = memchr(start, '\n', len_ - pos_);
            size_t take = nl ? static_cast<size_t>(static_cast<const char *>(nl) - start) + 1 : len_ - pos_;
            if (line->size() + take > kMaxBody) take = kMaxBody - line->size();  // a line past the cap is cut
            line->append(start, take);
            pos_ += nl ? static_cast<size_t>(static_cast<const char *>(nl) - start) + 1 : len_ - pos_;
            if (nl) return true;
        }
    }
    void giveBack(const std::string &line) {
        back_ = line;
        pushedBack_ = true;
    }

private:
    UrlStream *s_;
    char buf_[8192];
    size_t pos_ = 0, len_ = 0;
    std::string back_;
    bool pushedBack_ = false;
};

std::string withoutLineBreak(const std::string &line) {
    size_t n = line.size();
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) n--;
    return line.substr(0, n);
}

struct PartHeaders {
    bool multipart = false;
    std::string boundary;
    std::string typeName;      // name="..." of Content-Type
    std::string fileName;      // filename="..." of Content-Disposition
    std::string encoding;
};

const char *findNoCase(const char *text, const char *part) {
    const size_t n = strlen(part);
    for (const char *p = text; *p; p++) {
        size_t i = 0;
        while (i < n && p[i] && tolower(static_cast<unsigned char>(p[i])) == tolower(static_cast<unsigned char>(part[i])))
            i++;
        if (i == n) return p;
    }
    return nullptr;
}

// A quoted value after `at` (which points just past "name="), or up to the
// first blank, ')' or control character.
std::string parameterValue(const char *at, bool quotedOnly) {
    if (*at == '"') {
        const char *end = strchr(at + 1, '"');
        return end ? std::string(at + 1, static_cast<size_t>(end - at - 1)) : std::string(at + 1);
    }
    if (quotedOnly) return std::string();
    const char *end = at;
    while (*end && *end != ' ' && *end != ')' && *end != ';' && static_cast<unsigned char>(*end) >= 0x20) end++;
    return std::string(at, static_cast<size_t>(end - at));
}

void interpretHeader(const std::string &header, PartHeaders *h) {
    const size_t colon = header.find(':');
    if (colon == std::string::npos) return;
    const std::string name = header.substr(0, colon);
    size_t v = colon + 1;
    while (v < header.size() && header[v] == ' ') v++;
    const char *value = header.c_str() + v;
    if (name == "Content-Type") {
        if (findNoCase(value, "multipart/mixed")) {
            if (const char *b = findNoCase(value, "boundary=")) {
                h->multipart = true;
                h->boundary = parameterValue(b + 9, false);
            }
        } else if (const char *n = findNoCase(value, "name=")) {
            h->typeName = parameterValue(n + 5, true);
        }
    } else if (name == "Content-Disposition") {
        if (const char *n = strstr(value, "filename=")) h->fileName = parameterValue(n + 9, true);
    } else if (name == "Content-Transfer-Encoding") {
        h->encoding = value;
        while (!h->encoding.empty() && h->encoding.back() == ' ') h->encoding.pop_back();
    }
}

// Reads a header block; the line that ends it is consumed when it is
// empty and given back otherwise.
PartHeaders readHeaders(LineReader &in) {
    PartHeaders h;
    std::string line, header;
    bool haveHeader = false;
    while (in.next(&line)) {
        std::string text = withoutLineBreak(line);
        if (text.size() > kHeaderLineMost) text.resize(kHeaderLineMost);
        if (!text.empty() && (text[0] == ' ' || text[0] == '\t') && haveHeader) {
            for (char &c : text)
                if (c == '\t') c = ' ';
            if (header.size() + text.size() <= kHeaderLineMost) header += text;
            continue;
        }
        if (haveHeader) interpretHeader(header, &h);
        haveHeader = false;
        if (text.empty() || !(isalpha(static_cast<unsigned char>(text[0])) || text[0] == '>')) {
            if (!text.empty()) in.giveBack(line);
            break;
        }
        header = text;
        haveHeader = true;
    }
    if (haveHeader) interpretHeader(header, &h);
    return h;
}

struct MimeLister {
    LineReader in;
    ArchiveSink &sink;
    std::vector<std::string> boundaries;  // innermost last
    int partNumber = 0;
    bool stopped = false;

    MimeLister(UrlStream *s, ArchiveSink &k) : in(s), sink(k) {}

    // 0: not a boundary line; 1: the innermost boundary; 2: its closing form.
    int boundaryKind(const std::string &line) const {
        if (boundaries.empty() || line.size() < 2 || line[0] != '-' || line[1] != '-') return 0;
        const std::string text = withoutLineBreak(line);
        const std::string &b = boundaries.back();
        if (text.compare(2, std::string::npos, b) == 0) return 1;
        if (text.size() == b.size() + 4 && text.compare(2, b.size(), b) == 0 && text.compare(2 + b.size(), 2, "--") == 0)
            return 2;
        return 0;
    }

    // Reads body lines up to the next boundary line. Returns that line's kind
    // (0 at the end of the stream).
    int readBody(std::string *body) {
        std::string line;
        while (in.next(&line)) {
            int kind = boundaryKind(line);
            if (kind) {
                // The line break before a boundary belongs to the boundary.
                if (!body->empty() && body->back() == '\n') body->pop_back();
                if (!body->empty() && body->back() == '\r') body->pop_back();
                return kind;
            }
            if (body->size() + line.size() > kMaxBody) {
                if (!stopped)
                    ctlMessage(MSG_ERROR, LV_NORMAL, "%s: a part of more than %ld bytes is left out", sink.archiveName,
                               static_cast<long>(kMaxBody));
                stopped = true;
                continue;
            }
            body->append(line);
        }
        return 0;
    }

    // The encoding of a body without a Content-Transfer-Encoding, and the
    // name on a uuencode "begin " line.
    int sniff(const std::string &body, std::string *beginName) {
        size_t pos = 0;
        for (int n = 0; n < kSniffLines && pos < body.size(); n++) {
            size_t end = body.find('\n', pos);
            if (end == std::string::npos) end = body.size();
            const std::string line = body.substr(pos, end - pos);
            if (line.compare(0, 6, "begin ") == 0) {
                *beginName = beginLineName(line);
                return ENC_UU;
            }
            if ((line.compare(0, 10, "(This file") == 0 || line.compare(0, 13, "(Convert with") == 0) &&
                body.find(':', pos) != std::string::npos)
                return ENC_HQX;
            pos = end + 1;
        }
        return ENC_PLAIN;
    }

    static std::string beginLineName(const std::string &line) {
        // "begin <mode> <name>"
        size_t p = line.find(' ', 6);
        if (p == std::string::npos) return std::string();
        return withoutLineBreak(line.substr(p + 1));
    }

    static std::string findBeginName(const std::string &body) {
        size_t pos = 0;
        for (int n = 0; n < kSniffLines && pos < body.size(); n++) {
            size_t end = body.find('\n', pos);
            if (end == std::string::npos) end = body.size();
            if (body.compare(pos, 6, "begin ") == 0) return beginLineName(body.substr(pos, end - pos));
            pos = end + 1;
        }
        return std::string();
    }

    void addPart(const PartHeaders &h, const std::string &body) {
        partNumber++;
        std::string name = !h.fileName.empty() ? h.fileName : h.typeName;
        int encoding = ENC_PLAIN;
        std::string beginName;
        if (h.encoding == "base64") {
            encoding = ENC_B64;
        } else if (h.encoding == "quoted-printable") {
            encoding = ENC_QP;
        } else if (h.encoding == "X-uuencode") {
            encoding = ENC_UU;
            beginName = findBeginName(body);
        } else {
            encoding = sniff(body, &beginName);
        }
        if (!beginName.empty()) name = beginName;
        if (name.empty()) {
            char generated[32];
            snprintf(generated, sizeof generated, "part%d", partNumber);
            name = generated;
        }
        if (body.empty()) {
            // An empty memory block: the member reads back from memory, not the file.
            auto *empty = static_cast<unsigned char *>(safe_malloc(1));
            if (!sink.add(name.c_str(), AM_STORED, 0, 0, 0, empty)) stopped = true;
            return;
        }
        long size = 0;
        HeldBlock<char> data;
        if (encoding == ENC_PLAIN) {
            size = static_cast<long>(body.size());
            data.reset(static_cast<char *>(safe_large_malloc(body.size())));
            memcpy(data.get(), body.data(), body.size());
        } else {
            data.reset(decodeMailBody(body.data(), static_cast<long>(body.size()), encoding, &size));
        }
        if (!data) return;
        addDecoded(name, std::move(data), size);
    }

    void addDecoded(const std::string &name, HeldBlock<char> data, long size) {
        const int type = archiveTypeOf(name.c_str());
        long headerLength = 0;
        if (type == ARCHIVE_TAR || type == ARCHIVE_TGZ || type == ARCHIVE_ZIP || type == ARCHIVE_LHA) {
            HeldStream m(streamMemOpen(data.get(), size, 1));
            data.release();  // the memory stream frees it
            const bool plain = sink.plainFile;
            sink.plainFile = false;
            listArchiveStream(m.get(), type, sink);
            sink.plainFile = plain;
        } else if (name.size() > 3 && endsWithNoCase(name.c_str(), ".gz") &&
                   gzipHeaderCheckMemory(data.get(), size, &headerLength) == kGzipHeaderFound) {
            const std::string plainName = name.substr(0, name.size() - 3);
            if (!sink.reserve(size) ||
                !sink.add(plainName.c_str(), AM_DEFLATE, static_cast<int32_t>(size - headerLength), -1,
                          static_cast<int32_t>(headerLength), reinterpret_cast<unsigned char *>(data.release())))
                stopped = true;
        } else {
            if (!sink.addCompressed(name.c_str(), reinterpret_cast<unsigned char *>(data.get()), size)) stopped = true;
        }
        if (sink.stopped) stopped = true;
    }

    // Skips the text up to the innermost boundary's next line (a multipart's
    // preamble, or what follows a closing boundary).
    int skipToBoundary() {
        std::string ignored;
        int kind = readBody(&ignored);
        return kind;
    }

    void run() {
        PartHeaders h = readHeaders(in);
        for (;;) {
            if (stopped) return;
            if (h.multipart && !h.boundary.empty() && boundaries.size() < kMaxBoundaries) {
                boundaries.push_back(h.boundary);
                int kind = skipToBoundary();
                if (!nextAfterBoundary(kind)) return;
                h = readHeaders(in);
                continue;
            }
            std::string body;
            int kind = readBody(&body);
            addPart(h, body);
            if (!nextAfterBoundary(kind)) return;
            h = readHeaders(in);
        }
    }

    // After a boundary line of `kind`: true when another part follows.
    bool nextAfterBoundary(int kind) {
        while (kind == 2) {
            boundaries.pop_back();
            if (boundaries.empty()) return false;
            kind = skipToBoundary();
        }
        return kind == 1;
    }
};

}  // namespace

void listMime(UrlStream *s, ArchiveSink &sink) {
    int c = streamGetc(s);
    if (c < 0) return;
    if (c == 0) {
        streamSkip(s, kPrefixSize - 1);
    } else if (streamSeek(s, -1, 1) == -1) {
        return;
    }
    MimeLister lister(s, sink);
    lister.run();
}
