// Temporary files: where they go, how they are named and who may read them.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "stream/file_search.h"
#include "platform/platform.h"
#include "stream/url.h"
#include "test_dir.h"

namespace fs = std::filesystem;

namespace {

// Points TMPDIR at a fresh scratch directory for each test, so that the files createTempFile makes
// can be inspected there, and puts the variable back afterwards. The tests feed it in-memory
// streams and check the name, contents and permissions of the result, and that refused extensions
// leave no file. The returned name is freed by the test, separately from removing the file.
struct TempFileTest : ::testing::Test {
    ScratchDir dir;
    std::string savedTmp;
    // Tells an unset TMPDIR from one set to an empty text, which savedTmp alone could not.
    bool hadTmp = false;
    void SetUp() override {
        if (const char *t = getenv("TMPDIR")) {
            hadTmp = true;
            // Copied, since the setenv below may invalidate the pointer from getenv.
            savedTmp = t;
        }
        setenv("TMPDIR", dir.str().c_str(), 1);
    }
    void TearDown() override {
        if (hadTmp)
            setenv("TMPDIR", savedTmp.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    static std::string contents(const std::string &name) {
        std::ifstream in(name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

}  // namespace

TEST_F(TempFileTest, HoldsTheRemainingDataOwnerOnly) {
    std::string data(1500, '\0');
    // Steps of 7 cut to a byte pass through all 256 values, so zeros and line ends must survive
    // the copy too.
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 7);
    UrlStream *s = streamMemOpen(data.data(), static_cast<long>(data.size()), 0);
    char skip[3];
    // Moves the stream on 3 bytes: the file must hold the other 1497.
    ASSERT_EQ(streamRead(s, skip, 3), 3);
    char *name = createTempFile(s, "mod");
    streamClose(s);
    ASSERT_NE(name, nullptr);
    fs::path p(name);
    EXPECT_EQ(p.parent_path(), dir.path());
    std::string leaf = p.filename().string();
    // Six letters or digits and the four characters of ".mod".
    ASSERT_EQ(leaf.size(), 10u);
    EXPECT_EQ(leaf.substr(6), ".mod");
    for (char c : leaf.substr(0, 6)) EXPECT_TRUE(isalnum(static_cast<unsigned char>(c))) << leaf;
    EXPECT_EQ(contents(name), data.substr(3));
    EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    remove(name);
    free(name);
}

TEST_F(TempFileTest, NamesDifferAndCreationIsExclusive) {
    static char data[] = "x";
    UrlStream *s1 = streamMemOpen(data, 1, 0);
    UrlStream *s2 = streamMemOpen(data, 1, 0);
    char *n1 = createTempFile(s1, "mid");
    char *n2 = createTempFile(s2, "mid");
    ASSERT_NE(n1, nullptr);
    ASSERT_NE(n2, nullptr);
    EXPECT_STRNE(n1, n2);
    // Cleared so that EEXIST can only come from the call below.
    errno = 0;
    EXPECT_LT(platform::createExclusive(n1), 0);
    EXPECT_EQ(errno, EEXIST);
    remove(n1);
    remove(n2);
    free(n1);
    free(n2);
    streamClose(s1);
    streamClose(s2);
}

TEST_F(TempFileTest, ExtensionWithASeparatorIsRefused) {
    static char data[] = "x";
    UrlStream *s = streamMemOpen(data, 1, 0);
    for (const char *ext : {"../mid", "a/b", "a\\b", "c:x"}) {
        SCOPED_TRACE(ext);
        errno = 0;
        EXPECT_EQ(createTempFile(s, ext), nullptr);
        EXPECT_EQ(errno, EINVAL);
    }
    EXPECT_EQ(createTempFile(s, nullptr), nullptr);
    streamClose(s);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}
