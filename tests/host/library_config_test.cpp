// The configuration that comes with the library is found beside the library
// that holds the code, not beside the program that loaded it: the build's
// library (build/src/) leads to the configuration the build writes for it,
// whatever name the library was loaded by and wherever the process is now.
#include "host/library_config.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/platform.h"

namespace {

std::string resolvedDir(const char *dir) {
    char buf[PATH_MAX];
    EXPECT_NE(realpath(dir, buf), nullptr) << dir;
    return std::string(buf) + "/";
}

// The words after `keyword` at the start of a line of `text`.
std::string wordAfter(const std::string &text, const std::string &keyword) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string first, second;
        if (words >> first >> second && first == keyword) return second;
    }
    return std::string();
}

bool isFile(const std::string &path) { return std::ifstream(path).good() && !platform::isDirectory(path.c_str()); }

TEST(LibraryConfig, TheBuiltLibraryLeadsToTheBuildsConfigurationWhateverItWasLoadedBy) {
    const std::string libraryDir = resolvedDir(KESTRUNE_LIBRARY_DIR);
    // Loaded by a name relative to the folder the process is in, which then
    // changes: the library's folder is still told in full.
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(KESTRUNE_LIBRARY_DIR), 0);
    void *lib = dlopen("./" KESTRUNE_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_EQ(chdir("/"), 0);
    ASSERT_NE(lib, nullptr) << dlerror();
    const void *entry = dlsym(lib, "kestrunePlay");
    ASSERT_NE(entry, nullptr);
    const std::string dir = platform::moduleDir(entry);
    const std::string config = libraryConfigPathFrom(dir);
    ASSERT_EQ(chdir(cwd), 0);
    // The library stays loaded, as in a host: what it set up when it was
    // loaded stays reachable.

    EXPECT_EQ(dir, libraryDir);
    // Never the program's folder: this test program lies in another one.
    EXPECT_NE(dir, platform::executableDir());
    ASSERT_TRUE(isFile(config)) << config << " is not where the build wrote the library's configuration";
    EXPECT_EQ(resolvedDir((config.substr(0, config.rfind('/'))).c_str()),
              resolvedDir(KESTRUNE_BINARY_DIR "/share/kestrune"));

    // It names the bundled instruments by places that hold from anywhere.
    std::ifstream in(config);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string patches = wordAfter(text, "dir"), bank = wordAfter(text, "soundfont");
    EXPECT_TRUE(platform::isAbsolutePath(patches.c_str())) << patches;
    EXPECT_TRUE(isFile(patches + "/freepats.cfg")) << patches;
    EXPECT_TRUE(platform::isAbsolutePath(bank.c_str())) << bank;
    EXPECT_TRUE(isFile(bank)) << bank;
}

// Linked into this program, the library's code is the program's: the folder
// of the module that holds it is the program's folder.
TEST(LibraryConfig, CodeLinkedIntoTheProgramIsThePrograms) {
    EXPECT_EQ(platform::libraryDir(), platform::executableDir());
    EXPECT_EQ(libraryConfigPath(), libraryConfigPathFrom(platform::executableDir()));
    EXPECT_EQ(libraryConfigPathFrom(""), "");
    EXPECT_EQ(platform::moduleDir(nullptr), "");
}

}  // namespace
