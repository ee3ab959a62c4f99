// Songs played from inside archives with the kestrune command, as a user
// runs it: the WAV written for a member is byte for byte the one written for
// the plain song, a play list naming an archive plays every member, and the
// per-song output names of hostile members stay in the archive's folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "common/test_dir.h"
#include "host_session.h"

namespace {

const std::string kDataDir = KESTRUNE_DATA_DIR;
const std::string kCli = std::string(KESTRUNE_BINARY_DIR) + "/cli/kestrune";

std::string readFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool haveTool(const std::string &tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

class ArchivePlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (readFile(kDataDir + "/midi/bossa.mid").empty() || readFile(kDataDir + "/midi/cresc.mid").empty())
            FAIL() << "bossa.mid or cresc.mid is not in " << kDataDir << "/midi: the test data (tests/data, KESTRUNE_DATA_DIR) is incomplete";
        sh("cp '" + kDataDir + "/midi/bossa.mid' '" + kDataDir + "/midi/cresc.mid' .");
    }
    // A command in the scratch folder.
    int sh(const std::string &command, std::string *out = nullptr) {
        std::string ignored;
        return it::runProgram("cd '" + dir.str() + "' && " + command, out ? out : &ignored);
    }
    // The kestrune command with an empty home: only the bundled instruments.
    std::string wav(const std::string &args) {
        std::remove(dir.file("out.wav").c_str());
        std::string out;
        int rc = sh("HOME='" + dir.str() + "' '" + kCli + "' -Ow -o out.wav " + args, &out);
        EXPECT_EQ(rc, 0) << out;
        return readFile(dir.file("out.wav"));
    }
    void needTool(const std::string &tool) {
        if (!haveTool(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup-debian.sh installs it)";
    }
    ScratchDir dir{ScratchDir::Stay};
};

TEST_F(ArchivePlayTest, ZipMemberPlaysAsThePlainSong) {
    needTool("zip");
    ASSERT_EQ(sh("zip -q songs.zip bossa.mid cresc.mid"), 0);
    const std::string plain = wav("bossa.mid");
    ASSERT_GT(plain.size(), 100000u);
    EXPECT_TRUE(wav("'songs.zip#bossa.mid'") == plain);
    EXPECT_TRUE(wav("'songs.zip#BOSSA.MID'") == plain);
}

TEST_F(ArchivePlayTest, PlayListNamingAnLhaArchivePlaysEveryMember) {
    needTool("jlha");
    ASSERT_EQ(sh("jlha ao5 songs.lzh bossa.mid cresc.mid"), 0);
    dir.write("list.m3u", "songs.lzh\n");
    const std::string both = wav("bossa.mid cresc.mid");
    EXPECT_TRUE(wav("list.m3u") == both);
    EXPECT_TRUE(wav("'songs.lzh#*.mid'") == both);
}

TEST_F(ArchivePlayTest, OtherContainersPlayAsThePlainSong) {
    needTool("tar");
    needTool("gzip");
    ASSERT_EQ(sh("tar czf songs.tgz cresc.mid && gzip -c cresc.mid > cresc.mid.gz && mkdir -p folder/sub && "
                 "cp cresc.mid folder/sub/"),
              0);
    const std::string plain = wav("cresc.mid");
    EXPECT_TRUE(wav("'songs.tgz#cresc.mid'") == plain);
    EXPECT_TRUE(wav("cresc.mid.gz") == plain);
    EXPECT_TRUE(wav("dir:folder") == plain);
}

TEST_F(ArchivePlayTest, PerSongNamesOfHostileMembersStayInTheArchivesFolder) {
    needTool("python3");
    // Members named to climb out of the folder, or to name an absolute path.
    ASSERT_EQ(sh("mkdir -p box && python3 -c \"import zipfile; z = zipfile.ZipFile('box/evil.zip', 'w'); "
                 "z.write('bossa.mid', '../../escape.mid'); "
                 "z.writestr(zipfile.ZipInfo('/tmp/absolute.mid'), open('cresc.mid', 'rb').read()); z.close()\""),
              0);
    std::string out;
    ASSERT_EQ(sh("HOME='" + dir.str() + "' '" + kCli + "' -Ow box/evil.zip", &out), 0) << out;
    std::set<std::string> written;
    for (const auto &e : std::filesystem::recursive_directory_iterator(dir.path()))
        if (e.path().extension() == ".wav") written.insert(std::filesystem::relative(e.path(), dir.path()).string());
    EXPECT_EQ(written, (std::set<std::string>{"box/evil.zip_.._.._escape.wav", "box/evil.zip__tmp_absolute.wav"}));
    EXPECT_FALSE(std::filesystem::exists("/tmp/absolute.wav"));
}

TEST_F(ArchivePlayTest, AMemberThatCannotBeUnpackedFailsWithAMessage) {
    needTool("jlha");
    ASSERT_EQ(sh("jlha ao7 old.lzh bossa.mid"), 0);
    std::string out;
    EXPECT_NE(sh("HOME='" + dir.str() + "' '" + kCli + "' -Ow -o out.wav 'old.lzh#bossa.mid'", &out), 0);
    EXPECT_NE(out.find("packed by a method that cannot be unpacked"), std::string::npos) << out;
}

}  // namespace
