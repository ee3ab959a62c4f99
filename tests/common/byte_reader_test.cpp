// The bounds-checked reader: both byte orders, tags, chunk-limited
// sub-readers, and lengths that claim more than the data holds, over memory
// and over a stream.
#include "common/byte_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "stream/url.h"

namespace {

const uint8_t kBytes[] = {'M', 'T', 'h', 'd', 0x00, 0x00, 0x00, 0x06, 0x12, 0x34, 0xFF, 0xFE, 0x01, 0x02, 0x03};

struct Source {
    bool stream;
};

class ByteReaderTest : public ::testing::TestWithParam<Source> {
protected:
    ByteReader open() {
        if (!GetParam().stream) return ByteReader(kBytes, sizeof kBytes);
        // A memory stream read on demand, with no read-ahead, as a song is identified.
        stream_ = streamMemOpen(reinterpret_cast<char *>(const_cast<uint8_t *>(kBytes)), sizeof kBytes, 0);
        return ByteReader(stream_);
    }
    void TearDown() override {
        if (stream_) streamClose(stream_);
    }
    UrlStream *stream_ = nullptr;
};

TEST_P(ByteReaderTest, ReadsBothByteOrdersAndTags) {
    ByteReader r = open();
    char tag[5];
    ASSERT_TRUE(r.tag(tag));
    EXPECT_STREQ(tag, "MThd");
    uint32_t length = 0;
    ASSERT_TRUE(r.u32be(&length));
    EXPECT_EQ(length, 6u);
    uint16_t be = 0;
    ASSERT_TRUE(r.u16be(&be));
    EXPECT_EQ(be, 0x1234);
    int16_t le = 0;
    ASSERT_TRUE(r.i16le(&le));
    EXPECT_EQ(le, -257);  // FF FE little-endian is 0xFEFF
    uint32_t three = 0;
    ASSERT_TRUE(r.u24be(&three));
    EXPECT_EQ(three, 0x010203u);
    EXPECT_EQ(r.consumed(), sizeof kBytes);
    EXPECT_EQ(r.byte(), -1);
}

TEST_P(ByteReaderTest, TagIsTakesOnlyAMatch) {
    ByteReader r = open();
    EXPECT_FALSE(r.tagIs("MTrk"));
    EXPECT_EQ(r.consumed(), 0u);
    EXPECT_TRUE(r.tagIs("MThd"));
    EXPECT_EQ(r.consumed(), 4u);
}

TEST_P(ByteReaderTest, SubReaderIsLimitedToItsChunk) {
    ByteReader r = open();
    r.skipExactly(8);
    ByteReader chunk;
    ASSERT_TRUE(r.sub(4, &chunk));
    uint32_t v = 0;
    ASSERT_TRUE(chunk.u32le(&v));
    EXPECT_EQ(v, 0xFEFF3412u);
    uint8_t extra = 0;
    EXPECT_FALSE(chunk.u8(&extra));  // nothing past the chunk, though the parent has more
    EXPECT_EQ(r.consumed(), 12u);
    uint8_t b = 0;
    ASSERT_TRUE(r.u8(&b));
    EXPECT_EQ(b, 0x01);
}

TEST_P(ByteReaderTest, ALengthBeyondTheDataFailsAndTakesNothingUnsafe) {
    ByteReader r = open();
    ByteReader chunk;
    EXPECT_FALSE(r.sub(sizeof kBytes + 1, &chunk));
    EXPECT_EQ(r.consumed(), 0u);  // a refused sub-reader takes nothing
    EXPECT_FALSE(r.has(sizeof kBytes + 1));
    EXPECT_TRUE(r.has(sizeof kBytes));
    EXPECT_EQ(r.take(0x7FFFFFFF), nullptr);
    EXPECT_EQ(r.remaining(), 0u);  // a failed take leaves the reader at the end
    EXPECT_FALSE(r.skipExactly(1));
}

TEST_P(ByteReaderTest, RemainingCountsWhatIsLeft) {
    ByteReader r = open();
    r.skip(5);
    EXPECT_EQ(r.remaining(), sizeof kBytes - 5);
    EXPECT_EQ(r.skip(100), sizeof kBytes - 5);
}

INSTANTIATE_TEST_SUITE_P(MemoryAndStream, ByteReaderTest, ::testing::Values(Source{false}, Source{true}),
                         [](const ::testing::TestParamInfo<Source> &info) {
                             return info.param.stream ? "Stream" : "Memory";
                         });

TEST(ByteReaderStream, StopsAtTheCap) {
    std::vector<char> data(100, 'x');
    UrlStream *s = streamMemOpen(data.data(), static_cast<long>(data.size()), 0);
    ByteReader r(s, 10);
    EXPECT_TRUE(r.has(10));
    EXPECT_FALSE(r.has(11));
    EXPECT_TRUE(r.capped());
    streamClose(s);
}

TEST(ByteReaderStream, SkipSeekingPassesOverDataWithoutReadingIt) {
    std::vector<char> data(1 << 20, 'x');
    memcpy(data.data(), "head", 4);
    memcpy(data.data() + data.size() - 4, "tail", 4);
    UrlStream *s = streamMemOpen(data.data(), static_cast<long>(data.size()), 0);
    // A cap far below the skipped megabyte: only the bytes really read count.
    ByteReader r(s, 64);
    r.setReadAhead(false);
    EXPECT_TRUE(r.tagIs("head"));
    EXPECT_EQ(r.skipSeeking(data.size() - 8), data.size() - 8);
    EXPECT_EQ(r.consumed(), data.size() - 4);
    EXPECT_TRUE(r.tagIs("tail"));
    EXPECT_FALSE(r.capped());
    // Past the end: only what is there is skipped, and the data has ended.
    EXPECT_EQ(r.skipSeeking(10), 0u);
    EXPECT_EQ(r.byte(), -1);
    streamClose(s);
}

TEST(ByteReaderStream, SkipSeekingStopsAtTheEndOfTheData) {
    std::vector<char> data(1000, 'x');
    UrlStream *s = streamMemOpen(data.data(), static_cast<long>(data.size()), 0);
    ByteReader r(s);
    EXPECT_TRUE(r.has(16));  // some of it buffered
    EXPECT_EQ(r.skipSeeking(5000), 1000u);
    EXPECT_EQ(r.consumed(), 1000u);
    EXPECT_FALSE(r.has(1));
    streamClose(s);
}

}  // namespace
