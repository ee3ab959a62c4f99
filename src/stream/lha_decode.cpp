// The LHA decoders: the static-Huffman family "-lh4-" to "-lh6-" (with
// tables sent per block), "-lh3-" (its forerunner), "-lh1-" (adaptive
// Huffman for characters and a fixed code for positions), and the LArc
// methods "-lzs-" and "-lz5-". All
// are LZ77 over a ring buffer; the bit stream is read most significant bit
// first. "-lh0-", "-lz4-" (stored) and "-lhd-" (a folder) need no decoding.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "stream/archive_internal.h"
#include "stream/huffman_table.h"
#include "stream/lz_window.h"
#include "stream/member_input.h"
#include "stream/url.h"

namespace {

constexpr int kThreshold = 3;  // shortest match of the -lh methods
constexpr int kMaxMatch = 256;
constexpr int kNC = 255 + kMaxMatch + 2 - kThreshold;  // characters and match lengths: 510
constexpr int kNT = 16 + 3;                               // code-length codes
constexpr int kTBits = 5;
constexpr int kCBits = 9;
constexpr int kMaxNP = 17 + 1;
constexpr int kPaddingAllowed = 8;

// -lh1-: the adaptive Huffman tree over 314 symbols (256 characters and
// match lengths 3..60).
constexpr int kDynChars = 256 - kThreshold + 60 + 1;  // 314
constexpr int kDynT = 2 * kDynChars - 1;
constexpr int kDynRoot = kDynT - 1;
constexpr unsigned kDynMaxFreq = 0x8000;

// LArc: matches refer to absolute ring positions of LArc's own ring, which
// starts this far before ours.
constexpr int kLzsOffset = 17;
constexpr int kLz5Offset = 18;

void badTable() { fputs("Decode: Bad table (5)\n", stderr); }

// -lh3-: one tree of 286 characters and lengths (the last one followed by 8
// more bits of length), and 128 codes for the upper position bits, sent with
// the block or taken from a fixed table.
constexpr int kSt0Chars = 286;
constexpr int kSt0Positions = 128;
constexpr int kSt0LengthBits = 4;
constexpr int kSt0ExtraBits = 8;

enum Family { FAMILY_STATIC, FAMILY_STATIC0, FAMILY_DYNAMIC, FAMILY_LZS, FAMILY_LZ5, FAMILY_NONE };

}  // namespace

struct LhaDecoder {
    Family family;
    int dicBits;
    unsigned mask;
    unsigned char *ring;
    unsigned loc;
    long outputLeft;
    bool failed;
    // input
    MemberInput input;
    int padBytes;     // zero bytes taken past the end of the input
    uint32_t bitBuf;  // the next bits, most significant first
    int bitCount;
    // a match being copied
    LzMatch match;
    // static Huffman
    int np, pBits;
    unsigned blockLeft;
    uint8_t cLen[kNC], ptLen[kNT > kMaxNP ? kNT : kMaxNP];
    HuffmanTable<kNC, 12> cTable;
    HuffmanTable<kNT, 8> ptTable;
    HuffmanTable<64, 8> posTable;  // -lh1- positions: upper 6 bits
    HuffmanTable<kSt0Positions, 8> st0Positions;  // -lh3- positions: upper 6 bits
    // adaptive Huffman
    unsigned freq[kDynT + 1];
    int prnt[kDynT + kDynChars];
    int son[kDynT];
    // LArc
    int flags, flagCount;
};

namespace {

// Keeps at least 16 bits in the buffer; past the end of the input, zeros
// come in (as the format's own decoders do), and the output size ends it.
void fillBits(LhaDecoder *d) {
    while (d->bitCount <= 24) {
        int c = d->input.next();
        if (c < 0) d->padBytes++;
        d->bitBuf |= static_cast<uint32_t>(c < 0 ? 0 : c) << (24 - d->bitCount);
        d->bitCount += 8;
    }
}

uint32_t peek16(LhaDecoder *d) {
    fillBits(d);
    return d->bitBuf >> 16;
}

void dropBits(LhaDecoder *d, int n) {
    fillBits(d);
    d->bitBuf <<= n;
    d->bitCount -= n;
}

unsigned getBits(LhaDecoder *d, int n) {
    if (n == 0) return 0;
    fillBits(d);
    unsigned v = d->bitBuf >> (32 - n);
    d->bitBuf <<= n;
    d->bitCount -= n;
    return v;
}

template <typename Table>
int decodeSymbol(LhaDecoder *d, const Table &t) {
    int length = 0;
    int s = t.decode(peek16(d), &length);
    if (s >= 0) dropBits(d, length);
    return s;
}

// ---- static Huffman (-lh4- .. -lh7-) ------------------------------------------

bool readPtLengths(LhaDecoder *d, int nn, int nbit, int special) {
    int n = static_cast<int>(getBits(d, nbit));
    if (n == 0) {
        int c = static_cast<int>(getBits(d, nbit));
        if (c >= nn) return false;
        memset(d->ptLen, 0, sizeof d->ptLen);
        d->ptTable.setSingle(c);
        return true;
    }
    if (n > nn) return false;
    int i = 0;
    while (i < n) {
        uint32_t bits = peek16(d);
        int c = static_cast<int>(bits >> 13);
        if (c == 7) {
            for (uint32_t m = 1u << 12; (m & bits) && c < 17; m >>= 1) c++;
            if (c > kHuffMaxBits) return false;
        }
        dropBits(d, c < 7 ? 3 : c - 3);
        d->ptLen[i++] = static_cast<uint8_t>(c);
        if (i == special) {
            int zeros = static_cast<int>(getBits(d, 2));
            if (i + zeros > nn) return false;
            while (zeros-- > 0) d->ptLen[i++] = 0;
        }
    }
    while (i < nn) d->ptLen[i++] = 0;
    return d->ptTable.build(d->ptLen, nn);
}

bool readCLengths(LhaDecoder *d) {
    int n = static_cast<int>(getBits(d, kCBits));
    if (n == 0) {
        int c = static_cast<int>(getBits(d, kCBits));
        if (c >= kNC) return false;
        memset(d->cLen, 0, sizeof d->cLen);
        d->cTable.setSingle(c);
        return true;
    }
    if (n > kNC) return false;
    int i = 0;
    while (i < n) {
        int c = decodeSymbol(d, d->ptTable);
        if (c < 0 || c >= kNT) return false;
        if (c <= 2) {
            int zeros = c == 0 ? 1 : c == 1 ? static_cast<int>(getBits(d, 4)) + 3 : static_cast<int>(getBits(d, kCBits)) + 20;
            if (i + zeros > kNC) return false;
            while (zeros-- > 0) d->cLen[i++] = 0;
        } else {
            d->cLen[i++] = static_cast<uint8_t>(c - 2);
        }
    }
    while (i < kNC) d->cLen[i++] = 0;
    return d->cTable.build(d->cLen, kNC);
}

// The next symbol: a character (< 256) or a match length code; -1 on corrupt data.
int staticChar(LhaDecoder *d) {
    if (d->blockLeft == 0) {
        d->blockLeft = getBits(d, 16);
        if (!readPtLengths(d, kNT, kTBits, 3) || !readCLengths(d) || !readPtLengths(d, d->np, d->pBits, -1)) {
            badTable();
            return -1;
        }
        // A block of 0 symbols counts as 65536 in the format's own decoders.
    }
    d->blockLeft = (d->blockLeft - 1) & 0xffff;
    return decodeSymbol(d, d->cTable);
}

int staticPosition(LhaDecoder *d) {
    int j = decodeSymbol(d, d->ptTable);
    if (j < 0 || j >= d->np) return -1;
    if (j > 1) j = static_cast<int>((1u << (j - 1)) + getBits(d, j - 1));
    return j;
}

// The fixed codes for the upper 6 position bits: the first length, then the
// first position of each longer length. -lh1- uses the first (3 to 8 bits
// for 64 codes), -lh3- the second (2 to 9 bits for 128) when a block sends
// no position tree.
const uint8_t kFixedPositions1[] = {3, 1, 4, 12, 24, 48, 0};
const uint8_t kFixedPositions3[] = {2, 1, 1, 3, 6, 13, 31, 78, 0};

template <typename Table>
bool buildFixedTable(Table *t, const uint8_t *steps, int count) {
    uint8_t lengths[kSt0Positions];
    int len = *steps++;
    for (int i = 0; i < count; i++) {
        while (*steps == i) {
            len++;
            steps++;
        }
        lengths[i] = static_cast<uint8_t>(len);
    }
    return t->build(lengths, count);
}

void buildFixedPositions(LhaDecoder *d) { buildFixedTable(&d->posTable, kFixedPositions1, 64); }

// ---- -lh3- ---------------------------------------------------------------------------

bool readSt0Chars(LhaDecoder *d) {
    for (int i = 0; i < kSt0Chars;) {
        d->cLen[i] = getBits(d, 1) ? static_cast<uint8_t>(getBits(d, kSt0LengthBits) + 1) : 0;
        if (++i == 3 && d->cLen[0] == 1 && d->cLen[1] == 1 && d->cLen[2] == 1) {
            // Three codes of one bit cannot be: the mark of a block with one character.
            int c = static_cast<int>(getBits(d, kCBits));
            if (c >= kSt0Chars) return false;
            d->cTable.setSingle(c);
            return true;
        }
    }
    return d->cTable.build(d->cLen, kSt0Chars);
}

bool readSt0Positions(LhaDecoder *d) {
    uint8_t lengths[kSt0Positions];
    for (int i = 0; i < kSt0Positions;) {
        lengths[i] = static_cast<uint8_t>(getBits(d, kSt0LengthBits));
        if (++i == 3 && lengths[0] == 1 && lengths[1] == 1 && lengths[2] == 1) {
            d->st0Positions.setSingle(static_cast<int>(getBits(d, 7)));
            return true;
        }
    }
    return d->st0Positions.build(lengths, kSt0Positions);
}

int st0Char(LhaDecoder *d) {
    if (d->blockLeft == 0) {
        d->blockLeft = getBits(d, 16);
        bool ok = readSt0Chars(d);
        if (ok) ok = getBits(d, 1) ? readSt0Positions(d) : buildFixedTable(&d->st0Positions, kFixedPositions3, kSt0Positions);
        if (!ok) {
            badTable();
            return -1;
        }
    }
    d->blockLeft = (d->blockLeft - 1) & 0xffff;
    int c = decodeSymbol(d, d->cTable);
    if (c == kSt0Chars - 1) c += static_cast<int>(getBits(d, kSt0ExtraBits));
    return c;
}

int st0Position(LhaDecoder *d) {
    int upper = decodeSymbol(d, d->st0Positions);
    if (upper < 0) return -1;
    return upper << 6 | static_cast<int>(getBits(d, 6));
}

// ---- adaptive Huffman (-lh1-) ------------------------------------------------------

void startDynamic(LhaDecoder *d) {
    for (int i = 0; i < kDynChars; i++) {
        d->freq[i] = 1;
        d->son[i] = i + kDynT;
        d->prnt[i + kDynT] = i;
    }
    for (int i = 0, j = kDynChars; j <= kDynRoot; i += 2, j++) {
        d->freq[j] = d->freq[i] + d->freq[i + 1];
        d->son[j] = i;
        d->prnt[i] = d->prnt[i + 1] = j;
    }
    d->freq[kDynT] = 0xffff;  // a sentinel above every count
    d->prnt[kDynRoot] = 0;
}

// Halves the counts and rebuilds the tree when the root's count is full.
void rebuildDynamic(LhaDecoder *d) {
    int j = 0;
    for (int i = 0; i < kDynT; i++) {
        if (d->son[i] >= kDynT) {
            d->freq[j] = (d->freq[i] + 1) / 2;
            d->son[j] = d->son[i];
            j++;
        }
    }
    for (int i = 0, n = kDynChars; n < kDynT; i += 2, n++) {
        unsigned f = d->freq[i] + d->freq[i + 1];
        d->freq[n] = f;
        int k = n - 1;
        while (f < d->freq[k]) k--;
        k++;
        memmove(&d->freq[k + 1], &d->freq[k], static_cast<size_t>(n - k) * sizeof d->freq[0]);
        d->freq[k] = f;
        memmove(&d->son[k + 1], &d->son[k], static_cast<size_t>(n - k) * sizeof d->son[0]);
        d->son[k] = i;
    }
    for (int i = 0; i < kDynT; i++) {
        int k = d->son[i];
        if (k >= kDynT)
            d->prnt[k] = i;
        else
            d->prnt[k] = d->prnt[k + 1] = i;
    }
}

void updateDynamic(LhaDecoder *d, int symbol) {
    if (d->freq[kDynRoot] == kDynMaxFreq) rebuildDynamic(d);
    int c = d->prnt[symbol + kDynT];
    do {
        unsigned k = ++d->freq[c];
        int l = c + 1;
        if (k > d->freq[l]) {
            while (k > d->freq[++l]) {
            }
            l--;
            d->freq[c] = d->freq[l];
            d->freq[l] = k;
            int i = d->son[c];
            d->prnt[i] = l;
            if (i < kDynT) d->prnt[i + 1] = l;
            int j = d->son[l];
            d->son[l] = i;
            d->prnt[j] = c;
            if (j < kDynT) d->prnt[j + 1] = c;
            d->son[c] = j;
            c = l;
        }
    } while ((c = d->prnt[c]) != 0);
}

int dynamicChar(LhaDecoder *d) {
    int c = d->son[kDynRoot];
    while (c < kDynT) c = d->son[c + static_cast<int>(getBits(d, 1))];
    c -= kDynT;
    updateDynamic(d, c);
    return c;
}

int fixedPosition(LhaDecoder *d) {
    int upper = decodeSymbol(d, d->posTable);
    if (upper < 0) return -1;
    return upper << 6 | static_cast<int>(getBits(d, 6));
}

// ---- the LZ77 loop ---------------------------------------------------------------------

bool nextSymbol(LhaDecoder *d, int *symbol, int *distance);

// The next symbol: a character (< 256), or a match of `*length` bytes that
// starts `*distance` + 1 bytes back.
bool nextItem(LhaDecoder *d, int *symbol, int *length, int *distance) {
    if (!nextSymbol(d, symbol, distance)) return false;
    if (*symbol >= 256) *length = *symbol - 256 + (d->family == FAMILY_LZS ? 2 : kThreshold);
    return true;
}

bool nextSymbol(LhaDecoder *d, int *symbol, int *distance) {
    switch (d->family) {
    case FAMILY_STATIC:
        *symbol = staticChar(d);
        if (*symbol < 0) return false;
        if (*symbol >= 256) {
            *distance = staticPosition(d);
            if (*distance < 0) return false;
        }
        return true;
    case FAMILY_STATIC0:
        *symbol = st0Char(d);
        if (*symbol < 0) return false;
        if (*symbol >= 256) {
            *distance = st0Position(d);
            if (*distance < 0) return false;
        }
        return true;
    case FAMILY_DYNAMIC:
        *symbol = dynamicChar(d);
        if (*symbol >= 256) {
            *distance = fixedPosition(d);
            if (*distance < 0) return false;
        }
        return true;
    case FAMILY_LZS:
        if (getBits(d, 1)) {
            *symbol = static_cast<int>(getBits(d, 8));
        } else {
            unsigned pos = getBits(d, 11);
            *symbol = static_cast<int>(getBits(d, 4)) + 0x100;  // lengths from 2
            *distance = static_cast<int>((d->loc - pos - kLzsOffset - 1) & d->mask);
        }
        return true;
    case FAMILY_LZ5: {
        if (d->flagCount == 0) {
            d->flagCount = 8;
            d->flags = d->input.next();
        }
        d->flagCount--;
        int c = d->input.next();
        if (c < 0 || d->flags < 0) return false;
        if (d->flags & 1) {
            *symbol = c;
        } else {
            int c2 = d->input.next();
            if (c2 < 0) return false;
            unsigned pos = static_cast<unsigned>(c | (c2 & 0xf0) << 4);
            *symbol = (c2 & 0x0f) + 0x100;
            *distance = static_cast<int>((d->loc - pos - kLz5Offset - 1) & d->mask);
        }
        d->flags >>= 1;
        return true;
    }
    default: return false;
    }
}

void initLz5Ring(unsigned char *ring) {
    // LArc's ring starts filled with runs of every byte, the bytes rising
    // and falling, zeros and blanks; matches may refer to it.
    unsigned char *p = ring + kLz5Offset;
    for (int i = 0; i < 256; i++, p += 13) memset(p, i, 13);
    for (int i = 0; i < 256; i++) *p++ = static_cast<unsigned char>(i);
    for (int i = 0; i < 256; i++) *p++ = static_cast<unsigned char>(255 - i);
    memset(p, 0, 128);
    p += 128;
    memset(p, ' ', 128 - kLz5Offset);
}

}  // namespace

bool lhaHasDecoder(int method) {
    return method == AM_LH1 || (method >= AM_LH1 + 2 && method <= AM_LZ5) || method == AM_LHD || method == AM_LH6;
}

LhaDecoder *lhaOpen(UrlStream *source, int method, long compressedSize, long originalSize) {
    Family family = FAMILY_NONE;
    int dicBits = 13, pBits = 4;
    switch (method) {
    case AM_LH1: family = FAMILY_DYNAMIC; dicBits = 12; break;
    case AM_LH1 + 2: family = FAMILY_STATIC0; dicBits = 13; break;  // -lh3-
    case AM_LH1 + 3: family = FAMILY_STATIC; dicBits = 12; break;   // -lh4-
    case AM_LH5: family = FAMILY_STATIC; dicBits = 13; break;
    case AM_LH6: family = FAMILY_STATIC; dicBits = 15; pBits = 5; break;
    case AM_LZS: family = FAMILY_LZS; dicBits = 11; break;
    case AM_LZ5: family = FAMILY_LZ5; dicBits = 12; break;
    case AM_LHD: family = FAMILY_NONE; break;
    default: return nullptr;  // -lh2-, -lh7-
    }
    HeldBlock<LhaDecoder> held(static_cast<LhaDecoder *>(safe_large_malloc(sizeof(LhaDecoder))));
    LhaDecoder *d = held.get();
    memset(static_cast<void *>(d), 0, sizeof *d);
    d->input.start(source, compressedSize);
    d->family = family;
    d->dicBits = dicBits;
    d->mask = (1u << dicBits) - 1;
    d->outputLeft = method == AM_LHD ? 0 : originalSize;
    d->np = dicBits + 1;
    d->pBits = pBits;
    d->ring = static_cast<unsigned char *>(safe_large_malloc(size_t{1} << dicBits));
    memset(d->ring, ' ', size_t{1} << dicBits);
    if (family == FAMILY_DYNAMIC) {
        startDynamic(d);
        buildFixedPositions(d);
    } else if (family == FAMILY_LZ5) {
        initLz5Ring(d->ring);
    }
    return held.release();
}

long lhaRead(LhaDecoder *d, void *buf, long n) {
    auto *out = static_cast<unsigned char *>(buf);
    long done = 0;
    if (d->outputLeft >= 0 && n > d->outputLeft) n = d->outputLeft;
    while (done < n) {
        if (d->match.left > 0) {
            // The match, as far as the caller's buffer goes.
            done += lzCopyMatch(&d->match, d->ring, d->mask, &d->loc, out + done, n - done);
            continue;
        }
        // Data that ends before its stated size: the last codes may look a
        // few bytes ahead, but past that only zeros would come.
        if (d->padBytes > kPaddingAllowed) d->failed = true;
        if (d->failed) break;
        int symbol = 0, length = 0, distance = 0;
        // An item that needed bits from past the end of the input is not
        // the data's: the data was cut.
        if (!nextItem(d, &symbol, &length, &distance) || d->bitCount < 8 * d->padBytes) {
            d->failed = true;
            break;
        }
        if (symbol < 256) {
            d->ring[d->loc] = static_cast<unsigned char>(symbol);
            d->loc = (d->loc + 1) & d->mask;
            out[done++] = static_cast<unsigned char>(symbol);
        } else {
            lzStartMatch(&d->match, d->loc, static_cast<unsigned>(distance) + 1, d->mask, length);
        }
    }
    if (d->outputLeft >= 0) d->outputLeft -= done;
    if (done == 0 && d->failed) {
        errno = EIO;
        return -1;
    }
    return done;
}

void lhaClose(LhaDecoder *d) {
    if (!d) return;
    free(d->ring);
    free(d);
}
