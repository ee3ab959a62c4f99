// Headers of RIFF WAVE (little-endian), Sun/NeXT audio and AIFF (big-endian).
#include "output/file_formats.h"

#include <cmath>
#include <cstring>

#include "output/output.h"

namespace {

// Shifting the value out byte by byte gives the same file bytes on a host of either byte order and
// needs no alignment of p.
void putLe32(unsigned char *p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}
// Only the low 16 bits of v are stored; higher bits are dropped silently, so callers pass values
// that fit.
void putLe16(unsigned char *p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void putBe32(unsigned char *p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}
void putBe16(unsigned char *p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

// A size field value: the sum, or kUnknownSize while the size is unknown.
uint32_t sized(uint64_t dataBytes, uint64_t extra) {
    // An unknown size stays unknown whatever is added to it.
    if (dataBytes == kUnknownSize) return kUnknownSize;
    uint64_t v = dataBytes + extra;
    // The sum is made in 64 bits so that a size too big for the field saturates instead of
    // wrapping: 0xFFFFFFF0 + 36 would otherwise be stored as 20.
    return v >= kUnknownSize ? kUnknownSize : static_cast<uint32_t>(v);
}

// Fixed parts only: WAV is 12 (RIFF) + 24 (fmt) + 8 (data chunk head), AU is six 32-bit words, and
// AIFF is 12 (FORM) + 26 (COMM) + 16 (SSND head and its two words). The offsets in
// formatBuildHeader and formatSizeFields depend on these layouts.
constexpr size_t kWavHeader = 44;
constexpr size_t kAuHeader = 24;
constexpr size_t kAiffHeader = 54;

}  // namespace

// Splits x into exponent and mantissa with frexp. For 44100, e is 16, so the first two bytes are
// 16 + 16382 = 0x400E, the upper mantissa half is 44100 * 2^16 = 0xAC440000 and the lower half is
// 0.
void encodeExtended80(double x, unsigned char out[10]) {
    std::memset(out, 0, 10);
    if (x == 0) return;
    uint32_t sign = 0;
    if (x < 0) {
        sign = 0x8000;
        x = -x;
    }
    int e = 0;
    double m = std::frexp(x, &e);  // x = m * 2^e, 0.5 <= m < 1; exact
    // frexp leaves e unspecified for infinity and NaN, so both are tested explicitly. They get the
    // top exponent, and the mantissa keeps the zeros from memset.
    if (e > 16384 || std::isinf(x) || std::isnan(x)) {
        putBe16(out, sign | 0x7FFF);
        return;
    }
    // The format's bias is 16383 for a mantissa in 1..2; frexp's lies in 0.5..1, hence one less.
    // 1.0 is 0.5 * 2^1 and gives 0x3FFF, with the mantissa's explicit top bit set.
    putBe16(out, sign | static_cast<uint32_t>(e + 16382));
    // m * 2^64 as two 32-bit halves; both steps are exact.
    double hi = std::floor(std::ldexp(m, 32));
    double lo = std::floor(std::ldexp(m, 64) - std::ldexp(hi, 32));
    putBe32(out + 2, static_cast<uint32_t>(hi));
    putBe32(out + 6, static_cast<uint32_t>(lo));
}

// Computes the two masks from enc without changing it. A format that can store enc as it stands,
// such as raw or a law encoding in WAV or AU, leaves both at 0.
void formatEncodingNeeds(FileFormat f, uint32_t enc, uint32_t *add, uint32_t *remove) {
    *add = 0;
    *remove = 0;
    const bool law = (enc & (ENC_ULAW | ENC_ALAW)) != 0;
    switch (f) {
    case FileFormat::Wav:
        // RIFF: 16-bit is signed, least significant byte first; 8-bit is unsigned.
        if (law) break;
        if (enc & ENC_16BIT) {
            *add = ENC_SIGNED;
            *remove = ENC_BYTESWAP;
        } else {
            *remove = ENC_SIGNED;
        }
        break;
    case FileFormat::Au:
        // AU linear data is signed and big-endian in both widths (encodings 2 and 3).
        if (law) break;
        *add = (enc & ENC_16BIT) ? (ENC_SIGNED | ENC_BYTESWAP) : ENC_SIGNED;
        break;
    case FileFormat::Aiff:
        // AIFF has neither µ-law nor A-law; its samples are signed and big-endian.
        *remove = ENC_ULAW | ENC_ALAW;
        if (law) {
            *add = ENC_SIGNED;  // 8-bit linear once the law is gone
        } else {
            *add = (enc & ENC_16BIT) ? (ENC_SIGNED | ENC_BYTESWAP) : ENC_SIGNED;
        }
        break;
    case FileFormat::Flac:
        // Linear samples as a WAV file has them (16-bit signed in native
        // order, 8-bit unsigned), so that the run renders what a WAV file of
        // the same options holds; the writer makes 8-bit samples signed.
        *remove = ENC_ULAW | ENC_ALAW | ENC_BYTESWAP;
        // The width is kept here, whereas Ogg below forces 16 bits.
        if (enc & ENC_16BIT) *add = ENC_SIGNED;
        else *remove |= ENC_SIGNED;
        break;
    case FileFormat::Ogg:
        // The Vorbis encoder takes the 16-bit signed samples in native order.
        *remove = ENC_ULAW | ENC_ALAW | ENC_BYTESWAP;
        *add = ENC_SIGNED | ENC_16BIT;
        break;
    case FileFormat::Raw:
        break;
    }
}

size_t formatHeaderSize(FileFormat f, size_t commentLength) {
    switch (f) {
    case FileFormat::Wav: return kWavHeader;
    case FileFormat::Au: return kAuHeader + commentLength;
    case FileFormat::Aiff: return kAiffHeader;
    default: return 0;
    }
}

void formatBuildHeader(FileFormat f, uint32_t enc, int32_t rate, size_t commentLength, uint64_t dataBytes,
                       unsigned char *out) {
    const uint32_t channels = static_cast<uint32_t>(encodingChannels(enc));
    const uint32_t sampleBytes = static_cast<uint32_t>(encodingSampleBytes(enc));
    const uint32_t urate = static_cast<uint32_t>(rate);
    switch (f) {
    case FileFormat::Wav: {
        std::memcpy(out, "RIFF", 4);
        // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36. Padding isn't known yet;
        // formatSizeFields adds it.
        putLe32(out + 4, sized(dataBytes, 36));
        std::memcpy(out + 8, "WAVEfmt ", 8);
        putLe32(out + 16, 16);
        // WAVE format tags: 7 is µ-law, 6 is A-law and 1 is linear PCM.
        uint32_t format = (enc & ENC_ULAW) ? 7 : (enc & ENC_ALAW) ? 6 : 1;
        putLe16(out + 20, format);
        putLe16(out + 22, channels);
        putLe32(out + 24, urate);
        // Bytes per second, then bytes per frame: 44100 Hz stereo 16-bit gives 176400 and 4.
        putLe32(out + 28, urate * channels * sampleBytes);
        putLe16(out + 32, channels * sampleBytes);
        putLe16(out + 34, sampleBytes * 8);
        std::memcpy(out + 36, "data", 4);
        putLe32(out + 40, sized(dataBytes, 0));
        break;
    }
    case FileFormat::Au: {
        std::memcpy(out, ".snd", 4);
        // This is the offset of the sample data, so it must count the comment for readers to skip
        // it.
        putBe32(out + 4, static_cast<uint32_t>(kAuHeader + commentLength));
        putBe32(out + 8, sized(dataBytes, 0));
        // The law bits are tested first, since a law sample is one byte wide and would otherwise
        // be labelled 8-bit linear (2).
        uint32_t code = (enc & ENC_ULAW) ? 1 : (enc & ENC_ALAW) ? 27 : (sampleBytes == 2) ? 3 : 2;
        putBe32(out + 12, code);
        putBe32(out + 16, urate);
        putBe32(out + 20, channels);
        break;
    }
    case FileFormat::Aiff: {
        std::memcpy(out, "FORM", 4);
        putBe32(out + 4, sized(dataBytes, 46));
        std::memcpy(out + 8, "AIFFCOMM", 8);
        putBe32(out + 16, 18);
        putBe16(out + 20, channels);
        // This field counts frames, not bytes. The unknown size is passed on before dividing, or
        // it would turn into a plausible but false frame count.
        putBe32(out + 22, dataBytes == kUnknownSize ? kUnknownSize
                                                    : static_cast<uint32_t>(dataBytes / (channels * sampleBytes)));
        putBe16(out + 26, sampleBytes * 8);
        encodeExtended80(static_cast<double>(rate), out + 28);
        std::memcpy(out + 38, "SSND", 4);
        // The chunk size includes the two zero words that follow, offset and block size, which put
        // the first sample directly after the header.
        putBe32(out + 42, sized(dataBytes, 8));
        putBe32(out + 46, 0);
        putBe32(out + 50, 0);
        break;
    }
    default:
        break;
    }
}

// Gives the patches for a header already written by formatBuildHeader, so offsets and byte orders
// must match there. Padding counts in the outer size but not in the data chunk's: 1001 WAV bytes
// plus 1 pad byte give 1038 and 1001.
int formatSizeFields(FileFormat f, uint32_t enc, uint64_t dataBytes, uint32_t padBytes, SizeField out[3]) {
    const uint64_t frameBytes = static_cast<uint64_t>(encodingFrameBytes(enc));
    switch (f) {
    case FileFormat::Wav:
        out[0].offset = 4;
        putLe32(out[0].bytes, sized(dataBytes, 36 + padBytes));
        out[1].offset = 40;
        putLe32(out[1].bytes, sized(dataBytes, 0));
        return 2;
    case FileFormat::Au:
        out[0].offset = 8;
        putBe32(out[0].bytes, sized(dataBytes, 0));
        return 1;
    case FileFormat::Aiff:
        out[0].offset = 4;
        putBe32(out[0].bytes, sized(dataBytes, 46 + padBytes));
        out[1].offset = 22;
        // There is no unknown-size case here: dataBytes has to be the real count.
        putBe32(out[1].bytes, static_cast<uint32_t>(dataBytes / frameBytes));
        out[2].offset = 42;
        putBe32(out[2].bytes, sized(dataBytes, 8));
        return 3;
    default:
        return 0;
    }
}

uint64_t formatDataLimit(FileFormat f, uint32_t enc) {
    const uint64_t frameBytes = static_cast<uint64_t>(encodingFrameBytes(enc));
    uint64_t limit;
    switch (f) {
    // The RIFF size (36 + data + pad byte) must stay below the unknown-size value.
    case FileFormat::Wav: limit = 0xFFFFFFFEull - 36 - 1; break;
    case FileFormat::Au: limit = 0xFFFFFFFEull; break;
    // AIFF chunk sizes are signed 32-bit numbers: 46 + data + pad byte <= 2^31 - 1.
    case FileFormat::Aiff: limit = 0x7FFFFFFFull - 46 - 1; break;
    default: return UINT64_MAX;
    }
    // Rounding down keeps the last frame whole: with 4-byte frames the WAV limit of 4294967257
    // becomes 4294967256.
    return limit / frameBytes * frameBytes;
}

bool formatPadsOddChunks(FileFormat f) { return f == FileFormat::Wav || f == FileFormat::Aiff; }

std::string formatExtension(FileFormat f, uint32_t enc, bool upper) {
    std::string ext;
    switch (f) {
    case FileFormat::Wav: ext = ".wav"; break;
    case FileFormat::Au: ext = ".au"; break;
    case FileFormat::Aiff: ext = ".aiff"; break;
    case FileFormat::Flac: ext = ".flac"; break;
    case FileFormat::Ogg: ext = ".ogg"; break;
    case FileFormat::Raw:
        // Raw files have no header, so the extension tells the encoding: signed 16-bit gives
        // ".sw", unsigned 8-bit ".ub".
        if (enc & ENC_ULAW) ext = ".ul";
        else if (enc & ENC_ALAW) ext = ".raw";
        else {
            ext = ".";
            ext += (enc & ENC_SIGNED) ? 's' : 'u';
            ext += (enc & ENC_16BIT) ? 'w' : 'b';
        }
        break;
    }
    // Only a to z are changed, independent of the locale; the dot stays.
    if (upper)
        for (char &c : ext)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return ext;
}
