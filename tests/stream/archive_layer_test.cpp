// The archive layer on small archives built in the test from the published
// formats: telling archive names apart, wildcard patterns, expansion of
// archive names and folders in the play list, member look-up, and hostile
// archives (huge sizes, odd names, truncation, members that cannot be read).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/string_list.h"
#include "archive_fixtures.h"
#include "common/alloc.h"
#include "common/run_abort.h"
#include "common/message.h"
#include "stream/file_search.h"
#include "common/test_dir.h"
#include "host/playlist.h"
#include "log_capture.h"
#include "stream/archive.h"
#include "stream/decoders.h"
#include "stream/url.h"

using fixtures::memberNames;
using fixtures::readMember;
using fixtures::tarEntry;
using fixtures::tarHeader;
using fixtures::zipEntry;

namespace {

// The compressed bytes may hold zeros, so the length comes from n and not from a terminator. The
// result is used both as the data of a method 8 ZIP entry and behind a hand-written gzip header,
// so it has to be a bare deflate stream with no wrapper of its own. The buffer belongs to the
// caller and goes back with free().
std::string deflated(const std::string &data) {
    long n = 0;
    char *p = deflateMemory(data.data(), static_cast<long>(data.size()), 6, &n);
    std::string out(p, static_cast<size_t>(n));
    free(p);
    return out;
}

// Takes the names by value because argv points into these strings: they must stay unmoved and
// writable for the whole call. The count goes in as the number of names and comes back as the
// number of results. A null list and an empty one both give an empty vector, so callers cannot
// tell them apart. The results are copied out before the list is freed.
std::vector<std::string> expand(std::vector<std::string> names) {
    std::vector<char *> argv;
    for (std::string &n : names) argv.push_back(&n[0]);
    int count = static_cast<int>(argv.size());
    char **list = expandArchiveMembers(&count, argv.data());
    std::vector<std::string> out;
    for (int i = 0; list && i < count; i++) out.push_back(list[i]);
    if (list) {
        freeStringArray(list);
    }
    return out;
}

class ArchiveLayerTest : public ::testing::Test {
protected:
    // The list of an archive's members outlives a test, so it is dropped on both sides: before, so
    // that no earlier test's listing is seen, and after, so that nothing stays allocated.
    void SetUp() override { freeArchiveCache(); }
    void TearDown() override { freeArchiveCache(); }
    std::string path(const std::string &name) const { return dir.str() + "/" + name; }
    // A ZIP with a stored and a deflated member.
    std::string twoSongZip() const {
        // The last argument is the unpacked size, which must agree with the text: "MThd one" is 8
        // bytes and "MThd two two two" is 16. The mixed case of Two.MID is what the look-up and
        // pattern tests rely on.
        return zipEntry("one.mid", 0, 0, "MThd one", 8) + zipEntry("Two.MID", 8, 0, deflated("MThd two two two"), 16);
    }

    ScratchDir dir;
    LogCapture log;
};

// The type is decided by the part before a '#', without regard to case, and a mail or folder
// prefix wins over the extension: "MIME:x.zip" is mail. The extension must end that part, so
// "a.zip.mid" is no archive. A '#' counts only after an archive name: "C#minor.mid" has none,
// "a#b.zip#c" splits at its second '#', and "x.zip#y.lzh" is a ZIP.
TEST(ArchiveTypeOf, ByNameInTheOrderGiven) {
    ScratchDir dir;
    dir.write("folder/x", "");
    struct Case {
        const char *name;
        int type;
    } cases[] = {
        {"mail:box", ARCHIVE_MIME},     {"MIME:x.zip", ARCHIVE_MIME},    {"a.tar", ARCHIVE_TAR},
        {"a.TAR#x.mid", ARCHIVE_TAR},   {"a.tar.gz", ARCHIVE_TGZ},       {"a.tgz#*.mid", ARCHIVE_TGZ},
        {"a.Zip", ARCHIVE_ZIP},         {"a.lzh", ARCHIVE_LHA},          {"a.LHA#b", ARCHIVE_LHA},
        {"a.mime", ARCHIVE_MIME},       {"songs/", ARCHIVE_DIR},         {"dir:folder", ARCHIVE_DIR},
        {"song.mid", ARCHIVE_NONE},     {"a.zip.mid", ARCHIVE_NONE},     {"C#minor.mid", ARCHIVE_NONE},
        {"x.zip#y.lzh", ARCHIVE_ZIP},   {"a#b.zip#c", ARCHIVE_ZIP},      {"", ARCHIVE_NONE},
    };
    for (const Case &c : cases) EXPECT_EQ(archiveTypeOf(c.name), c.type) << c.name;
}

// Case is ignored in plain text and in ranges alike. A ']' or '-' placed first in a set stands for
// itself, a set that is never closed is matched as ordinary text, and a backslash either takes the
// next character literally or, as in \x41, gives a character code, here 'A'.
TEST(WildcardMatch, Patterns) {
    struct Case {
        const char *name, *pattern;
        bool match;
    } cases[] = {
        {"anything", "*", true},      {"song.mid", "*.mid", true},     {"SONG.MID", "*.mid", true},
        {"song.kar", "*.mid", false}, {"a1.mid", "a?.mid", true},      {"a12.mid", "a?.mid", false},
        {"b.mid", "[abc].mid", true}, {"d.mid", "[abc].mid", false},   {"d.mid", "[!abc].mid", true},
        {"m.mid", "[a-z].mid", true}, {"M.mid", "[a-z].mid", true},    {"].mid", "[]].mid", true},
        {"-.mid", "[-x].mid", true},  {"*.mid", "\\*.mid", true},      {"x.mid", "\\*.mid", false},
        {"A.mid", "\\x41.mid", true}, {"sub/x.mid", "*/*.mid", true},  {"", "*", true},
        {"abc", "a*b*c*d", false},    {"[x", "[x", true},
    };
    for (const Case &c : cases) EXPECT_EQ(wildcardMatch(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
    // Many stars do not take exponential time.
    EXPECT_FALSE(wildcardMatch(std::string(60, 'a').c_str(), "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b"));
}

TEST_F(ArchiveLayerTest, MembersOpenWithoutRegardToCaseAndArePlainFilesToTheFileSearch) {
    dir.write("songs.zip", twoSongZip());
    EXPECT_EQ(memberNames(path("songs.zip")), "one.mid,Two.MID");
    EXPECT_EQ(readMember(path("songs.zip") + "#ONE.MID"), "MThd one");
    EXPECT_EQ(readMember(path("songs.zip") + "#two.mid"), "MThd two two two");
    // Through the file search, as every reader opens files: the archive on
    // the search path, and the archive named as a folder with '#'.
    addToPathList((path("songs.zip") + "#").c_str());
    // The bare name exists only inside the archive, so it can be found only through the search
    // path entry ending in '#'.
    OpenedFile *f = openFile("two.mid", 1, 1);
    // Cleared before the assertion below, which leaves the test at once when it fails and would
    // otherwise leave the path list set for the tests that follow.
    clearPathList();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->url->kind, URL_ARCHIVE);
    EXPECT_EQ(fixtures::readStream(f->url), "MThd two two two");
    closeFile(f);
    // A plain file whose name holds a '#' still opens.
    dir.write("take#2.zip#x", "plain");
    // The name could also be read as member "x" of an archive "take#2.zip". No such archive
    // exists, and the file on disk with the full name is the one that opens.
    f = openFile(path("take#2.zip#x").c_str(), 1, 1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fixtures::readStream(f->url), "plain");
    closeFile(f);
}

// A listing is not compared with the file again, so a rewritten archive keeps showing its old
// members until freeArchiveCache(). Tests here that write several archives under one name must
// therefore free the cache before each new listing.
TEST_F(ArchiveLayerTest, ListedOnceUntilTheCacheIsFreed) {
    dir.write("a.zip", zipEntry("first.mid", 0, 0, "1", 1));
    EXPECT_EQ(memberNames(path("a.zip")), "first.mid");
    dir.write("a.zip", zipEntry("second.mid", 0, 0, "2", 1));
    EXPECT_EQ(memberNames(path("a.zip")), "first.mid");  // the list of this run
    freeArchiveCache();
    EXPECT_EQ(memberNames(path("a.zip")), "second.mid");
    // An archive that cannot be opened is reported and not cached.
    EXPECT_EQ(archiveMembers(path("missing.zip").c_str()), nullptr);
    EXPECT_EQ(log.count(path("missing.zip") + ": Can't open"), 1);
}

TEST_F(ArchiveLayerTest, ExpansionOfArchiveNamesAndPatterns) {
    dir.write("songs.zip", twoSongZip() + zipEntry("notes.txt", 0, 0, "x", 1));
    const std::string z = path("songs.zip");
    EXPECT_EQ(expand({z}), (std::vector<std::string>{z + "#one.mid", z + "#Two.MID", z + "#notes.txt"}));
    EXPECT_EQ(expand({z + "#*.MID"}), (std::vector<std::string>{z + "#one.mid", z + "#Two.MID"}));
    EXPECT_EQ(expand({z + "#t*"}), (std::vector<std::string>{z + "#Two.MID"}));
    EXPECT_EQ(expand({"plain.mid", "C#minor.mid"}), (std::vector<std::string>{"plain.mid", "C#minor.mid"}));
    // This archive was never written. One that cannot be opened vanishes from the list, unlike a
    // pattern without a match, which is kept below.
    EXPECT_TRUE(expand({path("empty.zip")}).empty());
    // A member name that matches nothing says so, and stays in the list so
    // that it fails where it is played (in "sub\\x.mid" the backslash escapes the x).
    LogCapture log;
    EXPECT_EQ(expand({z + "#*.kar"}), (std::vector<std::string>{z + "#*.kar"}));
    EXPECT_EQ(expand({z + "#sub\\x.mid"}), (std::vector<std::string>{z + "#sub\\x.mid"}));
    EXPECT_EQ(log.count(MSG_ERROR, z + ": no member of the archive matches \"*.kar\""), 1) << log.all();
    // The message quotes the pattern as it was typed, with its backslash, and not the name it
    // stands for after escaping.
    EXPECT_EQ(log.count(MSG_ERROR, z + ": no member of the archive matches \"sub\\x.mid\""), 1) << log.all();
}

// An LHA member that claims 4 GB ends the listing with a message, as a ZIP or
// TAR member does.
TEST_F(ArchiveLayerTest, AnLhaMemberTooLargeEndsTheListingWithAMessage) {
    const std::string lzh = std::string(KESTRUNE_SOURCE_DIR) + "/tests/data/repro/member-4g.lzh";
    LogCapture log;
    // Nothing was listed before the oversized member, so the result is a null list and the message
    // is the only sign of what happened.
    EXPECT_EQ(archiveMembers(lzh.c_str()), nullptr);
    EXPECT_EQ(log.count(MSG_ERROR, lzh + ": a member size too large for this player ends the archive"), 1)
        << log.all();
}

TEST_F(ArchiveLayerTest, PlayListNamingAnArchivePlaysEveryMember) {
    dir.write("songs.zip", twoSongZip());
    dir.write("list.m3u", path("songs.zip") + "\n" + path("songs.zip") + "#one.mid\n");
    std::string name = path("list.m3u");
    char *names[] = {&name[0]};
    int count = 1;
    char **list = expandFileList(&count, names);
    ASSERT_NE(list, nullptr);
    // The strings are copied while the list is still alive; count now holds the number of expanded
    // names and no longer the 1 that went in.
    std::vector<std::string> got(list, list + count);
    freeStringArray(list);
    const std::string z = path("songs.zip");
    // The first line of the play list gives both members and the second names one of them again.
    // Duplicates are kept, in the order of the lines, so there are three entries.
    EXPECT_EQ(got, (std::vector<std::string>{z + "#one.mid", z + "#Two.MID", z + "#one.mid"}));
}

TEST_F(ArchiveLayerTest, NestedFoldersExpandWithArchivesInside) {
    dir.write("music/a.mid", "a");
    dir.write("music/sub/b.mid", "b");
    dir.write("music/sub/deeper/pack.zip", zipEntry("c.mid", 0, 0, "c", 1));
    std::vector<std::string> got = expand({"dir:" + path("music")});
    std::set<std::string> names(got.begin(), got.end());
    const std::string m = path("music") + "/";
    // An archive met inside a folder is opened up in its turn, so the pack itself does not appear,
    // only its member behind a '#'. The set leaves the order to the next test, and because a set
    // would hide a name listed twice, the size is checked as well.
    EXPECT_EQ(names, (std::set<std::string>{m + "a.mid", m + "sub/b.mid", m + "sub/deeper/pack.zip#c.mid"}));
    EXPECT_EQ(got.size(), 3u);
    // A trailing separator names a folder too; no doubled separator.
    got = expand({m});
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), names);
    // A folder that cannot be listed.
    EXPECT_TRUE(expand({"dir:" + path("nowhere")}).empty());
    EXPECT_EQ(log.count("dir:" + path("nowhere") + ": Can't open"), 1);
}

// A folder lists in the byte order of its names, whatever order the file
// system keeps, so the same folder gives the same play list everywhere.
TEST_F(ArchiveLayerTest, FoldersExpandInNameOrder) {
    for (const char *n : {"zeta.mid", "Alpha.mid", "beta.mid", "_under.mid", "10.mid", "9.mid", "sub/b.mid",
                          "sub/A.mid", "Beta.mid", "alpha.mid", "m.mid"})
        dir.write(std::string("order/") + n, "x");
    const std::string m = path("order") + "/";
    // Byte order puts digits before capitals, capitals before '_' and '_' before small letters;
    // "10.mid" precedes "9.mid" because '1' is less than '9'. A folder is expanded at the place of
    // its own name, so the contents of "sub" stand between "m.mid" and "zeta.mid".
    EXPECT_EQ(expand({"dir:" + path("order")}),
              (std::vector<std::string>{m + "10.mid", m + "9.mid", m + "Alpha.mid", m + "Beta.mid", m + "_under.mid",
                                        m + "alpha.mid", m + "beta.mid", m + "m.mid", m + "sub/A.mid",
                                        m + "sub/b.mid", m + "zeta.mid"}));
}

TEST_F(ArchiveLayerTest, FolderExpansionStopsAtDepthAndDoesNotFollowLinks) {
    std::string deep = "top";
    // Twenty levels go past the limit of 16, so deep.mid is lost with one message while near.mid,
    // beside the chain, is still listed.
    for (int i = 0; i < 20; i++) deep += "/d";
    dir.write(deep + "/deep.mid", "x");
    dir.write("top/near.mid", "x");
    std::vector<std::string> got = expand({"dir:" + path("top")});
    EXPECT_EQ(got, (std::vector<std::string>{path("top") + "/near.mid"}));
    EXPECT_EQ(log.countContaining("folders nested deeper than 16 levels are left out"), 1);

    // A link back to the top would make the listing endless.
    dir.write("loop/song.mid", "x");
    ASSERT_EQ(symlink(path("loop").c_str(), path("loop/again").c_str()), 0);
    // This link makes no loop. Following it would add near.mid to the result, so the expectation
    // below shows that links are skipped altogether and not merely checked for cycles.
    ASSERT_EQ(symlink(path("top").c_str(), path("loop/elsewhere").c_str()), 0);
    got = expand({"dir:" + path("loop")});
    EXPECT_EQ(got, (std::vector<std::string>{path("loop") + "/song.mid"}));
}

TEST_F(ArchiveLayerTest, MembersThatCannotBeUnpackedAreListedButDoNotOpen) {
    // The data bytes are arbitrary because these members are refused before any unpacking. Only
    // the method numbers matter, 1, 3 and 7, and the good member at the end shows that the listing
    // steps over the others.
    std::string zip = zipEntry("shrunk.mid", 1, 0, "\x01\x02\x03", 10) + zipEntry("reduced.mid", 3, 0, "\x01", 10) +
                      zipEntry("tokenized.mid", 7, 0, "\x01", 10) + zipEntry("ok.mid", 0, 0, "ok", 2);
    dir.write("old.zip", zip);
    EXPECT_EQ(memberNames(path("old.zip")), "shrunk.mid,reduced.mid,tokenized.mid,ok.mid");
    const ArchiveMember *m = archiveMembers(path("old.zip").c_str());
    EXPECT_EQ(m->method, AM_SHRUNK);
    // ZIP numbers its reduced methods from 2 upwards, one for each factor, so method 3 is the
    // second of them and lies one above AM_REDUCED1.
    EXPECT_EQ(m->next->method, AM_REDUCED1 + 1);
    EXPECT_EQ(m->next->next->method, AM_TOKENIZED);
    for (const char *name : {"shrunk.mid", "reduced.mid", "tokenized.mid"}) {
        EXPECT_EQ(readMember(path("old.zip") + "#" + name), "<none>") << name;
        // The error code tells a method that cannot be unpacked from other failures; an encrypted
        // member gives EACCES below. It is checked straight after the read, before another call
        // can change it.
        EXPECT_EQ(errno, ENOSYS);
    }
    EXPECT_EQ(readMember(path("old.zip") + "#ok.mid"), "ok");
    // An unknown method ends the listing.
    dir.write("new.zip", zipEntry("a.mid", 0, 0, "a", 1) + zipEntry("b.mid", 99, 0, "b", 1));
    EXPECT_EQ(memberNames(path("new.zip")), "a.mid");
    // Encrypted members (traditional, or AES as method 99) are listed and
    // refused with their reason; the members after them still list.
    dir.write("locked.zip", zipEntry("zip.mid", 8, 0x01, std::string(20, 'z'), 10) +
                                zipEntry("aes.mid", 99, 0x01, std::string(20, 'a'), 10) + zipEntry("ok.mid", 0, 0, "ok", 2));
    // Flag 0x01 marks an encrypted entry. Method 99 ended the listing of new.zip, where the flag
    // was not set; with the flag it is accepted as a member, and ok.mid behind it is reached.
    EXPECT_EQ(memberNames(path("locked.zip")), "zip.mid,aes.mid,ok.mid");
    log.clear();
    for (const char *name : {"zip.mid", "aes.mid"}) {
        EXPECT_EQ(readMember(path("locked.zip") + "#" + name), "<none>") << name;
        EXPECT_EQ(errno, EACCES);
        EXPECT_EQ(log.countContaining(std::string(name) + ": encrypted, and there is no password to read it with"), 1);
    }
    EXPECT_EQ(readMember(path("locked.zip") + "#ok.mid"), "ok");
}

TEST_F(ArchiveLayerTest, TarNamesStayInTheirFieldAndHugeSizesAreRefused) {
    // A name filling its 100 bytes runs into the mode field unless bounded.
    const std::string longName(100, 'n');
    // tarEntry gives "dir/" the type of a regular file, so the type alone cannot keep it out of
    // the list. The link has type '2' and no data block. Neither is listed, and last.mid is found
    // only if both are stepped over by the right length.
    std::string tar = tarEntry(longName, "data") + tarEntry("dir/", "") + tarHeader("link.mid", "00000000000", '2') +
                      tarEntry("last.mid", "LAST");
    // Two blocks of 512 zero bytes are the end mark of a TAR archive.
    tar.append(1024, '\0');
    dir.write("names.tar", tar);
    EXPECT_EQ(memberNames(path("names.tar")), longName + ",last.mid");
    EXPECT_EQ(readMember(path("names.tar") + "#" + longName), "data");
    EXPECT_EQ(readMember(path("names.tar") + "#last.mid"), "LAST");

    // The size field is octal: 20000000000 is 2 * 8^10 = 2^31, one more than a signed 32-bit
    // number can hold, and 77777777777 is 8^11 - 1, the largest value that eleven digits can give.
    for (const char *size : {"77777777777", "20000000000"}) {  // 8 GiB, 2 GiB
        SCOPED_TRACE(size);
        freeArchiveCache();
        log.clear();
        dir.write("huge.tar", tarEntry("ok.mid", "ok") + tarHeader("huge.mid", size) + std::string(1024, 'x'));
        EXPECT_EQ(memberNames(path("huge.tar")), "ok.mid");
        EXPECT_EQ(log.countContaining("a member size too large for this player ends the archive"), 1);
    }
    // Inside a gzip stream the member would have to be kept in memory: a
    // size past the cap is refused before anything is read.
    freeArchiveCache();
    log.clear();
    // Octal 07777777777 is 8^10 - 1 = 1073741823, one byte short of 1 GiB. That is below the sizes
    // refused above as too large for the player, so it is the memory cap that has to catch it.
    std::string tgz = tarEntry("ok.mid", "ok") + tarHeader("big.mid", "07777777777") + std::string(4096, '\0');
    // The ten bytes are a minimal gzip header: the magic, method 8, no flags, no time. The
    // explicit length is needed because the literal holds zero bytes. No checksum or length
    // follows the data.
    dir.write("big.tgz", std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10) + deflated(tgz));
    EXPECT_EQ(memberNames(path("big.tgz")), "ok.mid");
    EXPECT_EQ(log.countContaining("is more than can be kept in memory"), 1);
}

// A member as a streaming writer leaves it: flag 0x08, no sizes in the local
// header, the sizes in a descriptor after the data (with or without its
// signature).
std::string zipEntrySizedAfter(const std::string &name, uint16_t method, const std::string &data,
                               uint32_t originalSize, bool signedDescriptor) {
    // The header is built with empty data so that both its size fields are 0, and the real data is
    // added behind it. A reader that believed the header would look for the next entry in the
    // middle of the data.
    std::string s = zipEntry(name, method, 0x08, "", 0) + data;
    // With the signature the descriptor is 16 bytes long, without it 12, so the data cannot simply
    // be followed by a fixed skip.
    if (signedDescriptor) fixtures::putLe(s, 0x08074b50, 4);
    fixtures::putLe(s, 0, 4);  // CRC (not checked)
    fixtures::putLe(s, static_cast<uint32_t>(data.size()), 4);
    fixtures::putLe(s, originalSize, 4);
    return s;
}

// Builds one directory entry, 46 fixed bytes and the name. localOffset is where the member's local
// header starts in the file; it ties the entry to the member, and the broken archives below
// include one where it is wrong.
std::string zipCentralEntry(const std::string &name, uint16_t method, uint32_t packed, uint32_t original,
                            uint32_t localOffset) {
    std::string s;
    fixtures::putLe(s, 0x02014b50, 4);
    fixtures::putLe(s, 20, 2);
    fixtures::putLe(s, 20, 2);
    fixtures::putLe(s, 0x08, 2);
    fixtures::putLe(s, method, 2);
    fixtures::putLe(s, 0, 4);  // time, date
    fixtures::putLe(s, 0, 4);  // CRC
    fixtures::putLe(s, packed, 4);
    fixtures::putLe(s, original, 4);
    fixtures::putLe(s, static_cast<uint32_t>(name.size()), 2);
    fixtures::putLe(s, 0, 2);   // extra
    fixtures::putLe(s, 0, 2);   // comment
    fixtures::putLe(s, 0, 4);   // disk, internal attributes
    fixtures::putLe(s, 0, 4);   // external attributes
    fixtures::putLe(s, localOffset, 4);
    return s + name;
}

// Builds the closing record, 22 bytes and an optional comment. The count is written twice, for
// this disk and for the whole archive. With a comment the record no longer ends the file, so a
// reader has to search backwards for its signature.
std::string zipEndRecord(uint16_t count, uint32_t size, uint32_t offset, const std::string &comment = "") {
    std::string s;
    fixtures::putLe(s, 0x06054b50, 4);
    fixtures::putLe(s, 0, 4);  // disk numbers
    fixtures::putLe(s, count, 2);
    fixtures::putLe(s, count, 2);
    fixtures::putLe(s, size, 4);
    fixtures::putLe(s, offset, 4);
    fixtures::putLe(s, static_cast<uint32_t>(comment.size()), 2);
    return s + comment;
}

TEST_F(ArchiveLayerTest, ZipSizesAfterTheDataComeFromTheCentralDirectory) {
    const std::string two = deflated("MThd two two two");
    const std::string a = zipEntrySizedAfter("one.mid", 0, "MThd one", 8, false);
    const std::string b = zipEntrySizedAfter("Two.MID", 8, two, 16, true);
    // The second offset is the full length of the first entry: 30 bytes of header, 7 of name, 8 of
    // data and 12 of unsigned descriptor, so 57. An offset that forgot the descriptor would point
    // into it.
    const std::string central = zipCentralEntry("one.mid", 0, 8, 8, 0) +
                                zipCentralEntry("Two.MID", 8, static_cast<uint32_t>(two.size()), 16,
                                                static_cast<uint32_t>(a.size()));
    const std::string body = a + b;
    const std::string zip = body + central +
                            zipEndRecord(2, static_cast<uint32_t>(central.size()), static_cast<uint32_t>(body.size()),
                                         "a comment");
    dir.write("later.zip", zip);
    EXPECT_EQ(memberNames(path("later.zip")), "one.mid,Two.MID");
    EXPECT_EQ(readMember(path("later.zip") + "#one.mid"), "MThd one");
    EXPECT_EQ(readMember(path("later.zip") + "#two.mid"), "MThd two two two");
    EXPECT_TRUE(log.problems().empty()) << log.all();

    // Without a directory, or with one that does not describe the member,
    // the listing stops at that member with a message and keeps what came
    // before. A directory that claims more than the file holds, or whose
    // entries are cut short, is no directory.
    const std::string first = zipEntry("first.mid", 0, 0, "1", 1);
    // The offset of later.mid is 30 + 9 + 1 = 40. The wrong entry below claims 43 and so describes
    // no member that exists.
    const uint32_t at = static_cast<uint32_t>(first.size());
    const std::string later = first + zipEntrySizedAfter("later.mid", 0, "MThd", 4, true);
    const std::string entry = zipCentralEntry("later.mid", 0, 4, 4, at);
    const uint32_t n = static_cast<uint32_t>(later.size()), e = static_cast<uint32_t>(entry.size());
    const std::vector<std::string> broken = {
        later,
        later + entry + zipEndRecord(1, e, n + 1),                          // points past its own start
        later + zipCentralEntry("later.mid", 0, 4, 4, at + 3) + zipEndRecord(1, e, n),  // another offset
        later + entry + zipEndRecord(1, e + 1000, n),                       // larger than the file
        later + entry.substr(0, 30) + zipEndRecord(65535, 30, n),           // entries cut short
        later + entry + zipEndRecord(1, e, n).substr(0, 20),                // end record cut short
    };
    for (size_t i = 0; i < broken.size(); i++) {
        SCOPED_TRACE(i);
        freeArchiveCache();
        log.clear();
        dir.write("broken.zip", broken[i]);
        // first.mid carries its sizes in its own header and needs no directory, so it survives
        // whatever is wrong with the rest.
        EXPECT_EQ(memberNames(path("broken.zip")), "first.mid");
        EXPECT_EQ(log.countContaining("later.mid: the member's sizes follow its data and the archive's directory "
                                      "cannot be read: the rest is not listed"),
                  1);
    }
}

TEST_F(ArchiveLayerTest, HostileMemberNamesAreKeptAsNamesOnly) {
    std::string zip = zipEntry("../../escape.mid", 0, 0, "1", 1) + zipEntry("/etc/abs.mid", 0, 0, "2", 1) +
                      zipEntry("C:\\drive.mid", 0, 0, "3", 1) + zipEntry(std::string("ctl\x01\x1b.mid"), 0, 0, "4", 1);
    dir.write("evil.zip", zip);
    // Path parts, a leading slash and a drive letter stay as they are, since a member name is only
    // a key for the look-up. The two control characters each become '_', and the member must then
    // be asked for by that changed name.
    EXPECT_EQ(memberNames(path("evil.zip")), "../../escape.mid,/etc/abs.mid,C:\\drive.mid,ctl__.mid");
    EXPECT_EQ(readMember(path("evil.zip") + "#../../escape.mid"), "1");
    EXPECT_EQ(readMember(path("evil.zip") + "#ctl__.mid"), "4");
    // Nothing was written anywhere by listing or reading.
    std::set<std::string> files;
    for (const auto &e : std::filesystem::recursive_directory_iterator(dir.path()))
        files.insert(e.path().filename().string());
    EXPECT_EQ(files, (std::set<std::string>{"evil.zip"}));
}

TEST_F(ArchiveLayerTest, TruncatedArchivesListWhatCameBeforeTheDamage) {
    const std::string zip = twoSongZip();
    // The first entry takes 30 + 7 + 8 = 45 bytes. The second header and its name are complete
    // from 45 + 30 + 7 = 82 onwards, and from there both members are listed even though the data
    // is still short. Between the two limits no particular listing is demanded.
    const size_t firstEnd = zipEntry("one.mid", 0, 0, "MThd one", 8).size();
    std::string tar = tarEntry("one.mid", "MThd one") + tarEntry("two.mid", "MThd two");
    for (size_t cut = 0; cut <= zip.size(); cut++) {
        freeArchiveCache();
        dir.write("cut.zip", zip.substr(0, cut));
        std::string names = memberNames(path("cut.zip"));
        if (cut < firstEnd) {
            EXPECT_TRUE(names.empty() || names == "one.mid") << cut;
        } else if (cut >= firstEnd + 30 + 7) {
            EXPECT_EQ(names, "one.mid,Two.MID") << cut;
        }
        // The result is dropped on purpose: what matters is that opening and reading get through
        // at every cut, also when the member is absent.
        readMember(path("cut.zip") + "#two.mid");  // short data reads what is there
    }
    for (size_t cut = 0; cut <= tar.size(); cut += 97) {
        freeArchiveCache();
        dir.write("cut.tar", tar.substr(0, cut));
        std::string names = memberNames(path("cut.tar"));
        // Each entry fills 1024 bytes, a header block and a padded data block, so the second
        // header is whole at 1024 + 512 = 1536. Cuts come every 97 bytes: 485 lists nothing, 582
        // the first member, 1455 still one, and 1552 both.
        EXPECT_EQ(names, cut < 512 ? "" : cut < 1536 ? "one.mid" : "one.mid,two.mid") << cut;
    }
}

TEST_F(ArchiveLayerTest, MailPartsNestedMultipartsAndEmptyBodies) {
    const std::string mail =
        "From: a@example.org\r\n"
        "Content-Type: multipart/mixed; boundary=\"outer\"\r\n"
        "\r\n"
        "preamble\r\n"
        "--outer\r\n"
        "Content-Type: text/plain\r\n"
        "\r\n"
        "hello\r\n"
        "--outer\r\n"
        "Content-Type: multipart/mixed;\r\n"
        "\tboundary=inner\r\n"
        "\r\n"
        "--inner\r\n"
        "Content-Type: audio/midi; name=\"song.mid\"\r\n"
        "Content-Transfer-Encoding: base64\r\n"
        "\r\n"
        "TVRoZCBz\r\n"
        "b25n\r\n"
        "--inner\r\n"
        "Content-Disposition: attachment; filename=\"empty.mid\"\r\n"
        "\r\n"
        "\r\n"
        "--inner--\r\n"
        "--outer\r\n"
        "Content-Type: text/plain; name=\"qp.txt\"\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n"
        "\r\n"
        "soft=\r\n"
        "break =3D done\r\n"
        "--outer--\r\n"
        "epilogue\r\n";
    dir.write("box.mime", mail);
    // Nested multiparts are flattened into one list and are not members themselves, nor are the
    // preamble and the epilogue. The part without a name gets a numbered one. The inner boundary
    // is unquoted and stands on a folded header line, so it is found only if such lines are
    // joined.
    EXPECT_EQ(memberNames(path("box.mime")), "part1,song.mid,empty.mid,qp.txt");
    // The line break before a boundary belongs to the boundary, so "hello" ends without one.
    EXPECT_EQ(readMember(path("box.mime") + "#part1"), "hello");
    EXPECT_EQ(readMember(path("box.mime") + "#song.mid"), "MThd song");
    EXPECT_EQ(readMember(path("box.mime") + "#empty.mid"), "");
    // A '=' at the end of a line is a soft break that joins the two lines, and =3D is an encoded
    // '='.
    EXPECT_EQ(readMember(path("box.mime") + "#qp.txt"), "softbreak = done");
    const ArchiveMember *empty = archiveMembers(path("box.mime").c_str())->next->next;
    EXPECT_EQ(empty->originalSize, 0);
    EXPECT_EQ(empty->compressedSize, 0);
}

TEST_F(ArchiveLayerTest, MailGzipAttachmentBecomesADeflateMember) {
    // Flag 0x08 says that a zero-terminated name follows the ten header bytes: 10 + 8 + 1 = 19.
    // The lister has to step over the name as well to find where the deflate data begins.
    std::string gz = std::string("\x1f\x8b\x08\x08\0\0\0\0\0\x03song.mid\0", 19) + deflated("MThd zipped");
    long n = 0;
    // base64 of the gzip data, in lines of 76.
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string b64;
    for (size_t i = 0; i < gz.size(); i += 3) {
        uint32_t v = static_cast<uint8_t>(gz[i]) << 16;
        if (i + 1 < gz.size()) v |= static_cast<uint8_t>(gz[i + 1]) << 8;
        if (i + 2 < gz.size()) v |= static_cast<uint8_t>(gz[i + 2]);
        b64 += kAlphabet[v >> 18];
        b64 += kAlphabet[(v >> 12) & 63];
        b64 += i + 1 < gz.size() ? kAlphabet[(v >> 6) & 63] : '=';
        b64 += i + 2 < gz.size() ? kAlphabet[v & 63] : '=';
        // A full line and its newline make 77 characters. Characters are added in fours and 76 is
        // a multiple of four, so the test meets each line end exactly, first at length 76 and then
        // at 153.
        if (b64.size() % 77 == 76) b64 += '\n';
    }
    (void)n;
    dir.write("gz.mime", "Content-Type: application/gzip; name=\"song.mid.gz\"\nContent-Transfer-Encoding: base64\n\n" +
                             b64 + "\n");
    EXPECT_EQ(memberNames(path("gz.mime")), "song.mid");
    const ArchiveMember *m = archiveMembers(path("gz.mime").c_str());
    EXPECT_EQ(m->method, AM_DEFLATE);
    // The unpacked size is not known from listing alone, and -1 says so, as distinct from the 0 of
    // a part that is really empty.
    EXPECT_EQ(m->originalSize, -1);
    EXPECT_EQ(readMember(path("gz.mime") + "#song.mid"), "MThd zipped");
}

TEST_F(ArchiveLayerTest, TooManyMembersAreCutWithAMessage) {
    std::string zip;
    // Four more entries than the limit, each without data, so only the number of members can end
    // the listing.
    for (int i = 0; i < 65540; i++) zip += zipEntry(std::to_string(i), 0, 0, "", 0);
    dir.write("many.zip", zip);
    int count = 0;
    for (const ArchiveMember *m = archiveMembers(path("many.zip").c_str()); m; m = m->next) count++;
    EXPECT_EQ(count, 65536);
    EXPECT_EQ(log.countContaining("more than 65536 members; the rest are left out"), 1);
}

// Fails each checked allocation of `work` in turn (as a run that runs out of
// memory ends), until the work gets through; the leak checker of the
// sanitizer build then shows whether anything was left behind. Returns how
// many allocations the work makes.
template <typename Work>
int failEachAllocation(Work work) {
    // Counting starts at 1 because 0 switches the failure off. If the work makes five allocations,
    // rounds 1 to 5 abort, round 6 gets through and the result is 5. The upper bound ends the loop
    // should the work never succeed.
    int n = 1;
    for (; n < 3000; n++) {
        // A listing left in the cache would spare the next round some allocations, and the n-th
        // one would no longer be the same. Each round has to start from nothing.
        freeArchiveCache();
        failCheckedAllocationForTest(n);
        try {
            work();
            // The armed failure was not reached in this round, so it must be switched off or it
            // would strike a later, unrelated allocation.
            failCheckedAllocationForTest(0);
            break;
        } catch (const RunAborted &) {
            failCheckedAllocationForTest(0);
            resetAllocFailures();
        }
    }
    freeArchiveCache();  // as the end of a run does
    return n - 1;
}

TEST_F(ArchiveLayerTest, AnAllocationFailureAnywhereLeavesNothingBehind) {
    dir.write("songs.zip", twoSongZip());
    const std::string tar = tarEntry("a.mid", "MThd tar") + std::string(1024, '\0');
    dir.write("songs.tgz", std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10) + deflated(tar));
    dir.write("box.mime", "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nhi\n"
                          "--b\nContent-Type: audio/midi; name=\"s.mid\"\nContent-Transfer-Encoding: base64\n\n"
                          "TVRoZCBz\n--b--\n");
    dir.write("folder/x.mid", "x");
    struct Case {
        const char *name;
        std::string expected;
    } cases[] = {{"songs.zip#two.mid", "MThd two two two"}, {"songs.tgz#a.mid", "MThd tar"}, {"box.mime#s.mid", "MThd s"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int made = failEachAllocation([&] {
            std::string got = readMember(path(c.name));
            if (got != c.expected) ADD_FAILURE() << "read " << got.size() << " bytes";
        });
        // Guards the test itself: with almost no counted allocations the loop would pass without
        // having tried anything.
        EXPECT_GT(made, 2);
    }
    const int made = failEachAllocation([&] {
        std::vector<std::string> got = expand({path("songs.zip"), "dir:" + path("folder"), "plain.mid"});
        // The four names are two members of the ZIP, one file in the folder and the plain name,
        // which passes through unchanged.
        if (got.size() != 4) ADD_FAILURE() << got.size() << " names";
    });
    EXPECT_GT(made, 3);
}

}  // namespace
