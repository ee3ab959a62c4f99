// Opening files along the search path, the opened-file operations, error
// texts and directory listings.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "common/dir_list.h"
#include "stream/file_search.h"
#include "common/message.h"
#include "log_capture.h"
#include "stream/decoders.h"
#include "stream/url.h"
#include "test_dir.h"

namespace {

// Reads from the current position in pieces of up to 64 bytes until fileRead returns 0 or less, so
// a read error ends the text just as the end of the file does. The caller still has to close `f`.
std::string readAll(OpenedFile *f) {
    std::string out;
    char buf[64];
    long n;
    while ((n = fileRead(buf, 1, sizeof buf, f)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
}

// The path list outlives a single test, so it is emptied both before and after each one. The tests
// start with b ahead of a in the list, x.pat only in a, and an empty-handed working directory
// where bare names are tried first.
struct FileSearchTest : ::testing::Test {
    ScratchDir dir;
    LogCapture log;
    std::string a, b;
    void SetUp() override {
        clearPathList();
        a = dir.str() + "/a";
        b = dir.str() + "/b";
        dir.write("a/x.pat", "from a");
        dir.write("b/keep", "");
        addToPathList(a.c_str());
        addToPathList(b.c_str());  // added last: searched first
        dir.write("cwd/empty", "");
        // current_path throws when the directory does not exist, so the write into cwd has to come
        // before it.
        std::filesystem::current_path(dir.path() / "cwd");
        // Cleared last, so that tries() holds only what the test itself causes.
        log.clear();
    }
    void TearDown() override { clearPathList(); }
    // The tests compare this list whole, so one more MSG_INFO text at LV_DEBUG while opening a
    // file would make them fail.
    std::vector<std::string> tries() const { return log.texts(MSG_INFO, LV_DEBUG); }
};

}  // namespace

TEST_F(FileSearchTest, NameAloneThenNewestDirectoryFirst) {
    ASSERT_EQ(pathListCount(), 2);
    EXPECT_EQ(pathListEntry(0), b);
    OpenedFile *f = openFile("x.pat", 0, 1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(readAll(f), "from a");
    closeFile(f);
    std::vector<std::string> expect = {"Trying to open x.pat", "Trying to open " + b + "/x.pat",
                                       "Trying to open " + a + "/x.pat"};
    EXPECT_EQ(tries(), expect);
    EXPECT_TRUE(log.texts(MSG_ERROR).empty());
}

TEST_F(FileSearchTest, NewestDirectoryWinsAndReAddingMovesToTheFront) {
    dir.write("b/x.pat", "from b");
    OpenedFile *f = openFile("x.pat", 0, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(readAll(f), "from b");
    closeFile(f);
    // a is already listed: the count stays 2 and the order turns from b, a to a, b. The same name
    // now gives a's file although b/x.pat still exists.
    addToPathList(a.c_str());
    EXPECT_EQ(pathListCount(), 2);
    f = openFile("x.pat", 0, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(readAll(f), "from a");
    closeFile(f);
    EXPECT_TRUE(tries().empty());  // level 0 is silent
}

TEST_F(FileSearchTest, NamesThatSayWhereTheyAreAreNeverCombined) {
    for (const char *name : {"file:x.pat", "FILE:x.pat", "/no/such/x.pat", "C:x.pat", "mime:x.pat"}) {
        SCOPED_TRACE(name);
        log.clear();
        EXPECT_EQ(openFile(name, 0, 1), nullptr);
        // The null result alone would prove little, as a directory joined with such a name would
        // not exist either. The single logged attempt shows that the path list was not used.
        EXPECT_EQ(tries(), std::vector<std::string>{std::string("Trying to open ") + name});
    }
}

TEST_F(FileSearchTest, SeparatorIsNotDoubledAndHashJoinsDirectly) {
    clearPathList();
    std::string withSlash = a + "/";
    addToPathList(withSlash.c_str());
    OpenedFile *f = openFile("x.pat", 0, 1);
    ASSERT_NE(f, nullptr);
    closeFile(f);
    EXPECT_EQ(tries().back(), "Trying to open " + a + "/x.pat");

    log.clear();
    // No such archive exists; the check rests on the name last tried, which has no slash between
    // x.zip and #m.mid.
    std::string archive = a + "/x.zip";
    clearPathList();
    addToPathList(archive.c_str());
    EXPECT_EQ(openFile("#m.mid", 0, 1), nullptr);
    EXPECT_EQ(tries().back(), "Trying to open " + archive + "#m.mid");
}

TEST_F(FileSearchTest, FailureReportsDependOnTheLevel) {
    EXPECT_EQ(openFile("missing.pat", 0, 1), nullptr);
    EXPECT_TRUE(log.texts(MSG_ERROR).empty());
    // Level 1 logs the attempts but stays quiet about a file not found; level 2 adds one error
    // with the system's text. An empty name is an error even at level 1.
    EXPECT_EQ(openFile("missing.pat", 0, 2), nullptr);
    auto errors = log.texts(MSG_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], std::string("missing.pat: ") + strerror(ENOENT));
    EXPECT_EQ(errno, ENOENT);

    log.clear();
    EXPECT_EQ(openFile("", 0, 1), nullptr);
    EXPECT_EQ(log.texts(MSG_ERROR), std::vector<std::string>{"Attempted to open nameless file."});
    log.clear();
    EXPECT_EQ(openFile(nullptr, 0, 0), nullptr);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(FileSearchTest, OverlongNameIsRefusedNotCut) {
    // The name is refused before the first attempt, so tries() stays empty, yet the error is
    // reported at level 1.
    std::string name(1024, 'n');
    EXPECT_EQ(openFile(name.c_str(), 0, 1), nullptr);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_TRUE(tries().empty());
    EXPECT_EQ(log.texts(MSG_ERROR).size(), 1u);
}

TEST_F(FileSearchTest, GzNamesAreCheckedForTheSignature) {
    dir.write("cwd/plain.gz", "MThd plain bytes");
    long packedLength = 0;
    char *packed = deflateMemory("MThd packed bytes", 17, 6, &packedLength);
    ASSERT_NE(packed, nullptr);
    // A ten-byte gzip header: signature 1F 8B, method 8 (deflate), no flags, so the packed data
    // follows at once. The explicit length is needed because the literal contains zero bytes.
    const std::string gz = std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) +
                           std::string(packed, static_cast<size_t>(packedLength));
    free(packed);
    dir.write("cwd/packed.gz", gz);
    // Here the signature stands at offset 128 instead of 0 and must still be found.
    dir.write("cwd/prefixed.gz", std::string(128, '\0') + gz);

    OpenedFile *f = openFile("plain.gz", 1, 1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(readAll(f), "MThd plain bytes");  // rewound, read as it is
    closeFile(f);

    for (const char *name : {"packed.gz", "prefixed.gz", "PACKED.GZ"}) {
        SCOPED_TRACE(name);
        // Written only when its turn comes. Where the file system ignores case, this replaces
        // packed.gz with the same bytes.
        if (strcmp(name, "PACKED.GZ") == 0) dir.write("cwd/PACKED.GZ", gz);
        f = openFile(name, 1, 1);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(readAll(f), "MThd packed bytes");
        closeFile(f);
    }

    f = openFile("packed.gz", 0, 1);  // no decompression asked: raw bytes
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(readAll(f), gz);
    closeFile(f);
}

TEST_F(FileSearchTest, GetsSeekAndTellOnAnOpenedFile) {
    dir.write("cwd/t.cfg", "dir /x\nbank 0\n");
    OpenedFile *f = openFile("t.cfg", 0, 0);
    ASSERT_NE(f, nullptr);
    char line[32];
    ASSERT_NE(fileGets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "dir /x\n");
    EXPECT_EQ(fileTell(f), 7);
    // fileSeek returns the position before the move, 7 after the first line, not the new one. The
    // read then starts at offset 2 of "dir /x" and gives "r ".
    EXPECT_EQ(fileSeek(f, 2, 0), 7);
    char word[2];
    // The result counts items, not bytes: one item of two bytes gives 1.
    EXPECT_EQ(fileRead(word, 2, 1, f), 1);
    EXPECT_EQ(std::string(word, 2), "r ");
    closeFile(f);
    EXPECT_TRUE(log.texts(MSG_WARNING).empty());
}

TEST_F(FileSearchTest, SeekAndTellFailuresWarn) {
    static char data[] = "0123456789";
    UrlStream *s = streamMemOpen(data, 10, 0);
    // The memory stream's operations, but it can neither seek nor tell.
    static UrlStreamOps blind;
    // A copy is changed, so other memory streams keep their operations. It is static because the
    // stream refers to it until streamClose.
    blind = *s->ops;
    blind.seek = nullptr;
    blind.tell = [](UrlStream *) -> long { return -1; };
    s->ops = &blind;
    OpenedFile f{s, nullptr};
    char buf[4];
    EXPECT_EQ(fileRead(buf, 1, 4, &f), 4);
    EXPECT_EQ(fileSeek(&f, 0, 0), -1);
    // tell reports -1, so the answer falls back to the four bytes read above, and a warning is
    // logged as well.
    EXPECT_EQ(fileTell(&f), 4);  // the stream's own count
    std::vector<std::string> expect = {"Warning: Can't seek file position", "Warning: Can't get current file position"};
    EXPECT_EQ(log.texts(MSG_WARNING), expect);
    // `f` is a local object, not one from openFile, so the stream is closed directly instead of
    // through closeFile.
    streamClose(s);
}

TEST_F(FileSearchTest, CloseDeletesTheTemporaryFileAndKeepsErrno) {
    std::string tmp = dir.write("cwd/tmpfile", "x");
    OpenedFile *f = openFile("tmpfile", 0, 0);
    ASSERT_NE(f, nullptr);
    // Setting tmpName by hand stands in for an open that made a temporary file; closeFile then
    // removes the file of that name.
    f->tmpName = strdup(tmp.c_str());
    // A value that closing or deleting a file would hardly set, so a changed errno shows.
    errno = EILSEQ;
    closeFile(f);
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_FALSE(std::filesystem::exists(tmp));
}

TEST(LastFileError, MapsTheStreamLayerCodes) {
    ScratchDir dir;
    EXPECT_EQ(streamOpen("scheme://x"), nullptr);
    EXPECT_EQ(lastFileError(), ENOENT);
    EXPECT_EQ(streamOpen(dir.str().c_str()), nullptr);
    // lastFileError describes the latest failure, so each check follows its own streamOpen.
    EXPECT_EQ(lastFileError(), EISDIR);
}

TEST(ErrorText, KnownNumbersUseTheLibraryTextsOthersAreNumbered) {
    EXPECT_STREQ(errorText(ENOENT), strerror(ENOENT));
    EXPECT_STREQ(errorText(EACCES), strerror(EACCES));
    EXPECT_STREQ(errorText(12345), "ERROR 12345");
    EXPECT_STREQ(errorText(-3), "ERROR -3");
}

TEST(DirListing, ListsEveryEntry) {
    ScratchDir dir;
    dir.write("one.mid", "");
    dir.write("two.mid", "");
    std::filesystem::create_directory(dir.path() / "sub");
    for (std::string name : {dir.str(), dir.str() + "/"}) {
        DirListing *d = openDirListing(name.c_str());
        ASSERT_NE(d, nullptr);
        // A set, because the order of directory entries is not fixed; an entry listed twice would
        // go unnoticed.
        std::set<std::string> got;
        while (const char *e = nextDirEntry(d)) got.insert(e);
        closeDirListing(d);
        EXPECT_EQ(got, (std::set<std::string>{".", "..", "one.mid", "two.mid", "sub"}));
    }
    // Zeroed first, so that ENOENT can only come from the failed call.
    errno = 0;
    EXPECT_EQ(openDirListing((dir.str() + "/none").c_str()), nullptr);
    EXPECT_EQ(errno, ENOENT);
}
