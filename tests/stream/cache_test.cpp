// The recording cache: seeking back over a stream that cannot seek, and
// letting the rest flow through once recording stops.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "stream/url.h"
#include "test_streams.h"

namespace {

// Wraps forward-only pipe streams in the recording cache and checks seeking, stopping, reopening
// and closing. The data repeats the alphabet, so byte i is 'a' + i % 26 and a read from a wrong
// position usually shows. Bytes read through the cache are recorded, which lets a later seek go
// back to them. streamSeek returns the position held before the move, so the expected results
// trace each test's path.
std::string numbered(size_t n) {
    std::string s(n, 0);
    for (size_t i = 0; i < n; i++) s[i] = static_cast<char>('a' + i % 26);
    return s;
}

}  // namespace

TEST(RecordingCache, BackwardSeekWorksWhereTheInnerStreamCannot) {
    const std::string data = numbered(20000);  // spans several recording blocks
    UrlStream *s = streamCacheOpen(openPipeStream(data, 333), 1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, URL_CACHE);
    char buf[9000];
    ASSERT_EQ(streamReadFull(s, buf, 9000), 9000);
    EXPECT_EQ(streamSeek(s, 0, 0), 9000);
    EXPECT_EQ(streamReadFull(s, buf, 9000), 9000);
    EXPECT_EQ(std::string(buf, 9000), data.substr(0, 9000));
    // Forward past what was recorded reads on.
    EXPECT_EQ(streamSeek(s, 15000, 0), 9000);
    EXPECT_EQ(streamGetc(s), data[15000]);
    // The position was 15000 and streamGetc took one byte, hence 15001.
    EXPECT_EQ(streamSeek(s, 8190, 0), 15001);
    ASSERT_EQ(streamRead(s, buf, 4), 4);  // across a recording block's end
    EXPECT_EQ(std::string(buf, 4), data.substr(8190, 4));
    // From the end: everything is read first.
    EXPECT_EQ(streamSeek(s, -3, 2), 8194);
    EXPECT_EQ(readRest(s), data.substr(19997));
    EXPECT_EQ(streamTell(s), 20000);
    streamClose(s);
}

TEST(RecordingCache, StopDrainsTheRecordingThenReadsStraightThrough) {
    const std::string data = numbered(5000);
    UrlStream *s = streamCacheOpen(openPipeStream(data, 100), 1);
    char buf[600];
    ASSERT_EQ(streamReadFull(s, buf, 600), 600);
    streamSeek(s, 200, 0);
    // 600 bytes are recorded and the position is 200, so the 400 recorded bytes left must come out
    // before the inner stream goes on at 600.
    streamCacheStop(s);
    EXPECT_EQ(s->ops->seek, nullptr);
    errno = 0;
    EXPECT_EQ(streamSeek(s, 0, 0), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(readRest(s), data.substr(200));
    EXPECT_EQ(streamTell(s), 5000);
    streamClose(s);
}

TEST(RecordingCache, ReopeningACacheRestartsRecordingHere) {
    const std::string data = numbered(3000);
    UrlStream *s = streamCacheOpen(openPipeStream(data, 64), 1);
    char buf[100];
    ASSERT_EQ(streamReadFull(s, buf, 100), 100);
    streamSeek(s, 40, 0);
    // Position 0 now stands for data[40]. The next 100 bytes are the 60 already recorded and 40
    // new ones, so the unread recording must survive the reopening.
    UrlStream *again = streamCacheOpen(s, 1);
    EXPECT_EQ(again, s);
    EXPECT_EQ(streamTell(s), 0);
    ASSERT_EQ(streamReadFull(s, buf, 100), 100);
    EXPECT_EQ(std::string(buf, 100), data.substr(40, 100));
    EXPECT_EQ(streamSeek(s, 0, 0), 100);
    EXPECT_EQ(streamGetc(s), data[40]);

    // A stopped cache becomes seekable again.
    streamCacheStop(s);
    streamCacheOpen(s, 1);
    ASSERT_NE(s->ops->seek, nullptr);
    EXPECT_EQ(streamGetc(s), data[41]);
    EXPECT_EQ(streamSeek(s, 0, 0), 1);
    EXPECT_EQ(streamGetc(s), data[41]);
    streamClose(s);
}

TEST(RecordingCache, InnerStreamIsClosedOnlyWhenAsked) {
    UrlStream *inner = openPipeStream("abc");
    UrlStream *s = streamCacheOpen(inner, 0);
    ASSERT_NE(s, inner);
    EXPECT_EQ(streamGetc(s), 'a');
    streamClose(s);
    // The inner stream goes on at 'b', so the cache took just the one byte asked of it.
    EXPECT_EQ(readRest(inner), "bc");
    streamClose(inner);
    EXPECT_EQ(streamCacheOpen(nullptr, 1), nullptr);
}
