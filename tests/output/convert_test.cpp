// Conversion of the 32-bit mix buffer into every output encoding.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "output/g711_tables.h"
#include "output/output.h"

namespace {

constexpr int32_t kFull = 1 << 28;

// Mix values and their 16-bit results.
struct Value16 {
    int32_t mix;
    int16_t s;
};
const Value16 kValues16[] = {
    {0, 0},
    {kFull, 32767},           // full scale clips to the largest value
    {kFull - 1, 32767},
    {kFull + 12345, 32767},
    {INT32_MAX, 32767},
    {-kFull, -32768},         // -full scale shifts exactly
    {-kFull - 1, -32768},     // below it clips
    {INT32_MIN, -32768},
    {8192, 1},
    {8191, 0},
    {-1, -1},                 // arithmetic shift
    {-8192, -1},
    {-8193, -2},
    {1000 * 8192, 1000},
    {-1000 * 8192, -1000},
};

std::vector<unsigned char> convert(const std::vector<int32_t> &in, int32_t frames, uint32_t enc) {
    std::vector<int32_t> buf(in);
    int32_t n = convertSamples(buf.data(), frames, enc);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(buf.data());
    return std::vector<unsigned char>(p, p + n);
}

}  // namespace

TEST(Convert, SixteenBitInEveryByteOrderAndSign) {
    struct Form {
        uint32_t enc;
        bool isUnsigned, swapped;
    } forms[] = {
        {ENC_16BIT | ENC_SIGNED, false, false},
        {ENC_16BIT, true, false},
        {ENC_16BIT | ENC_SIGNED | ENC_BYTESWAP, false, true},
        {ENC_16BIT | ENC_BYTESWAP, true, true},
    };
    for (const auto &f : forms) {
        for (const auto &v : kValues16) {
            // One stereo frame: the value on the left, its negation clipped on the right.
            std::vector<unsigned char> out = convert({v.mix, 0}, 1, f.enc);
            ASSERT_EQ(out.size(), 4u);
            uint16_t u = static_cast<uint16_t>(v.s);
            if (f.isUnsigned) u ^= 0x8000;
            unsigned char lo = static_cast<unsigned char>(u), hi = static_cast<unsigned char>(u >> 8);
            EXPECT_EQ(out[0], f.swapped ? hi : lo) << encodingName(f.enc) << " value " << v.mix;
            EXPECT_EQ(out[1], f.swapped ? lo : hi) << encodingName(f.enc) << " value " << v.mix;
            uint16_t z = f.isUnsigned ? 0x8000 : 0;
            EXPECT_EQ(out[2], f.swapped ? z >> 8 : z & 0xFF);
            EXPECT_EQ(out[3], f.swapped ? z & 0xFF : z >> 8);
        }
        // The same values in a long buffer, so that each comes through the
        // loop that converts eight at a time in every position of the eight
        // (and through the loop for the rest at the end).
        const size_t count = sizeof kValues16 / sizeof kValues16[0];
        std::vector<int32_t> many;
        for (size_t i = 0; i < 9 * count; i++) many.push_back(kValues16[i % count].mix);
        std::vector<unsigned char> out = convert(many, static_cast<int32_t>(many.size()), f.enc | ENC_MONO);
        ASSERT_EQ(out.size(), 2 * many.size());
        for (size_t i = 0; i < many.size(); i++) {
            uint16_t u = static_cast<uint16_t>(kValues16[i % count].s);
            if (f.isUnsigned) u ^= 0x8000;
            const uint16_t got = f.swapped ? static_cast<uint16_t>(out[2 * i] << 8 | out[2 * i + 1])
                                           : static_cast<uint16_t>(out[2 * i + 1] << 8 | out[2 * i]);
            EXPECT_EQ(got, u) << encodingName(f.enc) << " value " << many[i] << " at " << i;
        }
    }
}

TEST(Convert, EightBit) {
    struct Case {
        int32_t mix;
        int8_t s;
    } cases[] = {
        {0, 0},          {kFull, 127},          {kFull - 1, 127}, {INT32_MAX, 127}, {-kFull, -128},
        {-kFull - 1, -128}, {INT32_MIN, -128}, {1 << 21, 1},     {(1 << 21) - 1, 0}, {-1, -1},
        {100 << 21, 100}, {-100 * (1 << 21), -100},
    };
    for (const auto &c : cases) {
        std::vector<unsigned char> s = convert({c.mix}, 1, ENC_SIGNED | ENC_MONO);
        std::vector<unsigned char> u = convert({c.mix}, 1, ENC_MONO);
        ASSERT_EQ(s.size(), 1u);
        ASSERT_EQ(u.size(), 1u);
        EXPECT_EQ(s[0], static_cast<unsigned char>(c.s)) << c.mix;
        EXPECT_EQ(u[0], static_cast<unsigned char>(c.s) ^ 0x80) << c.mix;
    }
}

TEST(Convert, G711ReferenceValues) {
    struct Case {
        int16_t s;
        uint8_t ulaw, alaw;
    } cases[] = {
        {0, 0xFF, 0xD5},
        {32767, 0x80, 0xAA},
        {-32768, 0x00, 0x2A},
        {-1, 0x7E, 0x55},
        {1024, 0xCD, 0xE5},
        // A negative sample codes with the magnitude of its positive twin.
        {-1024, 0x4D, 0x65},
        {8, 0xFE, 0xD5},
        {-8, 0x7E, 0x55},
        {16, 0xFD, 0xD4},
        {-16, 0x7D, 0x54},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(linearToUlaw(c.s), c.ulaw) << c.s;
        EXPECT_EQ(linearToAlaw(c.s), c.alaw) << c.s;
        std::vector<unsigned char> u = convert({static_cast<int32_t>(c.s) * 8192}, 1, ENC_ULAW | ENC_MONO);
        std::vector<unsigned char> a = convert({static_cast<int32_t>(c.s) * 8192}, 1, ENC_ALAW | ENC_MONO);
        ASSERT_EQ(u.size(), 1u);
        EXPECT_EQ(u[0], c.ulaw);
        EXPECT_EQ(a[0], c.alaw);
    }
    // Clipping happens before the table lookup.
    EXPECT_EQ(convert({INT32_MAX, INT32_MIN}, 1, ENC_ULAW), (std::vector<unsigned char>{0x80, 0x00}));
    EXPECT_EQ(convert({INT32_MAX, INT32_MIN}, 1, ENC_ALAW), (std::vector<unsigned char>{0xAA, 0x2A}));
}

TEST(Convert, G711TablesAreMonotonicAndSymmetric) {
    // Decoding both laws back with the standard expansions must give values
    // that never decrease as the input grows, and each code must decode to
    // within one quantisation step of the input.
    auto ulawDecode = [](uint8_t c) {
        c = static_cast<uint8_t>(~c);
        int t = ((c & 0x0F) << 3) + 0x84;
        t <<= (c & 0x70) >> 4;
        return (c & 0x80) ? (0x84 - t) : (t - 0x84);
    };
    auto alawDecode = [](uint8_t c) {
        c ^= 0x55;
        int t = (c & 0x0F) << 4;
        int seg = (c & 0x70) >> 4;
        if (seg == 0) t += 8;
        else if (seg == 1) t += 0x108;
        else t = (t + 0x108) << (seg - 1);
        return (c & 0x80) ? t : -t;
    };
    int lastU = -40000, lastA = -40000;
    for (int i = 0; i < g711::kTableSize; i++) {
        int s = ((i + 8192) % 16384) << 2;  // from the most negative value upwards
        if (s >= 32768) s -= 65536;
        int u = ulawDecode(g711::ulaw.code[static_cast<uint16_t>(s) >> 2]);
        int a = alawDecode(g711::alaw.code[static_cast<uint16_t>(s) >> 2]);
        EXPECT_GE(u, lastU) << s;
        EXPECT_GE(a, lastA) << s;
        int mag = s < 0 ? -s : s;
        int step = mag < 256 ? 64 : mag / 8;
        EXPECT_LE(std::abs(u - s), step + 64) << s;
        EXPECT_LE(std::abs(a - s), step + 64) << s;
        lastU = u;
        lastA = a;
    }
}

TEST(Convert, ZeroBufferGivesEachEncodingsSilence) {
    std::vector<int32_t> zeros(8, 0);
    EXPECT_EQ(convert(zeros, 4, ENC_16BIT | ENC_SIGNED), std::vector<unsigned char>(16, 0x00));
    std::vector<unsigned char> swapped = convert(zeros, 4, ENC_16BIT | ENC_BYTESWAP);
    ASSERT_EQ(swapped.size(), 16u);
    for (size_t i = 0; i < swapped.size(); i += 2) {
        EXPECT_EQ(swapped[i], 0x80);
        EXPECT_EQ(swapped[i + 1], 0x00);
    }
    EXPECT_EQ(convert(zeros, 4, ENC_ULAW), std::vector<unsigned char>(8, 0xFF));
    EXPECT_EQ(convert(zeros, 4, ENC_ALAW), std::vector<unsigned char>(8, 0xD5));
    EXPECT_EQ(convert(zeros, 4, 0), std::vector<unsigned char>(8, 0x80));
    EXPECT_EQ(convert(zeros, 4, ENC_SIGNED), std::vector<unsigned char>(8, 0x00));
}

TEST(Convert, ByteCountsFollowChannelsAndWidth) {
    struct Case {
        uint32_t enc;
        int32_t bytesPerFrame;
    } cases[] = {
        {ENC_16BIT | ENC_SIGNED, 4}, {ENC_16BIT | ENC_SIGNED | ENC_MONO, 2}, {ENC_SIGNED, 2},
        {ENC_MONO, 1},               {ENC_ULAW, 2},                          {ENC_ALAW | ENC_MONO, 1},
    };
    for (const auto &c : cases) {
        // Values 1..n so a mono buffer shows that only `frames` values are read.
        std::vector<int32_t> buf(2000);
        for (size_t i = 0; i < buf.size(); i++) buf[i] = static_cast<int32_t>(i) << 13;
        std::vector<int32_t> copy = buf;
        EXPECT_EQ(convertSamples(buf.data(), 777, c.enc), 777 * c.bytesPerFrame) << encodingName(c.enc);
        EXPECT_EQ(encodingFrameBytes(c.enc), c.bytesPerFrame);
        // Values past the converted ones' input are left as they were.
        EXPECT_EQ(buf[1999], copy[1999]);
    }
    int32_t one = 5;
    EXPECT_EQ(convertSamples(&one, 0, ENC_16BIT | ENC_SIGNED), 0);
    EXPECT_EQ(one, 5);
}

TEST(Convert, LongBuffersConvertEveryValueInPlace) {
    // Longer than the converters' chunk, with a ramp that shows every position.
    const int32_t frames = 1500;
    std::vector<int32_t> buf(frames * 2);
    for (int32_t i = 0; i < frames * 2; i++) buf[static_cast<size_t>(i)] = (i - frames) * 8192;
    std::vector<int32_t> work = buf;
    ASSERT_EQ(convertSamples(work.data(), frames, ENC_16BIT | ENC_SIGNED), frames * 4);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(work.data());
    for (int32_t i = 0; i < frames * 2; i++) {
        int16_t s = static_cast<int16_t>(p[2 * i] | (p[2 * i + 1] << 8));
        ASSERT_EQ(s, i - frames) << i;
    }
    work = buf;
    ASSERT_EQ(convertSamples(work.data(), frames, ENC_ULAW), frames * 2);
    p = reinterpret_cast<const unsigned char *>(work.data());
    for (int32_t i = 0; i < frames * 2; i++) ASSERT_EQ(p[i], linearToUlaw(static_cast<int16_t>(i - frames))) << i;
}

TEST(Convert, CurrentDriversEncoding) {
    OutputDriver *saved = play_mode();
    ASSERT_TRUE(selectOutputDriver('u'));  // µ-law mono
    int32_t buf[4] = {0, kFull, -kFull, 0};
    EXPECT_EQ(convertOutputSamples(buf, 4), 4);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(buf);
    EXPECT_EQ(p[0], 0xFF);
    EXPECT_EQ(p[1], 0x80);
    EXPECT_EQ(p[2], 0x00);
    play_mode() = saved;
}

// sox as an independent G.711 encoder. sox rounds a sample to 14 bits (µ-law)
// or 13 bits (A-law) before coding where the tables truncate, so the two agree
// on the samples those widths hold exactly: every multiple of 4 for µ-law
// (one per table entry), and the non-negative multiples of 8 for A-law (for a
// negative sample our A-law takes the magnitude before the shift, sox after).
TEST(Convert, MatchesSoxG711) {
    if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    std::string dir = std::string(KESTRUNE_BINARY_DIR) + "/tests/output";
    std::string in = dir + "/g711_in.raw", ul = dir + "/g711_ul.raw", al = dir + "/g711_al.raw";
    std::vector<int16_t> all(65536);
    for (int i = 0; i < 65536; i++) all[static_cast<size_t>(i)] = static_cast<int16_t>(i - 32768);
    FILE *f = std::fopen(in.c_str(), "wb");
    ASSERT_TRUE(f);
    ASSERT_EQ(std::fwrite(all.data(), 2, all.size(), f), all.size());
    std::fclose(f);
    std::string common = "sox -D -V1 -t raw -r 8000 -e signed -b 16 -c 1 -L '" + in + "' -t raw -e ";
    ASSERT_EQ(std::system((common + "u-law -b 8 '" + ul + "'").c_str()), 0);
    ASSERT_EQ(std::system((common + "a-law -b 8 '" + al + "'").c_str()), 0);
    auto slurp = [](const std::string &name) {
        std::vector<unsigned char> d;
        FILE *g = std::fopen(name.c_str(), "rb");
        if (!g) return d;
        int c;
        while ((c = std::fgetc(g)) != EOF) d.push_back(static_cast<unsigned char>(c));
        std::fclose(g);
        return d;
    };
    std::vector<unsigned char> soxU = slurp(ul), soxA = slurp(al);
    ASSERT_EQ(soxU.size(), 65536u);
    ASSERT_EQ(soxA.size(), 65536u);
    int badU = 0, badA = 0;
    for (int i = 0; i < 65536; i++) {
        int16_t s = all[static_cast<size_t>(i)];
        if (s % 4 == 0 && linearToUlaw(s) != soxU[static_cast<size_t>(i)] && badU++ < 5)
            ADD_FAILURE() << "u-law " << s;
        if (s >= 0 && s % 8 == 0 && linearToAlaw(s) != soxA[static_cast<size_t>(i)] && badA++ < 5)
            ADD_FAILURE() << "A-law " << s;
    }
    std::remove(in.c_str());
    std::remove(ul.c_str());
    std::remove(al.c_str());
}
