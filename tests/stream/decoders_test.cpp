// The Deflate, gzip and mail decoders: round trips, the published formats'
// corner cases (line breaks, soft breaks, prefixes, optional gzip fields),
// corrupt data and the caps on what decoding may produce.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "archive_fixtures.h"
#include "bit_writer.h"
#include "log_capture.h"
#include "stream/decoders.h"
#include "stream/url.h"

namespace {

// Builds encoded input in memory, partly with small encoders written here, and compares what the
// library decodes with the original. Most cases run through memStream and decodeThrough for the
// streaming decoders, or through mailDecode and inflateMemory for the whole-buffer ones, and
// several inputs take both ways. The text made here repeats itself, so it packs well, and its
// length lets a test take a prefix of the size it needs. Damaged, truncated and oversized input is
// checked as well, by result and by message.
std::string sampleData() {
    std::string s;
    for (int i = 0; i < 5000; i++) s += "MThd track " + std::to_string(i % 37) + (i % 5 ? " " : "\n");
    return s;
}

// The copy is never freed here, as the last argument 1 hands it to the stream. The extra byte
// keeps the allocation from being zero bytes long for empty data.
UrlStream *memStream(const std::string &data) {
    char *copy = static_cast<char *>(malloc(data.size() + 1));
    memcpy(copy, data.data(), data.size());
    return streamMemOpen(copy, static_cast<long>(data.size()), 1);
}

// Closes the stream after reading it, so the caller must not use s again. Decoders opened with a
// final argument of 1 close their inner stream too.
std::string decodeThrough(UrlStream *s) {
    std::string out = fixtures::readStream(s);
    streamClose(s);
    return out;
}

// "<null>" stands for a refused call, which keeps it apart from a successful result of zero bytes.
std::string mailDecode(const std::string &text, int encoding) {
    long n = 0;
    char *p = decodeMailBody(text.data(), static_cast<long>(text.size()), encoding, &n);
    if (!p) return "<null>";
    std::string out(p, static_cast<size_t>(n));
    free(p);
    return out;
}

// Packs three bytes into 24 bits and writes them as four 6-bit characters, with '=' for the
// missing ones. "M" (0x4D) gives v = 0x4D0000 and so indexes 19 and 16, which is "TQ==". A
// lineLength of 0 writes no line breaks.
std::string base64(const std::string &data, size_t lineLength) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t col = 0;
    for (size_t i = 0; i < data.size(); i += 3) {
        // The cast to uint8_t keeps bytes from 0x80 up from being sign-extended over the rest of
        // the group.
        uint32_t v = static_cast<uint8_t>(data[i]) << 16;
        if (i + 1 < data.size()) v |= static_cast<uint8_t>(data[i + 1]) << 8;
        if (i + 2 < data.size()) v |= static_cast<uint8_t>(data[i + 2]);
        char group[4] = {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63],
                         i + 1 < data.size() ? kAlphabet[(v >> 6) & 63] : '=', i + 2 < data.size() ? kAlphabet[v & 63] : '='};
        for (char c : group) {
            out += c;
            if (lineLength && ++col == lineLength) {
                out += "\r\n";
                col = 0;
            }
        }
    }
    return out;
}

TEST(Deflate, MemoryRoundTripAndStreamOverTheSameData) {
    const std::string data = sampleData();
    long packedLength = 0;
    char *packed = deflateMemory(data.data(), static_cast<long>(data.size()), 6, &packedLength);
    ASSERT_NE(packed, nullptr);
    EXPECT_LT(packedLength, static_cast<long>(data.size()) / 4);
    long n = 0;
    char *back = inflateMemory(packed, packedLength, &n);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::string(back, static_cast<size_t>(n)), data);
    free(back);

    const std::string raw(packed, static_cast<size_t>(packedLength));
    free(packed);
    // Known input size, and until the inner stream ends (with trailing bytes
    // after the Deflate data that must not be read as data).
    UrlStream *s = streamInflateOpen(memStream(raw + "trailer"), packedLength, 1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, URL_INFLATE);
    // Inflated data can only be read forward, which a null seek operation tells the callers.
    EXPECT_EQ(s->ops->seek, nullptr);
    EXPECT_EQ(decodeThrough(s), data);
    s = streamInflateOpen(memStream(raw), -1, 1);
    char buf[100];
    // streamTell counts decoded bytes, not the packed ones consumed so far.
    EXPECT_EQ(streamRead(s, buf, sizeof buf), 100);
    EXPECT_EQ(streamTell(s), 100);
    streamClose(s);
    // Truncated data gives what it holds, then the end.
    s = streamInflateOpen(memStream(raw.substr(0, raw.size() / 2)), -1, 1);
    std::string part = decodeThrough(s);
    EXPECT_GT(part.size(), 0u);
    EXPECT_TRUE(fixtures::isPrefix(part, data));
}

// A dynamic block whose code lengths are given by the caller: `lit` lengths
// for 257 literal/length symbols and `dist` for the distance symbols, sent
// with a code-length code of one or two bits.
std::string dynamicBlock(const std::string &lit, const std::string &dist) {
    // lit must hold exactly 257 lengths to match the header field below. Lengths are characters
    // with the values 2, 8 or 9, and emit sends any other value as 9.
    LsbBitWriter w;
    w.put(1, 1);  // last block
    w.put(2, 2);  // dynamic Huffman
    w.put(0, 5);  // 257 literal/length codes
    // Deflate stores this count less one, so two distance codes are sent as 1.
    w.put(static_cast<uint32_t>(dist.size() - 1), 5);
    // Code-length code: lengths 8 -> '0', 2 -> '10', 9 -> '11'.
    static const int kOrder[] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2};
    // This count is stored less four. The 16 entries of kOrder go as far as length 2, the last one
    // used, and the remaining three of the format's 19 are left out.
    w.put(16 - 4, 4);
    // One code of one bit and two of two bits fill the code exactly: 1/2 + 1/4 + 1/4 = 1. The
    // code-length code itself is therefore valid, and only the lengths sent with it can be at
    // fault.
    for (int sym : kOrder) w.put(sym == 8 ? 1 : (sym == 9 || sym == 2) ? 2 : 0, 3);
    auto emit = [&](char len) {
        if (len == 8) w.putCode(0, 1);
        else if (len == 2) w.putCode(2, 2);
        else w.putCode(3, 2);
    };
    for (char c : lit) emit(c);
    for (char c : dist) emit(c);
    // Spare zero bytes after the lengths keep the decoder from running out of input before it
    // judges the trees.
    for (int i = 0; i < 8; i++) w.put(0, 8);
    return w.finish();
}

TEST(Deflate, IncompleteTreesAreReportedAndTheReadFails) {
    // 257 codes of 8 bits: more than a code can hold.
    const std::string overfull = dynamicBlock(std::string(257, 8), std::string(1, 8));
    // A complete literal code (255 of 8 bits, 2 of 9) and two distance codes
    // of 2 bits, which leave half the distance code unused.
    const std::string lit = std::string(255, 8) + std::string(2, 9);
    // The literal code is complete, 255/256 + 2/512 = 1, so the error can only come from the
    // distance code, which fills 2/4. The arguments 8, 9 and 2 are character values, not digits.
    const std::string halfDistance = dynamicBlock(lit, std::string(2, 2));
    struct Case {
        const std::string *data;
        const char *message;
    } cases[] = {{&overfull, " incomplete literal tree\n"}, {&halfDistance, " incomplete distance tree\n"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        testing::internal::CaptureStderr();
        UrlStream *s = streamInflateOpen(memStream(*c.data), -1, 1);
        char buf[64];
        // The result must be -1 and not 0, which would look like a normal end of data.
        EXPECT_EQ(streamRead(s, buf, sizeof buf), -1);
        streamClose(s);
        long n = 0;
        EXPECT_EQ(inflateMemory(c.data->data(), static_cast<long>(c.data->size()), &n), nullptr);
        // The message is expected twice, once from the stream and once from inflateMemory.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(c.message) + c.message);
    }
}

TEST(Deflate, ABombFailsWithAMessageInsteadOfFillingMemory) {
    // 100 MB of zeros packs into about 100 KB.
    z_stream z;
    memset(&z, 0, sizeof z);
    // The window value -15 makes zlib write raw Deflate data without its own header, the form
    // inflateMemory takes.
    ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::string packed(1 << 20, '\0');
    std::string zeros(1 << 20, '\0');
    z.next_out = reinterpret_cast<Bytef *>(&packed[0]);
    z.avail_out = static_cast<uInt>(packed.size());
    for (int i = 0; i < 100; i++) {
        z.next_in = reinterpret_cast<Bytef *>(&zeros[0]);
        z.avail_in = static_cast<uInt>(zeros.size());
        // Each call takes in a whole megabyte, as the output buffer is far larger than the packed
        // result. Only the last call may finish the stream.
        ASSERT_EQ(deflate(&z, i == 99 ? Z_FINISH : Z_NO_FLUSH), i == 99 ? Z_STREAM_END : Z_OK);
    }
    // total_out is the packed length. Without the cut, unused zero bytes would follow the data.
    packed.resize(z.total_out);
    deflateEnd(&z);
    LogCapture log;
    long n = 0;
    EXPECT_EQ(inflateMemory(packed.data(), static_cast<long>(packed.size()), &n), nullptr);
    EXPECT_EQ(n, 0);
    // The limit is 64 * 1048576 bytes and the data would expand to 104857600, so decoding has to
    // stop on the way.
    EXPECT_EQ(log.countContaining("expands past 67108864 bytes"), 1);
}

TEST(Gzip, HeadersWithEveryOptionalField) {
    long rawLength = 0;
    char *raw = deflateMemory("song", 4, 6, &rawLength);
    const std::string body(raw, static_cast<size_t>(rawLength));
    free(raw);
    const std::string base("\x1f\x8b\x08", 3);
    // Time (four bytes), extra flags and system. With the three bytes of base and the flag byte
    // this makes the fixed ten-byte header. The explicit length is needed because the string
    // starts with zeros.
    const std::string rest("\0\0\0\0\0\x03", 6);
    // The flag byte selects the fields that follow: 0x08 name, 0x10 comment, 0x04 extra field with
    // a two-byte length, 0x02 header CRC. So 0x0a is a name and then a CRC.
    struct Case {
        const char *what;
        std::string header;
        bool valid;
    } cases[] = {
        {"plain", base + std::string(1, '\0') + rest, true},
        {"name", base + "\x08" + rest + std::string("song.mid\0", 9), true},
        {"name and comment", base + "\x18" + rest + std::string("song.mid\0a comment\0", 19), true},
        {"extra field", base + "\x04" + rest + std::string("\x03\0abc", 5), true},
        {"header CRC after the name", base + "\x0a" + rest + std::string("n\0\x12\x34", 4), true},
        {"128-byte prefix", std::string(128, '\0') + base + std::string(1, '\0') + rest, true},
        {"encrypted", base + "\x20" + rest, false},
        {"not Deflate", std::string("\x1f\x8b\x07\0", 4) + rest, false},
        {"not gzip", std::string("MThd\0\0\0\x06\0\0", 10), false},
        {"cut in the name", base + "\x08" + rest + "song", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = c.header + body;
        long headerLength = 0;
        // An invalid case passes the header alone, so the refusal cannot come from anything after
        // it.
        EXPECT_EQ(gzipHeaderCheckMemory(file.data(), static_cast<long>(c.valid ? file.size() : c.header.size()),
                                        &headerLength),
                  c.valid ? kGzipHeaderFound : -1);
        UrlStream *s = memStream(c.valid ? file : c.header);
        const int found = gzipHeaderCheck(s);
        EXPECT_EQ(found, c.valid ? kGzipHeaderFound : -1);
        if (c.valid) {
            // The length counts all that precedes the compressed data: 10 for the plain header, 19
            // with "song.mid" and its zero, 138 with the prefix.
            EXPECT_EQ(headerLength, static_cast<long>(c.header.size()));
            EXPECT_EQ(streamTell(s), static_cast<long>(c.header.size()));  // at the compressed data
            // The check leaves the stream where Deflate data starts, so it can go straight to the
            // inflater, which then closes it. The other branch has to close it itself.
            EXPECT_EQ(decodeThrough(streamInflateOpen(s, -1, 1)), "song");
        } else {
            streamClose(s);
        }
    }
}

TEST(MailDecoders, Base64WithAndWithoutLineBreaks) {
    // 3001 is 3 * 1000 + 1, so one byte is left over and the text ends in "==".
    const std::string data = sampleData().substr(0, 3001);  // a last group of two characters
    for (size_t line : {size_t{0}, size_t{76}, size_t{4}}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(mailDecode(base64(data, line), MAIL_BASE64), data);
    }
    // Padding ends the data, and the words after it are not decoded although they consist of valid
    // base64 letters.
    EXPECT_EQ(mailDecode("TWFu\r\nTWE=\r\nignored after the end", MAIL_BASE64), "ManMa");
    EXPECT_EQ(mailDecode("TQ", MAIL_BASE64), "M");
    UrlStream *s = streamBase64Open(memStream("TWFueQ=="), 1);
    EXPECT_EQ(s->kind, URL_BASE64);
    EXPECT_EQ(streamGetc(s), 'M');
    EXPECT_EQ(streamTell(s), 1);
    // One byte of "Many" was taken before, so the decoder has to keep the rest of a decoded group
    // for the next read.
    EXPECT_EQ(decodeThrough(s), "any");
}

TEST(MailDecoders, QuotedPrintable) {
    struct Case {
        const char *text, *decoded;
    } cases[] = {
        {"soft=\nbreak", "softbreak"},       {"soft=\r\nbreak", "softbreak"},  {"a=3Db", "a=b"},
        {"=C3=A9t=C3=A9", "\xc3\xa9t\xc3\xa9"}, {"line\r\nnext", "line\r\nnext"}, {"=4a", "\x40"},
        {"end=", "end"},
    };
    for (const Case &c : cases) EXPECT_EQ(mailDecode(c.text, MAIL_QUOTED_PRINTABLE), c.decoded) << c.text;
    // No line break occurs in 2000 characters, so the decoder must not depend on the usual short
    // mail lines.
    std::string longText(2000, 'q');
    EXPECT_EQ(mailDecode(longText, MAIL_QUOTED_PRINTABLE), longText);
}

TEST(MailDecoders, UuencodeLinesAndEntities) {
    const std::string plain = "begin 644 x\n#/#XF\n`\nend\n";
    // '#' (35 - 32) announces three bytes. The values 15, 3, 56 and 38 of "/#XF" join to 60, 62
    // and 38, which are the characters "<>&".
    EXPECT_EQ(mailDecode(plain, MAIL_UUENCODE), "<>&");
    // A line whose '<' was written as the entity '&lt;'.
    const std::string text = "Cat";
    EXPECT_EQ(mailDecode("begin 644 c\n#0V%T\n`\nend\n", MAIL_UUENCODE), text);
    EXPECT_EQ(mailDecode("begin 644 c\n\"/#P\n`\nend\n", MAIL_UUENCODE), "<<");
    // Each '<' has the value 28, so four of them give 0x71, 0xC7 and 0x1C. The next check expects
    // the same from a line with each '<' written as an entity.
    EXPECT_EQ(mailDecode("begin 644 c\n#<<<<\n`\nend\n", MAIL_UUENCODE), "q\xc7\x1c");
    EXPECT_EQ(mailDecode("begin 644 c\n#&lt;&lt;&lt;&lt;\n`\nend\n", MAIL_UUENCODE), "q\xc7\x1c");
    EXPECT_EQ(mailDecode("begin 644 c\n#&amp;&gt;&lt;&lt;\n`\nend\n", MAIL_UUENCODE), mailDecode("begin 644 c\n#&><<\n`\nend\n", MAIL_UUENCODE));
    // Without a "begin" line nothing is decoded, yet the result is empty and not null.
    EXPECT_EQ(mailDecode("no begin line\n#0V%T\n", MAIL_UUENCODE), "");
}

// ---- BinHex 4.0, built from the published format ----------------------------------

uint16_t crcCcitt(const std::string &data, uint16_t crc = 0) {
    for (unsigned char c : data) {
        crc ^= static_cast<uint16_t>(c << 8);
        for (int i = 0; i < 8; i++) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// Most significant byte first, as BinHex stores its numbers: be(5, 4) is 00 00 00 05.
std::string be(uint32_t v, int bytes) {
    std::string s;
    for (int i = bytes - 1; i >= 0; i--) s += static_cast<char>((v >> (8 * i)) & 0xff);
    return s;
}

std::string withCrc(const std::string &block) {
    return block + be(crcCcitt(block + std::string(2, '\0')), 2);
}

std::string binHex(const std::string &name, const std::string &data, const std::string &resource) {
    // Name length, name, a zero byte, type and creator, two flag bytes, then the lengths of both
    // forks. The name length is a single byte, so a name must stay below 256 characters.
    // "song.mid" gives a header of 28 bytes before its CRC.
    std::string header = std::string(1, static_cast<char>(name.size())) + name + std::string(1, '\0') + "MidiKstr" +
                         std::string(2, '\0') + be(static_cast<uint32_t>(data.size()), 4) +
                         be(static_cast<uint32_t>(resource.size()), 4);
    std::string binary = withCrc(header) + withCrc(data) + withCrc(resource);
    // Run-length encoding: 0x90 marks a run (count includes the first byte);
    // a 0x90 byte itself is sent as 0x90 0x00.
    std::string rle;
    for (size_t i = 0; i < binary.size();) {
        size_t run = 1;
        while (i + run < binary.size() && binary[i + run] == binary[i] && run < 255) run++;
        const char c = binary[i];
        rle += c;
        if (static_cast<unsigned char>(c) == 0x90) rle += '\0';
        // A run of two would grow from two bytes to three, so runs start at three. The count is
        // one byte, which caps them at 255: 300 'x' become x 90 FF and x 90 2D. Marker bytes are
        // sent one by one and not as runs.
        if (run >= 3 && static_cast<unsigned char>(c) != 0x90) {
            rle += '\x90';
            rle += static_cast<char>(run);
            i += run;
        } else {
            i++;
        }
    }
    static const char kAlphabet[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
    std::string text = "(This file must be converted with BinHex 4.0)\r\n:";
    // The opening colon already takes the first column, so the first line holds 63 data
    // characters.
    size_t col = 1;
    for (size_t i = 0; i < rle.size(); i += 3) {
        uint32_t v = static_cast<uint8_t>(rle[i]) << 16;
        if (i + 1 < rle.size()) v |= static_cast<uint8_t>(rle[i + 1]) << 8;
        if (i + 2 < rle.size()) v |= static_cast<uint8_t>(rle[i + 2]);
        // BinHex has no padding character. One byte left over gives two characters and two bytes
        // give three.
        const size_t chars = i + 2 < rle.size() ? 4 : i + 1 < rle.size() ? 3 : 2;
        for (size_t k = 0; k < chars; k++) {
            text += kAlphabet[(v >> (18 - 6 * k)) & 63];
            if (++col == 64) {
                text += "\r\n";
                col = 0;
            }
        }
    }
    return text + ":\r\n";
}

TEST(MailDecoders, BinHexDataForkWithRunsAndMarkerBytes) {
    // "\x90" and "end" are separate literals because 'e' is a hex digit and would be read as part
    // of the escape.
    std::string data = "MThd" + std::string(40, '\0') + "\x90\x90 song " + std::string(300, 'x') + "\x90" + "end";
    const std::string text = binHex("song.mid", data, "resource fork");
    EXPECT_EQ(mailDecode(text, MAIL_BINHEX), data);
    EXPECT_EQ(mailDecode("preamble text\n" + text, MAIL_BINHEX), data);
    UrlStream *s = streamBinHexOpen(memStream(text), 1, 1);
    EXPECT_EQ(s->kind, URL_HQX);
    EXPECT_EQ(decodeThrough(s), data);
    // Without data-fork-only the whole decoded file comes out.
    s = streamBinHexOpen(memStream(text), 0, 1);
    const std::string all = decodeThrough(s);
    // The whole file also contains the header and the CRCs, so the forks are searched for and not
    // compared.
    EXPECT_NE(all.find(data), std::string::npos);
    EXPECT_NE(all.find("resource fork"), std::string::npos);
    // Cut anywhere: what was decoded, never more.
    for (size_t cut = 0; cut < text.size(); cut += 37) {
        std::string part = mailDecode(text.substr(0, cut), MAIL_BINHEX);
        EXPECT_TRUE(fixtures::isPrefix(part, data)) << cut;
    }
}

TEST(MailDecoders, OnlyTheFourEncodingCodes) {
    EXPECT_EQ(mailDecode("abc", 27), "<null>");
    EXPECT_EQ(mailDecode("abc", 32), "<null>");
    // A known code with empty text succeeds with zero bytes, unlike the unknown codes above.
    EXPECT_EQ(mailDecode("", MAIL_BASE64), "");
}

}  // namespace
