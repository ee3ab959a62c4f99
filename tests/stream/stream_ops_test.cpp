// The operations every stream shares: read limits, line reading, seeking
// and skipping, over each kind of stream.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/test_dir.h"
#include "stream/stream_state.h"
#include "stream/url.h"
#include "test_streams.h"

namespace {

// Runs the same checks on reading, line reading, limits, seeking and closing over six kinds of
// stream. The shared tests loop over allKinds(), opening a fresh stream for each kind and closing
// it at the end of the round. kText is 55 bytes long, with newlines at offsets 10, 30, 31 and 33
// and none at the end, and the expected positions and characters depend on that. A kind that
// cannot do what a test asks is closed and passed over. The tests of refused seeks and of skipping
// build their own pipe or memory stream.
const std::string kText = "first line\nsecond, longer line\n\nx\nno newline at the end";

// The pieces successive gets(n) calls must return, n >= 2.
std::vector<std::string> expectedPieces(const std::string &data, int n) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < data.size()) {
        size_t take = 0;
        // A piece holds at most n - 1 bytes, because gets needs one for the terminator. With n = 4
        // the first line comes as "fir", "st ", "lin" and "e\n". With n = 1 take would stay 0 and
        // the outer loop would never end, hence the lower bound on n.
        while (take < static_cast<size_t>(n - 1) && pos + take < data.size()) {
            take++;
            // The newline is counted before this test, so it closes its own piece instead of
            // opening the next one.
            if (data[pos + take - 1] == '\n') break;
        }
        out.push_back(data.substr(pos, take));
        pos += take;
    }
    return out;
}

struct Kind {
    const char *name;
    std::function<UrlStream *(const std::string &data, ScratchDir &dir)> open;
};

std::vector<Kind> allKinds() {
    return {
        {"memory", [](const std::string &d, ScratchDir &) {
             // The extra byte keeps the allocation above zero for an empty text. It is not filled,
             // and the length passed on leaves it out.
             char *m = static_cast<char *>(malloc(d.size() + 1));
             memcpy(m, d.data(), d.size());
             return streamMemOpen(m, static_cast<long>(d.size()), 1);
         }},
        {"mapped file", [](const std::string &d, ScratchDir &dir) {
             return streamOpen(dir.write("f.txt", d).c_str());
         }},
        {"file: name", [](const std::string &d, ScratchDir &dir) {
             return streamOpen(("file:" + dir.write("g.txt", d)).c_str());
         }},
        {"pipe, byte by byte", [](const std::string &d, ScratchDir &) { return openPipeStream(d, 1); }},
        {"pipe, 7 at a time", [](const std::string &d, ScratchDir &) { return openPipeStream(d, 7); }},
        {"cache over a pipe", [](const std::string &d, ScratchDir &) {
             // The pipe delivers five bytes per read, so the 11 bytes of the first line take three
             // reads to arrive.
             return streamCacheOpen(openPipeStream(d, 5), 1);
         }},
    };
}

}  // namespace

TEST(StreamOps, GetsAcrossBufferSizes) {
    ScratchDir dir;
    for (const auto &kind : allKinds()) {
        // The sizes lie around the 11 bytes of the first line: 11 leaves the newline for a second
        // piece, 12 holds the line and its terminator exactly, and 13 has a byte to spare. With 64
        // every line comes whole.
        for (int n : {2, 3, 4, 11, 12, 13, 64}) {
            SCOPED_TRACE(std::string(kind.name) + " n=" + std::to_string(n));
            UrlStream *s = kind.open(kText, dir);
            ASSERT_NE(s, nullptr);
            std::vector<std::string> got;
            char buf[80];
            while (char *line = streamGets(s, buf, n)) {
                ASSERT_EQ(line, buf);
                got.push_back(line);
            }
            EXPECT_EQ(got, expectedPieces(kText, n));
            // All 55 bytes must be accounted for, also on the pipes, which have no tell of their
            // own.
            EXPECT_EQ(streamTell(s), static_cast<long>(kText.size()));
            streamClose(s);
        }
    }
}

TEST(StreamOps, GetsWithRoomForOnlyTheTerminatorStoresAnEmptyString) {
    ScratchDir dir;
    for (const auto &kind : allKinds()) {
        SCOPED_TRACE(kind.name);
        UrlStream *s = kind.open(kText, dir);
        // Starts non-empty, so the empty string expected below proves that gets stored a
        // terminator.
        char buf[40] = "junk";
        ASSERT_EQ(streamGets(s, buf, 1), buf);
        EXPECT_STREQ(buf, "");
        EXPECT_EQ(streamGets(s, buf, 0), nullptr);
        ASSERT_NE(streamGets(s, buf, sizeof buf), nullptr);
        EXPECT_STREQ(buf, "first line\n");  // nothing was consumed
        streamClose(s);
    }
}

TEST(StreamOps, ReadLimitCutsReadsGetsAndGetc) {
    ScratchDir dir;
    for (const auto &kind : allKinds()) {
        SCOPED_TRACE(kind.name);
        UrlStream *s = kind.open(kText, dir);
        char buf[100];
        streamSetReadLimit(s, 10);
        // (Pipes deliver in pieces: read until the limit stops it.)
        EXPECT_EQ(s->ops->read == nullptr ? 0 : streamReadFull(s, buf, 100), 10);
        EXPECT_EQ(std::string(buf, 10), kText.substr(0, 10));
        EXPECT_EQ(s->readCount, 10u);
        // The limit acts like the end of the stream: the read gives 0 and atEnd is set, though 45
        // bytes remain.
        EXPECT_EQ(streamRead(s, buf, 100), 0);
        EXPECT_EQ(s->atEnd, 1);
        EXPECT_EQ(streamGetc(s), -1);
        EXPECT_EQ(streamGets(s, buf, sizeof buf), nullptr);

        // A new limit counts from here.
        streamSetReadLimit(s, 5);
        EXPECT_EQ(s->readCount, 0u);
        // The newline left behind by the first limit uses one of the five bytes, and "seco" uses
        // the other four.
        ASSERT_NE(streamGets(s, buf, sizeof buf), nullptr);
        EXPECT_STREQ(buf, "\n");
        ASSERT_NE(streamGets(s, buf, sizeof buf), nullptr);
        EXPECT_STREQ(buf, "seco");  // cut at the limit
        EXPECT_EQ(s->readCount, 5u);
        EXPECT_EQ(streamGets(s, buf, sizeof buf), nullptr);

        // A negative limit lifts the limit and restarts the count, so reading goes on at the 'n'
        // of "second".
        streamSetReadLimit(s, -1);
        EXPECT_EQ(s->readLimit, kUrlNoLimit);
        EXPECT_EQ(streamGetc(s), 'n');
        EXPECT_EQ(s->readCount, 1u);
        streamClose(s);
    }
}

TEST(StreamOps, LimitOfTenThenReadOfHundred) {
    ScratchDir dir;
    for (const auto &kind : allKinds()) {
        UrlStream *s = kind.open(kText, dir);
        // The test needs all ten bytes from a single read, which a pipe delivering smaller pieces
        // cannot give.
        if (s->kind != URL_MEM && s->kind != URL_FILE) {
            streamClose(s);
            continue;
        }
        SCOPED_TRACE(kind.name);
        char buf[100];
        streamSetReadLimit(s, 10);
        EXPECT_EQ(streamRead(s, buf, 100), 10);
        // Using up the limit exactly does not set atEnd; the next read, which gets nothing, does.
        EXPECT_EQ(s->atEnd, 0);
        EXPECT_EQ(streamRead(s, buf, 100), 0);
        EXPECT_EQ(s->atEnd, 1);
        streamClose(s);
    }
}

TEST(StreamOps, ReadOfNothingAndReadToTheEnd) {
    ScratchDir dir;
    for (const auto &kind : allKinds()) {
        SCOPED_TRACE(kind.name);
        UrlStream *s = kind.open(kText, dir);
        char buf[200];
        // Asking for zero or fewer bytes does not count as meeting the end, so atEnd must stay
        // clear.
        EXPECT_EQ(streamRead(s, buf, 0), 0);
        EXPECT_EQ(streamRead(s, buf, -5), 0);
        EXPECT_EQ(s->atEnd, 0);
        EXPECT_EQ(streamReadFull(s, buf, 200), static_cast<long>(kText.size()));
        EXPECT_EQ(std::string(buf, kText.size()), kText);
        EXPECT_EQ(streamReadFull(s, buf, 10), 0);
        EXPECT_EQ(s->atEnd, 1);
        streamClose(s);
    }
}

TEST(StreamOps, SeekableKindsSeekClampAndRewind) {
    ScratchDir dir;
    for (const auto &kind : allKinds()) {
        UrlStream *s = kind.open(kText, dir);
        if (!streamCanSeek(s)) {
            streamClose(s);
            continue;
        }
        SCOPED_TRACE(kind.name);
        char buf[8];
        streamRead(s, buf, 4);
        // Seek returns the position it left, 4, not the new one, 6, and restarts readCount.
        EXPECT_EQ(streamSeek(s, 2, 1), 4);
        EXPECT_EQ(s->readCount, 0u);
        EXPECT_EQ(streamGetc(s), kText[6]);
        // The getc above moved the position to 7. Three back from the end is offset 52, the 'e' of
        // "end".
        EXPECT_EQ(streamSeek(s, -3, 2), 7);
        EXPECT_EQ(streamGetc(s), 'e');
        // Reading that 'e' left the position at 53, and a target past the end is clamped to 55.
        EXPECT_EQ(streamSeek(s, 1000, 0), static_cast<long>(kText.size()) - 2);
        EXPECT_EQ(streamTell(s), static_cast<long>(kText.size()));
        EXPECT_EQ(streamGetc(s), -1);
        EXPECT_EQ(s->atEnd, 1);
        streamRewind(s);
        EXPECT_EQ(s->atEnd, 0);
        EXPECT_EQ(streamTell(s), 0);
        EXPECT_EQ(streamGetc(s), 'f');
        streamClose(s);
    }
}

TEST(StreamOps, StreamThatCannotSeekSkipsForwardButNotBack) {
    UrlStream *s = openPipeStream(kText, 3);
    char buf[8];
    ASSERT_EQ(streamRead(s, buf, 5), 3);
    EXPECT_EQ(streamTell(s), 3);  // the byte count stands in for a position
    // Three bytes have been read, so the first three targets, 0, 2 and 2, lie behind the position.
    // The last two count from the end, which a pipe does not know.
    struct Case {
        long offset;
        int whence;
    } refused[] = {{0, 0}, {2, 0}, {-1, 1}, {0, 2}, {-1, 2}};
    for (const auto &c : refused) {
        SCOPED_TRACE(c.offset);
        errno = 0;
        streamState().urlErrno = URLERR_NONE;
        EXPECT_EQ(streamSeek(s, c.offset, c.whence), -1);
        EXPECT_EQ(errno, EPERM);
        EXPECT_EQ(streamState().urlErrno, 1);
    }
    EXPECT_EQ(streamGetc(s), kText[3]);  // still works after the failures

    // The position is 4 here, and two bytes are read and dropped to reach kText[6]. The count then
    // restarts, so after the next getc the position is 1, which is why the absolute seek to 1
    // below stays in place.
    EXPECT_EQ(streamSeek(s, 2, 1), 4);
    EXPECT_EQ(s->readCount, 0u);
    EXPECT_EQ(streamGetc(s), kText[6]);
    EXPECT_EQ(streamSeek(s, 1, 0), 1);  // equal target: nothing skipped
    EXPECT_EQ(streamGetc(s), kText[7]);
    // Forward skips are not bounded by the read limit.
    streamSetReadLimit(s, 1);
    // Setting the limit restarted the count, so the position left is 0. Five bytes on from
    // kText[8] is kText[13].
    EXPECT_EQ(streamSeek(s, 5, 1), 0);
    EXPECT_EQ(s->readCount, 0u);
    EXPECT_EQ(streamGetc(s), kText[13]);
    streamClose(s);
}

TEST(StreamOps, SkipHonoursTheLimitAndReadsInPieces) {
    std::string data(1500, 0);
    // The values repeat every 251 bytes, so a skip that is wrong by one 100-byte piece lands on a
    // different value.
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i % 251);
    UrlStream *pipe = openPipeStream(data, 100);
    streamSkip(pipe, 1200);
    // The value is 196, which getc must return as a positive number and not as a negative char.
    EXPECT_EQ(streamGetc(pipe), 1200 % 251);
    streamClose(pipe);

    char *mem = static_cast<char *>(malloc(data.size()));
    memcpy(mem, data.data(), data.size());
    UrlStream *m = streamMemOpen(mem, static_cast<long>(data.size()), 1);
    streamSetReadLimit(m, 20);
    streamSkip(m, 50);
    // The skip stops after 20 of the 50 bytes, and once the limit is lifted reading goes on at
    // byte 20.
    EXPECT_EQ(m->readCount, 20u);
    EXPECT_EQ(streamGetc(m), -1);
    streamSetReadLimit(m, -1);
    EXPECT_EQ(streamGetc(m), 20);
    streamClose(m);
}

TEST(StreamOps, CloseDiagnosticsAndErrnoIsKept) {
    testing::internal::CaptureStderr();
    errno = EILSEQ;
    streamClose(nullptr);
    EXPECT_EQ(errno, EILSEQ);
    UrlStream closed;
    // A structure that is initialised but has no operations set counts as already closed; the type
    // in the message is the kind given here.
    urlInitStream(&closed, URL_MEM);
    streamClose(&closed);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "URL stream structure is NULL?\nURL Error: Already URL is closed (type=8)\n");
    UrlStream *s = openPipeStream("x");
    errno = EILSEQ;
    streamClose(s);
    EXPECT_EQ(errno, EILSEQ);
}

TEST(StreamOps, NewlineCodeIsShared) {
    ScratchDir dir;
    // The line end belongs to the shared stream state and not to a stream, so it is set back to a
    // newline below for the tests that follow.
    streamState().urlNewlineCode = ';';
    for (const auto &kind : allKinds()) {
        SCOPED_TRACE(kind.name);
        UrlStream *s = kind.open("a;b\nc;", dir);
        char buf[16];
        ASSERT_NE(streamGets(s, buf, sizeof buf), nullptr);
        EXPECT_STREQ(buf, "a;");
        ASSERT_NE(streamGets(s, buf, sizeof buf), nullptr);
        EXPECT_STREQ(buf, "b\nc;");
        streamClose(s);
    }
    streamState().urlNewlineCode = '\n';
}
