// Helpers for the file-writer tests: a scratch directory per test, the
// driver records restored after each test, file reading and sox.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/test_dir.h"
#include "fresh_output_part.h"
#include "output/file_writer.h"
#include "output/output.h"

namespace fs = std::filesystem;

inline std::vector<unsigned char> readFile(const fs::path &p) {
    std::vector<unsigned char> d;
    FILE *f = std::fopen(p.c_str(), "rb");
    if (!f) return d;
    int c;
    while ((c = std::fgetc(f)) != EOF) d.push_back(static_cast<unsigned char>(c));
    std::fclose(f);
    return d;
}

inline void writeFile(const fs::path &p, const std::vector<unsigned char> &d) {
    FILE *f = std::fopen(p.c_str(), "wb");
    ASSERT_TRUE(f) << p;
    if (!d.empty()) {
        ASSERT_EQ(std::fwrite(d.data(), 1, d.size(), f), d.size());
    }
    std::fclose(f);
}

inline uint32_t le32(const std::vector<unsigned char> &d, size_t at) {
    return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (static_cast<uint32_t>(d[at + 3]) << 24);
}
inline uint32_t be32(const std::vector<unsigned char> &d, size_t at) {
    return (static_cast<uint32_t>(d[at]) << 24) | (d[at + 1] << 16) | (d[at + 2] << 8) | d[at + 3];
}

inline bool haveSox() { return std::system("command -v sox >/dev/null 2>&1 && command -v soxi >/dev/null 2>&1") == 0; }

// Output of a shell command (its standard output), trailing newline removed.
inline std::string runCommand(const std::string &cmd) {
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

inline std::string shq(const fs::path &p) { return "'" + p.string() + "'"; }

// A scratch directory for the test, and a fresh output part: the writers'
// records as a new player has them, the player's own put back afterwards.
class WriterTest : public ::testing::Test {
protected:
    void SetUp() override { outputSongHook() = nullptr; }
    void TearDown() override {
        for (OutputDriver *d : {&wavOutputDriver(), &rawOutputDriver(), &auOutputDriver(), &aiffOutputDriver()}) d->closeDriver();
    }
    // Sets the driver's output name (kept alive by the fixture).
    void setName(OutputDriver &d, const std::string &name) {
        names.push_back(name);
        d.name = const_cast<char *>(names.back().c_str());
    }
    std::string path(const std::string &leaf) const { return (dir / leaf).string(); }

    ScratchDir scratch{ScratchDir::Stay};
    const fs::path dir = scratch.path();
    FreshOutputPart part;
    std::deque<std::string> names;  // stable addresses for the drivers' name fields
};
