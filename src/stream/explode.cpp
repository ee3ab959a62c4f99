// PKZIP's "imploded" members (ZIP method 6): LZ77 with an 8 KB or 4 KB
// window and Shannon-Fano trees for literals (optional), match lengths and
// the upper distance bits. The trees are sent as run lengths of code
// lengths; the bit stream is read least significant bit first and carries
// every code bit-inverted.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "stream/archive_internal.h"
#include "stream/huffman_table.h"
#include "stream/lz_window.h"
#include "stream/member_input.h"
#include "stream/url.h"

namespace {

constexpr int kPaddingAllowed = 8;
constexpr unsigned kWindow = 8192;
constexpr int kLiteralSymbols = 256;
constexpr int kSmallSymbols = 64;  // lengths and distances

}  // namespace

struct ExplodeDecoder {
    bool literalTree;
    int lowDistanceBits;  // 7 with the 8 KB window, 6 with 4 KB
    int minMatch;
    long outputLeft;
    bool failed;
    MemberInput input;
    int padBytes;     // zero bytes taken past the end of the input
    uint32_t bitBuf;  // least significant bit first
    int bitCount;
    unsigned char window[kWindow];
    unsigned pos;
    LzMatch match;
    HuffmanTable<kLiteralSymbols, 10> literals;
    HuffmanTable<kSmallSymbols, 8> lengths;
    HuffmanTable<kSmallSymbols, 8> distances;
};

namespace {

// Past the end of the input zeros come in; the output size ends the member.
void fillBits(ExplodeDecoder *d) {
    while (d->bitCount <= 24) {
        int c = d->input.next();
        if (c < 0) d->padBytes++;
        d->bitBuf |= static_cast<uint32_t>(c < 0 ? 0 : c) << d->bitCount;
        d->bitCount += 8;
    }
}

unsigned getBits(ExplodeDecoder *d, int n) {
    fillBits(d);
    unsigned v = d->bitBuf & ((1u << n) - 1);
    d->bitBuf >>= n;
    d->bitCount -= n;
    return v;
}

uint32_t reverse16(uint32_t v) {
    v = ((v >> 1) & 0x5555) | ((v & 0x5555) << 1);
    v = ((v >> 2) & 0x3333) | ((v & 0x3333) << 2);
    v = ((v >> 4) & 0x0f0f) | ((v & 0x0f0f) << 4);
    return ((v >> 8) & 0x00ff) | ((v & 0x00ff) << 8);
}

// The inverted Shannon-Fano codes, read first bit first, are exactly the
// canonical codes of their lengths (shortest first, then by symbol).
template <typename Table>
int decodeSymbol(ExplodeDecoder *d, const Table &t) {
    fillBits(d);
    int length = 0;
    int s = t.decode(reverse16(d->bitBuf & 0xffff), &length);
    if (s >= 0) {
        d->bitBuf >>= length;
        d->bitCount -= length;
    }
    return s;
}

// A tree: a byte giving the number of bytes that follow, less one; each
// byte holds a run length less one (high nibble) and a code length less
// one (low nibble).
template <typename Table>
bool readTree(ExplodeDecoder *d, Table *t, int symbols) {
    uint8_t lengths[kLiteralSymbols];
    int count = d->input.next();
    if (count < 0) return false;
    int n = 0;
    for (int i = 0; i <= count; i++) {
        int b = d->input.next();
        if (b < 0) return false;
        int run = (b >> 4) + 1, len = (b & 15) + 1;
        if (n + run > symbols) return false;
        while (run-- > 0) lengths[n++] = static_cast<uint8_t>(len);
    }
    return n == symbols && t->build(lengths, symbols);
}

}  // namespace

ExplodeDecoder *explodeOpen(UrlStream *source, int variant, long compressedSize, long originalSize) {
    if (variant < 0 || variant > 3) return nullptr;
    auto *d = static_cast<ExplodeDecoder *>(safe_large_malloc(sizeof(ExplodeDecoder)));
    memset(static_cast<void *>(d), 0, sizeof *d);
    d->input.start(source, compressedSize);
    d->literalTree = variant < 2;
    d->lowDistanceBits = (variant == 0 || variant == 2) ? 7 : 6;
    d->minMatch = d->literalTree ? 3 : 2;
    d->outputLeft = originalSize;
    // Matches that reach before the start of the data read zeros.
    bool ok = (!d->literalTree || readTree(d, &d->literals, kLiteralSymbols)) &&
              readTree(d, &d->lengths, kSmallSymbols) && readTree(d, &d->distances, kSmallSymbols);
    d->failed = !ok;
    return d;
}

long explodeRead(ExplodeDecoder *d, void *buf, long n) {
    auto *out = static_cast<unsigned char *>(buf);
    if (d->outputLeft >= 0 && n > d->outputLeft) n = d->outputLeft;
    long done = 0;
    while (done < n) {
        if (d->match.left > 0) {
            done += lzCopyMatch(&d->match, d->window, kWindow - 1, &d->pos, out + done, n - done);
            continue;
        }
        // Data that ends before its stated size: the last codes may look a
        // few bytes ahead, but past that only zeros would come.
        if (d->padBytes > kPaddingAllowed) d->failed = true;
        if (d->failed) break;
        if (getBits(d, 1)) {
            int c = d->literalTree ? decodeSymbol(d, d->literals) : static_cast<int>(getBits(d, 8));
            if (c < 0 || d->bitCount < 8 * d->padBytes) {
                d->failed = true;
                break;
            }
            d->window[d->pos] = static_cast<unsigned char>(c);
            d->pos = (d->pos + 1) & (kWindow - 1);
            out[done++] = static_cast<unsigned char>(c);
            continue;
        }
        unsigned low = getBits(d, d->lowDistanceBits);
        int high = decodeSymbol(d, d->distances);
        int len = high < 0 ? -1 : decodeSymbol(d, d->lengths);
        if (len < 0 || d->bitCount < 8 * d->padBytes) {
            d->failed = true;
            break;
        }
        if (len == 63) len += static_cast<int>(getBits(d, 8));
        unsigned distance = (static_cast<unsigned>(high) << d->lowDistanceBits | low) + 1;
        lzStartMatch(&d->match, d->pos, distance, kWindow - 1, len + d->minMatch);
    }
    if (d->outputLeft >= 0) d->outputLeft -= done;
    if (done == 0 && d->failed) {
        errno = EIO;
        return -1;
    }
    return done;
}

void explodeClose(ExplodeDecoder *d) { free(d); }
