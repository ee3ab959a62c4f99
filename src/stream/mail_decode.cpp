// The mail encodings as decoding streams: base64 and quoted-printable
// (RFC 2045), uuencode (with the repair of lines that passed through HTML
// mail) and BinHex 4.0; and decodeMailBody, which decodes a whole block.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "common/byte_reader.h"
#include "common/message.h"
#include "stream/decoders.h"
#include "stream/large_block.h"
#include "stream/url.h"

namespace {

constexpr size_t kInputPiece = 1024;
// No fill function may write more than this in one call, as none checks the room byte by byte
// against out. Base64 stops at 255 bytes, quoted-printable and BinHex at 512, and a uuencoded line
// gives at most 63.
constexpr size_t kOutputRoom = 512;
// 85 groups of 3 bytes, so a full block ends on a group boundary and no partial group has to be
// kept between fills.
constexpr int kBase64Block = 255;
constexpr int kQuotedPrintableBlock = 512;
constexpr size_t kMaxLine = 1024;  // longer uuencode/BinHex lines are cut: no valid line is that long

struct DecodeStream;
using FillFunction = void (*)(DecodeStream *d);

// Common part of the four decoders: input taken from the inner stream in
// pieces, output produced in blocks by the decoder's fill function.
struct DecodeStream {
    // Must stay the first member: self() casts the UrlStream pointer the callers hold straight
    // back to a DecodeStream.
    UrlStream head;
    UrlStream *inner;
    // Nonzero when this stream owns inner and closes it in decodeClose.
    int closeInner;
    FillFunction fill;
    unsigned char in[kInputPiece];
    size_t inPos, inLen;
    // Set at the first read that gives nothing and kept, so inner is not read again after its end
    // or an error; the two look the same to the decoders.
    bool inputEnded;
    unsigned char out[kOutputRoom];
    // Bytes of out already handed over, and bytes the last fill wrote. Equal values mean the block
    // is used up, which is also the zeroed starting state, so the first read triggers a fill.
    size_t outPos, outLen;
    bool ended;  // the decoder has produced its last block
    long delivered;
};

DecodeStream *self(UrlStream *s) { return reinterpret_cast<DecodeStream *>(s); }

int nextByte(DecodeStream *d) {
    if (d->inPos == d->inLen) {
        if (d->inputEnded) return -1;
        long got = streamRead(d->inner, d->in, static_cast<long>(kInputPiece));
        if (got <= 0) {
            d->inputEnded = true;
            return -1;
        }
        d->inPos = 0;
        d->inLen = static_cast<size_t>(got);
    }
    return d->in[d->inPos++];
}

// Stepping back is possible because nextByte has just taken the byte from in, so inPos is at least
// 1 even when the call refilled the buffer.
int peekByte(DecodeStream *d) {
    int c = nextByte(d);
    if (c >= 0) d->inPos--;
    return c;
}

// One line without its CR LF, cut at kMaxLine; false at the end of the input.
bool nextLine(DecodeStream *d, char *line, size_t *length) {
    // The caller's line needs kMaxLine + 1 bytes, the last for the terminator. The rest of an
    // overlong line is read and dropped, so the next call starts at a true line start. A last line
    // without a line feed still counts as a line, and an empty line returns true with length 0.
    size_t n = 0;
    int c = nextByte(d);
    if (c < 0) return false;
    while (c >= 0 && c != '\n') {
        if (n < kMaxLine) line[n++] = static_cast<char>(c);
        c = nextByte(d);
    }
    if (n > 0 && line[n - 1] == '\r') n--;
    line[n] = '\0';
    *length = n;
    return true;
}

// Copies from the current block and calls fill whenever it runs out, so a result shorter than n
// means the end of the data. A fill that leaves outLen at 0 is taken as the end for good: a
// decoder must therefore go on reading until it has at least one byte or is finished, and may not
// return empty just because it skipped something.
long decodeRead(UrlStream *s, void *buf, long n) {
    DecodeStream *d = self(s);
    auto *dst = static_cast<unsigned char *>(buf);
    long done = 0;
    while (done < n) {
        if (d->outPos == d->outLen) {
            if (d->ended) break;
            d->outPos = d->outLen = 0;
            d->fill(d);
            if (d->outLen == 0) {
                d->ended = true;
                break;
            }
        }
        size_t take = d->outLen - d->outPos;
        if (static_cast<long>(take) > n - done) take = static_cast<size_t>(n - done);
        memcpy(dst + done, d->out + d->outPos, take);
        d->outPos += take;
        done += static_cast<long>(take);
    }
    d->delivered += done;
    return done;
}

int decodeGetc(UrlStream *s) {
    unsigned char b;
    return decodeRead(s, &b, 1) == 1 ? b : -1;
}

long decodeTell(UrlStream *s) { return self(s)->delivered; }

void decodeClose(UrlStream *s) {
    DecodeStream *d = self(s);
    if (d->closeInner) streamClose(d->inner);
    free(d);
}

// One table serves all the decoders, because what differs between them sits behind the fill
// pointer.
const UrlStreamOps kDecodeOps = {decodeRead, nullptr, decodeGetc, nullptr, decodeTell, decodeClose};

// T must be plain data with a DecodeStream named base as its first member: the fill functions cast
// the DecodeStream pointer back to T, and the block is zeroed with memset and released with free,
// so no constructor or destructor runs. The zeros are also the starting state of each decoder, and
// clearing has to come before urlInitStream and the field settings, which it would wipe.
template <typename T>
T *openDecoder(UrlStream *inner, int closeInner, int kind, FillFunction fill) {
    auto *d = static_cast<T *>(safe_malloc(sizeof(T)));
    memset(static_cast<void *>(d), 0, sizeof(T));
    urlInitStream(&d->base.head, kind);
    d->base.inner = inner;
    d->base.closeInner = closeInner;
    d->base.fill = fill;
    d->base.head.ops = &kDecodeOps;
    return d;
}

// ---- base64 ----------------------------------------------------------------

int base64Value(int c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return 0;  // any other character counts as 0
}

struct Base64Stream {
    DecodeStream base;
    bool sawEnd;  // '=' or the end of the input
};

void base64Fill(DecodeStream *d) {
    auto *b = reinterpret_cast<Base64Stream *>(d);
    // Each round turns four characters into three bytes: "TWFu" has the values 19, 22, 5, 46 and
    // gives 77, 97, 110 ("Man"). At the end a shorter group still gives its whole bytes, so "TWE="
    // gives two, while a single leftover character holds only 6 bits and gives none. Nothing after
    // the first '=' is read.
    while (!b->sawEnd && d->outLen + 3 <= static_cast<size_t>(kBase64Block)) {
        int group[4];
        int n = 0;
        while (n < 4) {
            int c = nextByte(d);
            if (c < 0 || c == '=') {
                b->sawEnd = true;
                break;
            }
            // Line breaks do not count towards the group, so a group may run across two lines.
            if (c == '\r' || c == '\n') continue;
            group[n++] = base64Value(c);
        }
        if (n >= 2) d->out[d->outLen++] = static_cast<unsigned char>(group[0] << 2 | group[1] >> 4);
        if (n >= 3) d->out[d->outLen++] = static_cast<unsigned char>((group[1] & 15) << 4 | group[2] >> 2);
        if (n == 4) d->out[d->outLen++] = static_cast<unsigned char>((group[2] & 3) << 6 | group[3]);
    }
}

// ---- quoted-printable -------------------------------------------------------

int hexValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;  // lower case and any other character count as 0
}

struct QuotedPrintableStream {
    DecodeStream base;
};

// Plain bytes pass through, line breaks included, and "=3D" becomes the single byte 0x3D. An
// escape cut off by the end of the input is dropped. Bytes already in out when the input ends are
// still delivered; the following call then adds none, which ends the stream.
void quotedPrintableFill(DecodeStream *d) {
    while (d->outLen < static_cast<size_t>(kQuotedPrintableBlock)) {
        int c = nextByte(d);
        if (c < 0) return;
        if (c != '=') {
            d->out[d->outLen++] = static_cast<unsigned char>(c);
            continue;
        }
        int h = nextByte(d);
        if (h < 0) return;
        if (h == '\n') continue;  // soft line break
        // The peek leaves a byte other than a line feed in place, to be read below as the second
        // digit.
        if (h == '\r' && peekByte(d) == '\n') {
            nextByte(d);
            continue;
        }
        int l = nextByte(d);
        if (l < 0) return;
        d->out[d->outLen++] = static_cast<unsigned char>(hexValue(h) << 4 | hexValue(l));
    }
}

// ---- uuencode ---------------------------------------------------------------

struct UudecodeStream {
    DecodeStream base;
    bool inBody;  // after the "begin " line
    char line[kMaxLine + 1];
};

int uuValue(char c) { return (static_cast<unsigned char>(c) - 32) & 63; }

// Mail that passed through an HTML filter has its '<', '>' and '&' written
// as entities; the line is then longer than its count says.
size_t repairEntities(char *line, size_t n) {
    static const struct {
        const char *entity;
        char c;
    } kEntities[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}};
    size_t w = 0;
    for (size_t r = 0; r < n;) {
        bool replaced = false;
        if (line[r] == '&') {
            for (const auto &e : kEntities) {
                size_t len = strlen(e.entity);
                if (r + len <= n && memcmp(line + r, e.entity, len) == 0) {
                    line[w++] = e.c;
                    r += len;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) line[w++] = line[r++];
    }
    line[w] = '\0';
    return w;
}

// Decodes one line per call. Returning without output is how the body ends: at the end of the
// input, an empty line, "end", or a line whose count is 0 (a blank or a backquote as first
// character).
void uudecodeFill(DecodeStream *d) {
    auto *u = reinterpret_cast<UudecodeStream *>(d);
    size_t n;
    while (!u->inBody) {
        if (!nextLine(d, u->line, &n)) return;
        if (strncmp(u->line, "begin ", 6) == 0) u->inBody = true;
    }
    if (!nextLine(d, u->line, &n) || n == 0) return;
    if (strncmp(u->line, "end", 3) == 0 && n == 3) return;
    int count = uuValue(u->line[0]);
    if (count == 0) return;
    // Both lengths include the count character. A count of 45 needs 60 characters, so fewest is 61
    // and most is 62; a count of 1 needs only 2, so fewest is 3, but most is 6 because encoders
    // may write the whole group of four.
    const size_t fewest = 1 + (static_cast<size_t>(count) * 4 + 2) / 3;
    const size_t most = 1 + (static_cast<size_t>(count) + 2) / 3 * 4 + 1;  // room for a check character
    // The padding goes 3 past fewest because the loop below always reads whole groups: with a
    // count of 1 it reads up to index 4, though only indexes 1 and 2 carry data.
    if (n > most && memchr(u->line, '&', n)) n = repairEntities(u->line, n);
    // Missing characters (trailing blanks some mailers strip) count as blanks.
    for (size_t i = n; i < fewest + 3 && i < kMaxLine; i++) u->line[i] = ' ';
    const char *p = u->line + 1;
    // In "#0V%T" the '#' means 3 bytes, and the values 16, 54, 5, 52 give 67, 97, 116 ("Cat"). The
    // inner loop drops the filler of the last group: a count of 4 takes one byte from the second.
    for (int done = 0; done < count; done += 3, p += 4) {
        int v[4] = {uuValue(p[0]), uuValue(p[1]), uuValue(p[2]), uuValue(p[3])};
        unsigned char bytes[3] = {static_cast<unsigned char>(v[0] << 2 | v[1] >> 4),
                                  static_cast<unsigned char>((v[1] & 15) << 4 | v[2] >> 2),
                                  static_cast<unsigned char>((v[2] & 3) << 6 | v[3])};
        for (int k = 0; k < 3 && done + k < count; k++) d->out[d->outLen++] = bytes[k];
    }
}

// ---- BinHex 4.0 ---------------------------------------------------------------

constexpr char kBinHexAlphabet[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
constexpr unsigned char kBinHexRun = 0x90;
// Name length byte, name (1..63), version, type, creator, flags, data and
// resource fork lengths, header CRC.
constexpr size_t kBinHexHeaderMost = 1 + 63 + 1 + 4 + 4 + 2 + 4 + 4 + 2;

struct BinHexStream {
    DecodeStream base;
    int dataForkOnly;
    int stage;  // 0 looking for ':', 1 decoding, 2 done
    uint32_t bits;
    int bitCount;
    bool textEnded;  // the closing ':'
    // -1 until a first byte has been decoded, as a run then has nothing to repeat.
    int last;        // the byte a run repeats
    int repeat;      // bytes of a run still to give
    bool headerDone;
    uint32_t dataLeft;
};

int hqxValue(int c) {
    // The test for c > 0 matters for a zero byte: strchr would find the string's terminator and
    // give 64, which is no 6-bit value.
    const char *p = c > 0 ? strchr(kBinHexAlphabet, c) : nullptr;
    return p ? static_cast<int>(p - kBinHexAlphabet) : -1;
}

// The next byte of the 6-bit text, or -1 at its end.
int hqxDecoded(BinHexStream *h) {
    DecodeStream *d = &h->base;
    // Bits gather until a byte is complete: after two characters there are 12, of which 8 go out
    // and 4 stay, so four characters give three bytes. Fewer than 8 bits left at the end are
    // dropped.
    while (h->bitCount < 8) {
        if (h->textEnded) return -1;
        int c = nextByte(d);
        if (c < 0 || c == ':') {
            h->textEnded = true;
            return -1;
        }
        int v = hqxValue(c);
        if (v < 0) continue;  // line breaks and blanks
        // At most 12 bits are waiting at a time, so the mask cuts off only bits already given out.
        h->bits = (h->bits << 6 | static_cast<uint32_t>(v)) & 0xffffff;
        h->bitCount += 6;
    }
    h->bitCount -= 8;
    return static_cast<int>(h->bits >> h->bitCount) & 0xff;
}

// The next byte after run-length decoding, or -1.
int hqxByte(BinHexStream *h) {
    if (h->repeat > 0) {
        h->repeat--;
        return h->last;
    }
    int c = hqxDecoded(h);
    if (c < 0) return -1;
    if (c == kBinHexRun) {
        int count = hqxDecoded(h);
        if (count < 0) return -1;
        // A marker followed by 0 stands for the byte 0x90 itself, which a later run may then
        // repeat.
        if (count == 0) {
            h->last = kBinHexRun;
            return kBinHexRun;
        }
        if (h->last < 0) return -1;
        // For 0x41 0x90 0x05 the 0x41 has already been given; this call gives a second and repeat
        // becomes 3, five in all.
        h->repeat = count - 2;  // the byte before the marker was the first of the run
        if (h->repeat < 0) return hqxByte(h);
        return h->last;
    }
    h->last = c;
    return c;
}

bool findBinHexStart(BinHexStream *h) {
    DecodeStream *d = &h->base;
    // The text starts at the first ':' at the beginning of a line.
    bool lineStart = true;
    for (;;) {
        int c = nextByte(d);
        if (c < 0) return false;
        if (c == ':' && lineStart) return true;
        lineStart = c == '\n' || c == '\r';
    }
}

// Reads the header through hqxByte, since run-length coding covers it too. It reads all of it, the
// CRC included, so that the next byte is the first of the data fork. A name of 4 letters makes 26
// bytes, with the data length at offset 16.
bool readBinHexHeader(BinHexStream *h) {
    unsigned char header[kBinHexHeaderMost];
    int nameLength = hqxByte(h);
    if (nameLength < 1 || nameLength > 63) return false;
    header[0] = static_cast<unsigned char>(nameLength);
    size_t size = 1 + static_cast<size_t>(nameLength) + 1 + 4 + 4 + 2 + 4 + 4 + 2;
    for (size_t i = 1; i < size; i++) {
        int c = hqxByte(h);
        if (c < 0) return false;
        header[i] = static_cast<unsigned char>(c);
    }
    ByteReader r(header, size);
    uint32_t dataLength = 0;
    if (!r.skipExactly(1 + static_cast<size_t>(nameLength) + 1 + 4 + 4 + 2) || !r.u32be(&dataLength)) return false;
    h->dataLeft = dataLength;
    return true;
}

// The stage carries over between calls. When the data ends partway through a block, that block is
// still delivered, and the next call finds stage 2 and adds nothing. Without dataForkOnly the
// header is not parsed, and it comes out with both forks and their CRCs as decoded.
void binHexFill(DecodeStream *d) {
    auto *h = reinterpret_cast<BinHexStream *>(d);
    if (h->stage == 0) {
        h->stage = findBinHexStart(h) ? 1 : 2;
        if (h->stage == 1 && h->dataForkOnly) {
            h->headerDone = readBinHexHeader(h);
            if (!h->headerDone) h->stage = 2;
        }
    }
    if (h->stage != 1) return;
    while (d->outLen < kOutputRoom) {
        // Tested before a byte is taken, so an empty data fork gives no output.
        if (h->dataForkOnly && h->dataLeft == 0) {
            h->stage = 2;
            return;
        }
        int c = hqxByte(h);
        if (c < 0) {
            h->stage = 2;
            return;
        }
        d->out[d->outLen++] = static_cast<unsigned char>(c);
        if (h->dataForkOnly) h->dataLeft--;
    }
}

}  // namespace

// As with the other open functions, a null inner gives null, and a nonzero closeInner hands inner
// over to the new stream.
UrlStream *streamBase64Open(UrlStream *inner, int closeInner) {
    if (!inner) return nullptr;
    return &openDecoder<Base64Stream>(inner, closeInner, URL_BASE64, base64Fill)->base.head;
}

UrlStream *streamQuotedPrintableOpen(UrlStream *inner, int closeInner) {
    if (!inner) return nullptr;
    return &openDecoder<QuotedPrintableStream>(inner, closeInner, URL_QS, quotedPrintableFill)->base.head;
}

UrlStream *streamUudecodeOpen(UrlStream *inner, int closeInner) {
    if (!inner) return nullptr;
    return &openDecoder<UudecodeStream>(inner, closeInner, URL_UUDECODE, uudecodeFill)->base.head;
}

UrlStream *streamBinHexOpen(UrlStream *inner, int dataForkOnly, int closeInner) {
    if (!inner) return nullptr;
    BinHexStream *h = openDecoder<BinHexStream>(inner, closeInner, URL_HQX, binHexFill);
    h->dataForkOnly = dataForkOnly;
    // Zero would be a valid byte, so the zeroed block is not enough here.
    h->last = -1;
    return &h->base.head;
}

// Returns a block the caller owns, with its length in *outLength, or null with length 0 for bad
// arguments. A null block is accepted only with size 0. The data is not terminated, so only
// *outLength tells where it ends.
char *decodeMailBody(const char *block, long size, int encoding, long *outLength) {
    *outLength = 0;
    if (size < 0 || (!block && size > 0)) return nullptr;
    if (encoding < MAIL_UUENCODE || encoding > MAIL_BINHEX) return nullptr;
    HeldStream mem(streamMemOpen(const_cast<char *>(block), size, 0));
    if (!mem) return nullptr;
    UrlStream *inner = mem.get();
    HeldStream s;
    switch (encoding) {
    case MAIL_UUENCODE: s.reset(streamUudecodeOpen(inner, 1)); break;
    case MAIL_BASE64: s.reset(streamBase64Open(inner, 1)); break;
    case MAIL_QUOTED_PRINTABLE: s.reset(streamQuotedPrintableOpen(inner, 1)); break;
    default: s.reset(streamBinHexOpen(inner, 1, 1)); break;
    }
    // Until this call both mem and s answer for the same inner stream, so there must be no return
    // between the switch and here.
    mem.release();  // the decoding stream closes it
    long capacity = 1024;
    long used = 0;
    HeldBlock<char> out(static_cast<char *>(safe_large_malloc(static_cast<size_t>(capacity))));
    for (;;) {
        if (used == capacity) {
            // At the limit the bytes decoded so far are kept and returned; only the rest is given
            // up.
            if (capacity >= kMaxDecodedBlock) {
                ctlMessage(MSG_ERROR, LV_NORMAL, "Encoded data expands past %ld bytes: the rest is refused",
                           kMaxDecodedBlock);
                break;
            }
            capacity = capacity * 2 > kMaxDecodedBlock ? kMaxDecodedBlock : capacity * 2;
            out.reset(static_cast<char *>(growLargeBlock(out.release(), static_cast<size_t>(used), static_cast<size_t>(capacity))));
        }
        long got = streamRead(s.get(), out.get() + used, capacity - used);
        if (got <= 0) break;
        used += got;
    }
    *outLength = used;
    return out.release();
}
