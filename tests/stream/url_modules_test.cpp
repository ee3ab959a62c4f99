// The module registry, the name tests, and the file and directory modules.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <set>
#include <string>

#include "common/message.h"
#include "log_capture.h"
#include "common/test_dir.h"
#include "stream/stream_state.h"
#include "stream/url.h"
#include "test_streams.h"

// Checks how a name leads to a module and how the opened stream then behaves. streamKindOf shows
// which module takes a name and streamOpen opens it; a module made up here counts its
// initialisations to show when they run. The file and directory tests put their files in a
// ScratchDir and also open them by relative name, so they need it to be the current directory.
// Failures are checked through errno, and in places through urlErrno too.
TEST(UrlModules, NameTestsPickTheKind) {
    // A kind of -1 means that no module takes the name. A colon followed by a slash marks a
    // scheme, as in "news:/group", but "odd:name" has no slash there and "a/b:/c" has one before
    // the colon, so both stay file names. A trailing slash makes a name a directory.
    struct Case {
        const char *name;
        int kind;
    } cases[] = {
        {"song.mid", URL_FILE},       {"sub/song.mid", URL_FILE},  {"C:\\music\\a.mid", URL_FILE},
        {"c:song.mid", URL_FILE},     {"\\music\\a.mid", URL_FILE}, {"/music/a.mid", URL_FILE},
        {"file:a.mid", URL_FILE},     {"FILE:/a.mid", URL_FILE},    {"file://host/a", URL_FILE},
        {"odd:name", URL_FILE},       {"a/b:/c", URL_FILE},         {"-", URL_FILE},
        {"", URL_FILE},               {"dir:", URL_DIR},            {"DIR:/tmp", URL_DIR},
        {"music/", URL_DIR},          {"/", URL_DIR},               {"http://x/a.mid", -1},
        {"scheme://x", -1},           {"news:/group", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(streamKindOf(c.name), c.kind);
    }
}

TEST(UrlModules, SchemeNamesAreRefusedByEveryModule) {
    errno = 0;
    // The two codes differ for this failure: errno becomes ENOENT while the stream state gets
    // URLERR_NOURL, so both are cleared first.
    streamState().urlErrno = URLERR_NONE;
    EXPECT_EQ(streamOpen("scheme://x"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(streamState().urlErrno, URLERR_NOURL);
}

namespace {
struct Probe {
    static bool test(const char *name) { return strncmp(name, "probe:", 6) == 0; }
    // Fails on the first call and succeeds on later ones, so a test can tell a retry after failure
    // from a repeat after success.
    static int init() { return ++inits == 1 ? -1 : 0; }
    static UrlStream *open(const char *name) { return openPipeStream(name + 6); }
    static inline int inits = 0;
};
}  // namespace

TEST(UrlModules, RegisteredModuleIsAskedFirstAndInitialisedOnce) {
    // The counter is static and outlives a run of the test, so it starts again from zero here.
    Probe::inits = 0;
    UrlModule probe = {77, Probe::test, Probe::init, Probe::open};
    urlRegisterModule(&probe);
    urlRegisterModule(&probe);  // already there: no loop in the list
    EXPECT_EQ(streamKindOf("probe:abc"), 77);
    // This open makes the first init call. The first round below makes the second, which succeeds,
    // and the next round makes none, so the count ends at 2.
    EXPECT_EQ(streamOpen("probe:abc"), nullptr);  // initialisation failed
    for (int i = 0; i < 2; i++) {
        UrlStream *s = streamOpen("probe:abc");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(readRest(s), "abc");
        streamClose(s);
    }
    EXPECT_EQ(Probe::inits, 2);
    // The change takes effect without registering again, because the registry refers to this very
    // object. The name then falls through to the file module.
    probe.kind = 0;  // a disabled module is passed over
    EXPECT_EQ(streamKindOf("probe:abc"), URL_FILE);
    // The registry refers to a local variable, which must be taken out of the list before the test
    // returns.
    urlUnregisterModule(&probe);
    EXPECT_EQ(streamKindOf("song.mid"), URL_FILE);
}

TEST(FileModule, OpensPlainAndFileNamesAndReportsFailures) {
    ScratchDir dir;
    std::string name = dir.write("a.mid", "MThd");
    dir.write("empty", "");
    // The same file by full path and by relative name, each with and without the prefix, whose
    // case does not matter.
    for (std::string n : {name, "file:" + name, std::string("a.mid"), std::string("FiLe:a.mid")}) {
        SCOPED_TRACE(n);
        UrlStream *s = streamOpen(n.c_str());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->kind, URL_FILE);
        EXPECT_EQ(readRest(s), "MThd");
        streamClose(s);
    }
    // An empty file opens as a stream that ends at once, and it still offers seek.
    UrlStream *e = streamOpen("empty");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(readRest(e), "");
    ASSERT_NE(e->ops->seek, nullptr);
    streamClose(e);

    struct Failure {
        std::string name;
        int err;
    } failures[] = {{"missing.mid", ENOENT}, {"file:", ENOENT}, {dir.str(), EISDIR}};
    for (const auto &f : failures) {
        SCOPED_TRACE(f.name);
        errno = 0;
        EXPECT_EQ(streamOpen(f.name.c_str()), nullptr);
        EXPECT_EQ(errno, f.err);
        EXPECT_EQ(streamState().urlErrno, f.err);
    }
}

TEST(FileModule, DashIsStandardInputAndClosingRewindsIt) {
    ScratchDir dir;
    std::string name = dir.write("in.txt", "line one\nline two\n");
    ASSERT_NE(freopen(name.c_str(), "rb", stdin), nullptr);
    // The second round can read the same lines only if closing the first stream rewound standard
    // input and left it open.
    for (int round = 0; round < 2; round++) {
        UrlStream *s = streamOpen("-");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->ops->seek, nullptr);
        EXPECT_EQ(s->ops->tell, nullptr);
        // Five characters fit beside the terminator, so "line one\n" splits after the space.
        char buf[6];
        std::vector<std::string> pieces;
        while (streamGets(s, buf, sizeof buf)) pieces.push_back(buf);
        EXPECT_EQ(pieces, (std::vector<std::string>{"line ", "one\n", "line ", "two\n"}));
        streamClose(s);  // rewinds: the next round reads it all again
    }
    // Moves standard input off the scratch file, so later reads find an end at once.
    freopen("/dev/null", "rb", stdin);
}

TEST(DirModule, DirAloneListsTheCurrentDirectory) {
    ScratchDir dir;
    dir.write("one.mid", "");
    dir.write("two.pat", "");
    for (std::string name : {std::string("dir:"), "dir:" + dir.str(), dir.str() + "/", "DIR:" + dir.str() + "//"}) {
        SCOPED_TRACE(name);
        UrlStream *s = streamOpen(name.c_str());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->kind, URL_DIR);
        // A set, because a directory gives its entries in no fixed order.
        std::set<std::string> got;
        char buf[300];
        while (streamGets(s, buf, sizeof buf)) got.insert(buf);
        EXPECT_EQ(got, (std::set<std::string>{".", "..", "one.mid", "two.pat"}));
        EXPECT_EQ(s->atEnd, 1);
        streamClose(s);
    }
    errno = 0;
    EXPECT_EQ(streamOpen(("dir:" + dir.str() + "/none").c_str()), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

TEST(DirModule, LongNamesComeInPiecesWithoutNewlines) {
    ScratchDir sub;
    sub.write("abcdefghij", "");
    UrlStream *s = streamOpen("dir:");
    ASSERT_NE(s, nullptr);
    std::vector<std::string> pieces;
    // Three characters fit beside the terminator, so the ten-letter name comes in four pieces, the
    // last of one letter.
    char buf[4];
    while (streamGets(s, buf, sizeof buf)) {
        std::string p = buf;
        if (p != "." && p != "..") pieces.push_back(p);
    }
    EXPECT_EQ(pieces, (std::vector<std::string>{"abc", "def", "ghi", "j"}));
    streamClose(s);

    // read gives the same text, one entry (or piece of one) per call.
    s = streamOpen("dir:");
    std::set<std::string> entries;
    char rbuf[64];
    long n;
    while ((n = streamRead(s, rbuf, sizeof rbuf)) > 0) entries.insert(std::string(rbuf, static_cast<size_t>(n)));
    EXPECT_EQ(entries, (std::set<std::string>{".", "..", "abcdefghij"}));
    EXPECT_EQ(s->ops->seek, nullptr);
    // One byte for ".", two for ".." and ten for the file name; no separators are counted.
    EXPECT_EQ(streamTell(s), 13);  // bytes handed out
    streamClose(s);
}

TEST(UrlModules, WarningsReachTheMessageChannel) {
    LogCapture log;
    urlWarning("%s: Can't open", "songs.zip");
    EXPECT_EQ(log.texts(MSG_WARNING), std::vector<std::string>{"songs.zip: Can't open"});
}
