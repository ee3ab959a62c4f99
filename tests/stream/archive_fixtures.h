// Helpers for the archive tests: running the real archivers that make the
// fixtures (skipping when one is missing), reading a whole stream, and small
// archives built byte by byte from the published formats.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "stream/archive.h"
#include "stream/url.h"

namespace fixtures {

inline bool haveTool(const std::string &tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command in the current directory; its output is discarded.
inline int run(const std::string &command) { return std::system(("(" + command + ") >/dev/null 2>&1").c_str()); }

inline std::string readFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline std::string readStream(UrlStream *s) {
    std::string out;
    char buf[4096];
    long n;
    while ((n = streamRead(s, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
}

// The member's bytes, or "<none>" when it does not open.
inline std::string readMember(const std::string &name) {
    UrlStream *s = openArchiveMember(name.c_str());
    if (!s) return "<none>";
    EXPECT_EQ(s->kind, URL_ARCHIVE);
    std::string out = readStream(s);
    streamClose(s);
    return out;
}

// Equal bytes; a failure shows the sizes and the first difference, not the data.
inline ::testing::AssertionResult sameBytes(const std::string &actual, const std::string &expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    size_t i = 0;
    while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) i++;
    return ::testing::AssertionFailure() << (actual == "<none>" ? std::string("the member did not open; ") : "")
                                         << actual.size() << " bytes instead of " << expected.size()
                                         << ", first difference at " << i;
}

// `part` is the start of `whole` (a cut member reads what its data held).
inline ::testing::AssertionResult isPrefix(const std::string &part, const std::string &whole) {
    if (part.size() <= whole.size() && whole.compare(0, part.size(), part) == 0) return ::testing::AssertionSuccess();
    size_t i = 0;
    while (i < part.size() && i < whole.size() && part[i] == whole[i]) i++;
    return ::testing::AssertionFailure() << part.size() << " bytes that differ from the data at " << i;
}

inline std::string memberNames(const std::string &archive) {
    std::string out;
    for (const ArchiveMember *m = archiveMembers(archive.c_str()); m; m = m->next) {
        if (!out.empty()) out += ",";
        out += m->name;
    }
    return out;
}

inline void putLe(std::string &s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) s += static_cast<char>((v >> (8 * i)) & 0xff);
}

// A ZIP local header and its data (no central directory: the lister reads
// local headers in sequence).
inline std::string zipEntry(const std::string &name, uint16_t method, uint16_t flags, const std::string &data,
                            uint32_t originalSize) {
    std::string s;
    putLe(s, 0x04034b50, 4);
    putLe(s, 20, 2);
    putLe(s, flags, 2);
    putLe(s, method, 2);
    putLe(s, 0, 4);  // time, date
    putLe(s, 0, 4);  // CRC (not checked)
    putLe(s, static_cast<uint32_t>(data.size()), 4);
    putLe(s, originalSize, 4);
    putLe(s, static_cast<uint32_t>(name.size()), 2);
    putLe(s, 0, 2);
    return s + name + data;
}

// A TAR header block for a regular file (ustar, checksum filled in).
inline std::string tarHeader(const std::string &name, const std::string &sizeField, char type = '0') {
    std::string h(512, '\0');
    h.replace(0, name.size() < 100 ? name.size() : 100, name.substr(0, 100));
    h.replace(100, 7, "0000644");
    h.replace(124, sizeField.size(), sizeField);
    h[156] = type;
    h.replace(257, 6, std::string("ustar\0", 6));
    h.replace(148, 8, "        ");
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    char field[8];
    snprintf(field, sizeof field, "%06o", sum);
    h.replace(148, 7, std::string(field, 6) + '\0');
    return h;
}

inline std::string tarEntry(const std::string &name, const std::string &data) {
    char size[12];
    snprintf(size, sizeof size, "%011o", static_cast<unsigned>(data.size()));
    std::string s = tarHeader(name, size) + data;
    s.append((512 - data.size() % 512) % 512, '\0');
    return s;
}

}  // namespace fixtures
