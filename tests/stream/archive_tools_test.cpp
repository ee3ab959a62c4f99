// Archives made by the real tools (zip, tar, gzip, jlha, python3's email
// package, uuencode) hold songs of tests/data; every member must read back
// byte for byte as the plain file. A test whose tool is missing skips.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archive_fixtures.h"
#include "stream/file_search.h"
#include "common/test_dir.h"
#include "stream/archive.h"
#include "stream/decoders.h"
#include "stream/url.h"

using fixtures::haveTool;
using fixtures::memberNames;
using fixtures::readFile;
using fixtures::readMember;
using fixtures::run;

namespace {

// Packs two MIDI files with command-line tools and checks that the library lists and reads the
// members unchanged. SetUp loads both files as reference bytes and copies them into a scratch
// directory, where the shell commands find them under relative names. The tests then give the
// library full paths from path(), with "#member" added to name one member. memberNames and
// archiveMembers show what was listed, and readMember returns the decoded bytes. Archive lists are
// shared state in the library, so freeArchiveCache runs before and after each test.
const std::string kMidiDir = std::string(KESTRUNE_DATA_DIR) + "/midi";

class ArchiveToolsTest : public ::testing::Test {
protected:
    // The copies must be written before a test body runs, because the commands name bossa.mid and
    // cresc.mid without a directory.
    void SetUp() override {
        bossa = readFile(kMidiDir + "/bossa.mid");
        cresc = readFile(kMidiDir + "/cresc.mid");
        // An empty string is treated as a file that could not be read. FAIL() in SetUp makes gtest
        // leave out the test body, so no tool runs on missing input.
        if (bossa.empty() || cresc.empty()) FAIL() << "bossa.mid or cresc.mid is not in " << kMidiDir << ": the test data (tests/data, KESTRUNE_DATA_DIR) is incomplete";
        dir.write("bossa.mid", bossa);
        dir.write("cresc.mid", cresc);
        freeArchiveCache();
    }
    // The tests never free what archiveMembers returns. Those pointers belong to the cache
    // released here, so none may be kept past the end of a test.
    void TearDown() override { freeArchiveCache(); }
    void needTool(const std::string &tool) {
        if (!haveTool(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup-debian.sh installs it)";
    }
    // Callers append "#name" to the result to address a member, for example path("songs.zip") +
    // "#bossa.mid".
    std::string path(const std::string &name) const { return dir.str() + "/" + name; }

    ScratchDir dir;
    // Expected contents, held in memory so that a comparison does not depend on the scratch
    // copies.
    std::string bossa, cresc;
};

TEST_F(ArchiveToolsTest, ZipStoredDeflatedAndBehindAPrefix) {
    needTool("zip");
    // The "&&" makes run() report a failure of either command. The order of the arguments also
    // matters, as bossa.mid has to be the first member for the method checks at the end.
    ASSERT_EQ(run("zip -q songs.zip bossa.mid cresc.mid && zip -q -0 stored.zip bossa.mid"), 0);
    // The offsets inside the zip are not rewritten, so each of them is 128 too small in this file
    // and the reader has to allow for the shift.
    dir.write("prefixed.zip", std::string(128, '\0') + readFile(path("songs.zip")));
    for (const char *archive : {"songs.zip", "stored.zip", "prefixed.zip"}) {
        SCOPED_TRACE(archive);
        const std::string a = path(archive);
        EXPECT_TRUE(fixtures::sameBytes(readMember(a + "#bossa.mid"), bossa));
        EXPECT_TRUE(fixtures::sameBytes(readMember(a + "#BOSSA.MID"), bossa));  // letter case ignored
        // stored.zip was made from bossa.mid alone, so it has no cresc.mid to read.
        if (strcmp(archive, "stored.zip") != 0) {
            EXPECT_TRUE(fixtures::sameBytes(readMember(a + "#cresc.mid"), cresc));
        }
    }
    // archiveMembers points at the first member, here bossa.mid. The two checks prove that the
    // archives really cover both methods, which equal bytes alone would not show.
    EXPECT_EQ(archiveMembers(path("songs.zip").c_str())->method, AM_DEFLATE);
    EXPECT_EQ(archiveMembers(path("stored.zip").c_str())->method, AM_STORED);
    EXPECT_EQ(readMember(path("songs.zip") + "#missing.mid"), "<none>");
}

// A writer that cannot seek back (Java's ZipOutputStream, macOS's Archive
// Utility, Python's zipfile on a pipe) leaves the sizes out of each local
// header and writes them in a descriptor after the data.
TEST_F(ArchiveToolsTest, ZipFromAStreamingWriter) {
    needTool("python3");
    // Pipe offers only write, so zipfile's attempt to ask for a position fails and it falls back
    // to descriptors after the data. The final assert checks flag bit 3 (value 8) and the eight
    // size bytes at offsets 18 to 25 of the first local header. If they are not as needed, Python
    // exits with an error and the run() check fails.
    const char *script = R"(
import io, zipfile
class Pipe(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): return self.f.write(b)
with open('streamed.zip', 'wb') as f:
    with zipfile.ZipFile(Pipe(f), 'w') as z:
        z.write('bossa.mid', compress_type=zipfile.ZIP_DEFLATED)
        z.writestr('folder/', b'')
        z.write('cresc.mid', 'folder/cresc.mid', compress_type=zipfile.ZIP_STORED)
        z.writestr('empty.mid', b'')
d = open('streamed.zip', 'rb').read()
assert d[6] & 8 and d[18:26] == bytes(8), 'sizes are in the local header'
)";
    dir.write("make.py", script);
    ASSERT_EQ(run("python3 make.py"), 0);
    dir.write("prefixed.zip", std::string(128, '\0') + readFile(path("streamed.zip")));
    for (const char *archive : {"streamed.zip", "prefixed.zip"}) {
        SCOPED_TRACE(archive);
        // Each round starts without lists from the round before, so the prefixed copy is parsed
        // afresh.
        freeArchiveCache();
        const std::string a = path(archive);
        // The directory entry "folder/" is not listed, while the file in it keeps its path. The
        // empty file is listed although it has no data.
        EXPECT_EQ(memberNames(a), "bossa.mid,folder/cresc.mid,empty.mid");
        EXPECT_TRUE(fixtures::sameBytes(readMember(a + "#bossa.mid"), bossa));
        EXPECT_TRUE(fixtures::sameBytes(readMember(a + "#folder/cresc.mid"), cresc));
        EXPECT_EQ(readMember(a + "#empty.mid"), "");
    }
}

TEST_F(ArchiveToolsTest, TarMembersComeFromTheFileTgzMembersFromMemory) {
    needTool("tar");
    // songs.tar.gz is a byte copy of songs.tgz, so the two differ only in how their names end.
    ASSERT_EQ(run("tar cf songs.tar bossa.mid cresc.mid && tar czf songs.tgz bossa.mid cresc.mid && "
                  "cp songs.tgz songs.tar.gz"),
              0);
    // cresc.mid is read before bossa.mid, so the members are also fetched out of archive order.
    for (const char *archive : {"songs.tar", "songs.tgz", "songs.tar.gz"}) {
        SCOPED_TRACE(archive);
        EXPECT_EQ(memberNames(path(archive)), "bossa.mid,cresc.mid");
        EXPECT_TRUE(fixtures::sameBytes(readMember(path(archive) + "#cresc.mid"), cresc));
        EXPECT_TRUE(fixtures::sameBytes(readMember(path(archive) + "#bossa.mid"), bossa));
    }
    const ArchiveMember *plain = archiveMembers(path("songs.tar").c_str());
    // A null data pointer means that the member is not held in memory and its bytes come from the
    // tar file.
    EXPECT_EQ(plain->data, nullptr);
    EXPECT_EQ(plain->method, AM_STORED);
    // Reaching a member inside a .tgz would mean inflating everything before it, so its bytes are
    // held in memory instead.
    const ArchiveMember *kept = archiveMembers(path("songs.tgz").c_str());
    ASSERT_NE(kept->data, nullptr);
    EXPECT_EQ(kept->method, AM_DEFLATE);  // kept Deflate-compressed at level 6
    EXPECT_EQ(kept->originalSize, static_cast<int32_t>(bossa.size()));
    // originalSize counts the decoded bytes and compressedSize the bytes held, so this shows that
    // the copy in memory is the packed one.
    EXPECT_LT(kept->compressedSize, kept->originalSize);
}

TEST_F(ArchiveToolsTest, LhaMethodsAndHeaderLevelsFromJlha) {
    needTool("jlha");
    // In the option strings a digit right after "a" selects the header level, "o5" or "o6" the
    // method, and "z" stores without compression. So "a1o6" asks for a level 1 header with -lh6-,
    // and "az" must be listed as AM_LH0.
    struct Case {
        const char *options;
        int method;
    } cases[] = {{"ao5", AM_LH5}, {"a0o5", AM_LH5}, {"a1o5", AM_LH5}, {"a2o5", AM_LH5},
                 {"ao6", AM_LH6}, {"a1o6", AM_LH6}, {"az", AM_LH0},   {"a0z", AM_LH0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        // Each case gets its own file, because "a" adds to an archive that already exists.
        const std::string archive = std::string("t_") + c.options + ".lzh";
        ASSERT_EQ(run(std::string("jlha ") + c.options + " " + archive + " bossa.mid cresc.mid"), 0);
        EXPECT_EQ(memberNames(path(archive)), "bossa.mid,cresc.mid");
        const ArchiveMember *m = archiveMembers(path(archive).c_str());
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->method, c.method);
        EXPECT_TRUE(fixtures::sameBytes(readMember(path(archive) + "#bossa.mid"), bossa));
        EXPECT_TRUE(fixtures::sameBytes(readMember(path(archive) + "#CRESC.MID"), cresc));
    }
    // -lh7- is listed (as jlha lists it) but cannot be opened.
    ASSERT_EQ(run("jlha ao7 t7.lzh bossa.mid && jlha v t7.lzh > t7.txt"), 0);
    // This confirms that jlha really used -lh7-. Otherwise the failed open below would prove
    // nothing about the method.
    EXPECT_NE(readFile(path("t7.txt")).find("-lh7-"), std::string::npos);
    const ArchiveMember *m7 = archiveMembers(path("t7.lzh").c_str());
    ASSERT_NE(m7, nullptr);
    EXPECT_EQ(m7->method, AM_LH7);
    EXPECT_EQ(readMember(path("t7.lzh") + "#bossa.mid"), "<none>");
}

TEST_F(ArchiveToolsTest, GzipWithAndWithoutNameAndComment) {
    needTool("gzip");
    ASSERT_EQ(run("gzip -c bossa.mid > named.mid.gz && gzip -n -c bossa.mid > plain.mid.gz"), 0);
    // gzip writes no comments: add one (flag 0x10) after the stored name.
    std::string named = readFile(path("named.mid.gz"));
    // Byte 3 of a gzip header holds the flags, and 0x08 alone means that a name is the only
    // optional field.
    ASSERT_EQ(static_cast<unsigned char>(named[3]), 0x08);  // a name is there
    // The fixed header takes bytes 0 to 9, so the name starts at 10 and runs to its zero byte.
    size_t nameEnd = named.find('\0', 10);
    ASSERT_NE(nameEnd, std::string::npos);
    std::string commented = named;
    // 0x18 is 0x08 | 0x10, name and comment together. The comment must follow the name's zero
    // byte, hence the insertion at nameEnd + 1.
    commented[3] = 0x18;
    // The count of 10 covers the nine characters and the terminating zero, which a plain C string
    // conversion would drop.
    commented.insert(nameEnd + 1, std::string("a comment\0", 10));
    dir.write("commented.mid.gz", commented);
    for (const char *name : {"named.mid.gz", "plain.mid.gz", "commented.mid.gz"}) {
        SCOPED_TRACE(name);
        OpenedFile *f = openFile(path(name).c_str(), 1, 1);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->url->kind, URL_INFLATE);
        EXPECT_TRUE(fixtures::sameBytes(fixtures::readStream(f->url), bossa));
        closeFile(f);
    }
}

TEST_F(ArchiveToolsTest, MimeMessageFromPythonEmail) {
    needTool("python3");
    needTool("zip");
    ASSERT_EQ(run("zip -q songs.zip bossa.mid cresc.mid"), 0);
    // policy.SMTP writes CRLF line ends, which is why part1 is expected to end in "\r\n". The
    // second message uses the default policy and keeps "\n".
    const char *script = R"(
import sys
from email.message import EmailMessage
from email import policy
m = EmailMessage()
m['From'] = 'a@example.org'
m['Subject'] = 'songs'
m.set_content('Two songs and an archive.\n')
m.add_attachment(open('bossa.mid','rb').read(), maintype='audio', subtype='midi', filename='bossa.mid')
m.add_attachment(open('songs.zip','rb').read(), maintype='application', subtype='zip', filename='songs.zip')
open('mail.mime','wb').write(m.as_bytes(policy=policy.SMTP))
q = EmailMessage()
q['Subject'] = 'text'
q.set_content('caf\u00e9 ' * 40 + '\nsecond line\n', cte='quoted-printable')
open('qp.mime','wb').write(q.as_bytes())
)";
    dir.write("make.py", script);
    ASSERT_EQ(run("python3 make.py"), 0);
    // The zip attachment contributes its own members.
    EXPECT_EQ(memberNames(path("mail.mime")), "part1,bossa.mid,bossa.mid,cresc.mid");
    // Two members bear this name, the attachment and the one inside songs.zip. Both hold the same
    // bytes, so the check does not depend on which is found.
    EXPECT_TRUE(fixtures::sameBytes(readMember(path("mail.mime") + "#bossa.mid"), bossa));
    EXPECT_TRUE(fixtures::sameBytes(readMember(path("mail.mime") + "#cresc.mid"), cresc));
    EXPECT_EQ(readMember(path("mail.mime") + "#part1"), "Two songs and an archive.\r\n");
    // "mail:" names a message whatever its file is called.
    EXPECT_TRUE(fixtures::sameBytes(readMember("mail:" + path("mail.mime") + "#cresc.mid"), cresc));
    // Each word takes ten characters when encoded, "caf=C3=A9 ", so forty of them exceed a mail
    // line and the decoder has to join soft line breaks.
    const std::string text = readMember(path("qp.mime") + "#part1");
    std::string expected;
    for (int i = 0; i < 40; i++) expected += "caf\xc3\xa9 ";
    EXPECT_EQ(text, expected + "\nsecond line\n");
}

TEST_F(ArchiveToolsTest, UuencodeFromSharutilsAlsoAfterHtmlMail) {
    needTool("uuencode");
    ASSERT_EQ(run("uuencode bossa.mid bossa.mid > bossa.uue"), 0);
    const std::string uue = readFile(path("bossa.uue"));
    ASSERT_NE(uue.find('<'), std::string::npos);  // the entity repair has something to do
    std::string html;
    // An escaped '<' takes four characters instead of one, so a line becomes longer than its
    // leading length character says.
    for (char c : uue) {
        if (c == '<') html += "&lt;";
        else if (c == '>') html += "&gt;";
        else if (c == '&') html += "&amp;";
        else html += c;
    }
    for (const std::string &text : {uue, html}) {
        long n = 0;
        char *decoded = decodeMailBody(text.data(), static_cast<long>(text.size()), MAIL_UUENCODE, &n);
        ASSERT_NE(decoded, nullptr);
        EXPECT_EQ(std::string(decoded, static_cast<size_t>(n)), bossa);
        // decodeMailBody returns a malloc'ed buffer that the caller must free. Its length comes
        // back in n, as the decoded bytes may contain zeros.
        free(decoded);
    }
    // A mail without MIME headers whose body is uuencoded: the name comes
    // from the "begin" line.
    dir.write("plain.mail", "From: a@example.org\nSubject: song\n\nHere it is:\n\n" + uue);
    EXPECT_EQ(memberNames("mail:" + path("plain.mail")), "bossa.mid");
    EXPECT_TRUE(fixtures::sameBytes(readMember("mail:" + path("plain.mail") + "#bossa.mid"), bossa));
}

TEST_F(ArchiveToolsTest, OpeningAMemberReadsOnlyThatMember) {
    needTool("zip");
    // A large archive: the song, then 8 MB of other data.
    std::string filler(8 << 20, '\0');
    // Bits 13 to 20 of the product give bytes that vary with i; for i = 1 the value is 187.
    for (size_t i = 0; i < filler.size(); i++) filler[i] = static_cast<char>((i * 2654435761u) >> 13);
    dir.write("filler.bin", filler);
    // With -0 the filler is stored as it is, so the archive really exceeds 8 MB.
    ASSERT_EQ(run("zip -q -0 big.zip bossa.mid filler.bin"), 0);
    ASSERT_NE(archiveMembers(path("big.zip").c_str()), nullptr);
    UrlStream *s = openArchiveMember((path("big.zip") + "#bossa.mid").c_str());
    ASSERT_NE(s, nullptr);
    // Equal bytes also show that the stream ends with the member and does not run on into what
    // follows it in the archive.
    EXPECT_TRUE(fixtures::sameBytes(fixtures::readStream(s), bossa));
    // The member's source is the archive file itself, limited to the member.
    EXPECT_EQ(archiveMembers(path("big.zip").c_str())->data, nullptr);
    streamClose(s);
}

}  // namespace
