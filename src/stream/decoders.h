// The decoders behind the stream layer: Deflate (zlib) for ".gz" files and
// archive members, and the mail encodings (base64, quoted-printable,
// uuencode, BinHex 4.0). What the rest of the system may use.
#pragma once

#include <cstddef>
#include <cstdint>

struct UrlStream;

// Most bytes one decoding stream delivers; past it the read fails with a
// message, so that a small file that inflates to gigabytes cannot keep the
// player reading (or holding) it.
constexpr long kMaxDecodedStream = 1L << 30;
// Most bytes one block decoded or encoded in memory may grow to.
constexpr long kMaxDecodedBlock = 64L << 20;

// ---- Deflate ---------------------------------------------------------------
// Raw Deflate data of `inner` (at most `inputSize` bytes of it; -1 reads until
// it ends) as a stream of kind 99: read decodes; tell gives the bytes
// delivered; no seek.
UrlStream *streamInflateOpen(UrlStream *inner, long inputSize, int closeInner);
// Decodes raw Deflate data in memory. Returns a malloc'd block (growing from
// 1 KB by doubling) and its length, or null for corrupt data or data that
// decodes to more than kMaxDecodedBlock bytes (with a message).
char *inflateMemory(const void *block, long size, long *outLength);
// Encodes a block as raw Deflate data at `level` (0..9). Null when the block
// is too large to keep.
char *deflateMemory(const void *block, long size, int level, long *outLength);

// ---- gzip ------------------------------------------------------------------
constexpr int kGzipHeaderFound = 4;
// Reads a gzip header from the stream (a first byte of 0 skips a 128-byte
// prefix): kGzipHeaderFound with the stream at the compressed data, or -1.
int gzipHeaderCheck(UrlStream *s);
// The same on memory: kGzipHeaderFound and the header's length, or -1.
int gzipHeaderCheckMemory(const void *block, long size, long *headerLength);

// ---- mail encodings ---------------------------------------------------------
// Decoding streams with read, getc and tell; closing them closes `inner`
// when closeInner is set.
UrlStream *streamUudecodeOpen(UrlStream *inner, int closeInner);
UrlStream *streamBase64Open(UrlStream *inner, int closeInner);
UrlStream *streamQuotedPrintableOpen(UrlStream *inner, int closeInner);
// BinHex 4.0; with dataForkOnly the stream yields the data fork alone.
UrlStream *streamBinHexOpen(UrlStream *inner, int dataForkOnly, int closeInner);

enum MailEncoding {
    MAIL_UUENCODE = 28,
    MAIL_BASE64 = 29,
    MAIL_QUOTED_PRINTABLE = 30,
    MAIL_BINHEX = 31,
};
// Decodes a block in one of the mail encodings: a malloc'd block and its
// length (at most kMaxDecodedBlock), or null for any other encoding code.
char *decodeMailBody(const char *block, long size, int encoding, long *outLength);
