// The LHA and explode decoders on data made by small encoders written here
// from the published formats: "-lh1-" (adaptive Huffman), the LArc methods
// "-lzs-" and "-lz5-", "-lh3-", PKZIP implode in all four variants, and corrupt
// tables. ("-lh5-" and "-lh6-" come from jlha in the archive tests.) The
// same methods also decode an archive another implementation packed: the jlha
// library's encoders (tests/stream/data/make-jlha-methods.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/string_list.h"
#include "archive_fixtures.h"
#include "bit_writer.h"
#include "packers.h"
#include "common/test_dir.h"
#include "stream/archive.h"
#include "stream/url.h"

using fixtures::putLe;
using fixtures::readMember;
using fixtures::zipEntry;
using packers::findMatch;
using packers::implode;

namespace {

std::string songLike() {
    std::string s = "MThd\0\0\0\x06\0\x01\0\x02\x01\xe0MTrk";
    for (int i = 0; i < 3000; i++) {
        s += static_cast<char>(0x90 | (i % 3));
        s += static_cast<char>(40 + (i * 7) % 30);
        s += static_cast<char>(i % 11 ? 100 : 0);
        if (i % 17 == 0) s += "lyric text ";
    }
    return s;
}

// A one-member LHA archive (level 0 header) around packed data.
std::string lhaArchive(const char *method, const std::string &name, const std::string &packed, size_t original) {
    std::string h;
    h += method;
    putLe(h, static_cast<uint32_t>(packed.size()), 4);
    putLe(h, static_cast<uint32_t>(original), 4);
    putLe(h, 0, 4);  // time
    h += '\x20';     // attribute
    h += '\0';       // level 0
    h += static_cast<char>(name.size());
    h += name;
    putLe(h, 0, 2);  // CRC (not checked)
    std::string out;
    out += static_cast<char>(h.size());
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    out += static_cast<char>(sum & 0xff);
    return out + h + packed + std::string(1, '\0');
}

// ---- -lh1-: the adaptive Huffman coder of LZHUF -------------------------------------

struct AdaptiveHuffman {
    static constexpr int kChars = 314, kT = 2 * kChars - 1, kR = kT - 1;
    unsigned freq[kT + 1];
    int prnt[kT + kChars], son[kT];

    AdaptiveHuffman() {
        for (int i = 0; i < kChars; i++) {
            freq[i] = 1;
            son[i] = i + kT;
            prnt[i + kT] = i;
        }
        for (int i = 0, j = kChars; j <= kR; i += 2, j++) {
            freq[j] = freq[i] + freq[i + 1];
            son[j] = i;
            prnt[i] = prnt[i + 1] = j;
        }
        freq[kT] = 0xffff;
        prnt[kR] = 0;
    }
    void reconst() {
        int j = 0;
        for (int i = 0; i < kT; i++)
            if (son[i] >= kT) {
                freq[j] = (freq[i] + 1) / 2;
                son[j] = son[i];
                j++;
            }
        for (int i = 0, n = kChars; n < kT; i += 2, n++) {
            unsigned f = freq[n] = freq[i] + freq[i + 1];
            int k = n - 1;
            while (f < freq[k]) k--;
            k++;
            for (int m = n; m > k; m--) {
                freq[m] = freq[m - 1];
                son[m] = son[m - 1];
            }
            freq[k] = f;
            son[k] = i;
        }
        for (int i = 0; i < kT; i++) {
            int k = son[i];
            if (k >= kT) prnt[k] = i;
            else prnt[k] = prnt[k + 1] = i;
        }
    }
    void update(int c) {
        if (freq[kR] == 0x8000) reconst();
        c = prnt[c + kT];
        do {
            unsigned k = ++freq[c];
            int l = c + 1;
            if (k > freq[l]) {
                while (k > freq[++l]) {
                }
                l--;
                freq[c] = freq[l];
                freq[l] = k;
                int i = son[c];
                prnt[i] = l;
                if (i < kT) prnt[i + 1] = l;
                int j = son[l];
                son[l] = i;
                prnt[j] = c;
                if (j < kT) prnt[j + 1] = c;
                son[c] = j;
                c = l;
            }
        } while ((c = prnt[c]) != 0);
    }
    // The code of c: from the leaf's position up to the root, each position
    // says by its lowest bit which son of its pair it is.
    void encode(MsbBitWriter &w, int c) {
        std::vector<int> bits;
        for (int k = prnt[c + kT]; k != kR; k = prnt[k]) bits.push_back(k & 1);
        for (size_t i = bits.size(); i-- > 0;) w.put(static_cast<uint32_t>(bits[i]), 1);
        update(c);
    }
};

std::string packLh1(const std::string &d) {
    // Upper position bits: canonical code of lengths 3 (1 code), 4 (3),
    // 5 (8), 6 (12), 7 (24), 8 (16).
    uint8_t lengths[64];
    int i = 0;
    for (int n = 0; n < 1; n++) lengths[i++] = 3;
    for (int n = 0; n < 3; n++) lengths[i++] = 4;
    for (int n = 0; n < 8; n++) lengths[i++] = 5;
    for (int n = 0; n < 12; n++) lengths[i++] = 6;
    for (int n = 0; n < 24; n++) lengths[i++] = 7;
    for (int n = 0; n < 16; n++) lengths[i++] = 8;
    uint32_t codes[64], code = 0;
    for (int k = 0, len = 3; k < 64; k++) {
        while (lengths[k] > len) {
            code <<= 1;
            len++;
        }
        codes[k] = code++;
    }
    AdaptiveHuffman h;
    MsbBitWriter w;
    for (size_t p = 0; p < d.size();) {
        size_t len, from = 0;
        findMatch(d, p, 4096, 60, &len, &from);
        if (len >= 3) {
            h.encode(w, static_cast<int>(256 + len - 3));
            const uint32_t distance = static_cast<uint32_t>(p - from - 1);
            w.put(codes[distance >> 6], lengths[distance >> 6]);
            w.put(distance & 63, 6);
            p += len;
        } else {
            h.encode(w, static_cast<unsigned char>(d[p]));
            p++;
        }
    }
    return w.finish();
}

// ---- the LArc methods ----------------------------------------------------------------

std::string packLzs(const std::string &d) {
    MsbBitWriter w;
    for (size_t p = 0; p < d.size();) {
        size_t len, from = 0;
        findMatch(d, p, 2048 - 17, 17, &len, &from);
        if (len >= 2) {
            w.put(0, 1);
            w.put(static_cast<uint32_t>((from - 17) & 2047), 11);  // LArc's ring starts 17 bytes back
            w.put(static_cast<uint32_t>(len - 2), 4);
            p += len;
        } else {
            w.put(1, 1);
            w.put(static_cast<unsigned char>(d[p]), 8);
            p++;
        }
    }
    return w.finish();
}

std::string packLz5(const std::string &d, bool useInitialRing) {
    std::string out;
    std::string items;
    int flags = 0, count = 0;
    auto flush = [&]() {
        out += static_cast<char>(flags);
        out += items;
        items.clear();
        flags = count = 0;
    };
    for (size_t p = 0; p < d.size();) {
        size_t len, from = 0;
        findMatch(d, p, 4096 - 18, 18, &len, &from);
        uint32_t pos = static_cast<uint32_t>((from - 18) & 4095);  // LArc's ring starts 18 bytes back
        if (useInitialRing && p == 0) {
            // Thirteen 0x05 bytes stand at position 5 * 13 of the initial ring.
            len = 13;
            pos = 5 * 13;
        }
        if (len >= 3) {
            items += static_cast<char>(pos & 0xff);
            items += static_cast<char>(((pos >> 4) & 0xf0) | (len - 3));
            p += len;
        } else {
            flags |= 1 << count;
            items += d[p];
            p++;
        }
        if (++count == 8) flush();
    }
    if (count) flush();
    return out;
}

// ---- -lh3- -----------------------------------------------------------------------------

// Canonical codes (by length, then by symbol) for the given lengths.
std::vector<uint32_t> canonicalCodes(const std::vector<uint8_t> &lengths) {
    std::vector<uint32_t> codes(lengths.size());
    uint32_t code = 0;
    for (int len = 1; len <= 16; len++) {
        for (size_t i = 0; i < lengths.size(); i++)
            if (lengths[i] == len) codes[i] = code++;
        code <<= 1;
    }
    return codes;
}

std::string packLh3(const std::string &d, bool sendPositionTree) {
    // Characters and lengths: 'e' in 4 bits, 195 symbols in 8, the last 90 in 9.
    std::vector<uint8_t> cLen(286);
    int eights = 0;
    for (int i = 0; i < 286; i++) cLen[i] = i == 'e' ? 4 : (eights++ < 195 ? 8 : 9);
    // Upper position bits: 128 codes of 7 bits sent with the block, or the
    // fixed table (2 bits for the first, then 4, 5, 6, 7, 8, 9 bits).
    std::vector<uint8_t> pLen(128, 7);
    if (!sendPositionTree) {
        const int firstOfLength[] = {1, 3, 6, 13, 31, 78, 128};  // lengths 4, 5, 6, 7, 8, 9
        pLen[0] = 2;
        for (int len = 4, k = 0, i = 1; i < 128; i++) {
            while (i >= firstOfLength[k] && k < 6 && i >= firstOfLength[k + 1]) {
                k++;
                len++;
            }
            pLen[i] = static_cast<uint8_t>(len);
        }
    }
    const std::vector<uint32_t> cCode = canonicalCodes(cLen), pCode = canonicalCodes(pLen);
    struct Item {
        int symbol;
        uint32_t distance;
    };
    std::vector<Item> items;
    for (size_t p = 0; p < d.size();) {
        size_t len, from = 0;
        findMatch(d, p, 8192, 256, &len, &from);
        if (len >= 3) {
            items.push_back({static_cast<int>(len + 253), static_cast<uint32_t>(p - from - 1)});
            p += len;
        } else {
            items.push_back({static_cast<unsigned char>(d[p]), 0});
            p++;
        }
    }
    MsbBitWriter w;
    w.put(static_cast<uint32_t>(items.size()), 16);
    for (uint8_t l : cLen) {
        w.put(l ? 1 : 0, 1);
        if (l) w.put(l - 1u, 4);
    }
    w.put(sendPositionTree ? 1 : 0, 1);
    if (sendPositionTree)
        for (uint8_t l : pLen) w.put(l, 4);
    for (const Item &it : items) {
        const int code = it.symbol >= 285 ? 285 : it.symbol;
        w.put(cCode[code], cLen[code]);
        if (code == 285) w.put(static_cast<uint32_t>(it.symbol - 285), 8);
        if (it.symbol >= 256) {
            w.put(pCode[it.distance >> 6], pLen[it.distance >> 6]);
            w.put(it.distance & 63, 6);
        }
    }
    return w.finish();
}

class LhaDecodeTest : public ::testing::Test {
protected:
    void SetUp() override { freeArchiveCache(); }
    void TearDown() override { freeArchiveCache(); }
    std::string roundTrip(const char *method, const std::string &packed, const std::string &original) {
        const std::string name = std::string("t") + std::to_string(counter++) + ".lzh";
        dir.write(name, lhaArchive(method, "song.mid", packed, original.size()));
        return readMember(dir.str() + "/" + name + "#song.mid");
    }
    ScratchDir dir;
    int counter = 0;
};

TEST_F(LhaDecodeTest, Lh1LzsAndLz5) {
    const std::string data = songLike();
    EXPECT_TRUE(fixtures::sameBytes(roundTrip("-lh1-", packLh1(data), data), data));
    EXPECT_TRUE(fixtures::sameBytes(roundTrip("-lzs-", packLzs(data), data), data));
    EXPECT_TRUE(fixtures::sameBytes(roundTrip("-lz5-", packLz5(data, false), data), data));
    EXPECT_TRUE(fixtures::sameBytes(roundTrip("-lh3-", packLh3(data, true), data), data));
    EXPECT_TRUE(fixtures::sameBytes(roundTrip("-lh3-", packLh3(data, false), data), data));
    // LArc's ring starts filled with a pattern that matches may use.
    const std::string fromRing = std::string(13, '\x05') + "tail";
    EXPECT_EQ(roundTrip("-lz5-", packLz5(fromRing, true), fromRing), fromRing);
    // Long enough to make the adaptive tree halve its counts.
    std::string big;
    for (int i = 0; i < 40; i++) big += data;
    EXPECT_TRUE(fixtures::sameBytes(roundTrip("-lh1-", packLh1(big.substr(0, 70000)), big.substr(0, 70000)),
                                    big.substr(0, 70000)));
}

TEST_F(LhaDecodeTest, StoredFolderAndCorruptMembers) {
    EXPECT_EQ(roundTrip("-lh0-", "stored bytes", "stored bytes"), "stored bytes");
    EXPECT_EQ(roundTrip("-lz4-", "stored bytes", "stored bytes"), "stored bytes");
    EXPECT_EQ(roundTrip("-lhd-", "", "xxxx"), "");  // a folder entry yields no data
    const std::string folderEntry = lhaArchive("-lhd-", "sub", "", 0);
    dir.write("folders.lzh", folderEntry.substr(0, folderEntry.size() - 1) + lhaArchive("-lh0-", "sub/a.mid", "a", 1));
    const std::string folders = dir.str() + "/folders.lzh";
    EXPECT_EQ(fixtures::memberNames(folders), "sub,sub/a.mid");
    std::string name = folders;
    char *names[] = {&name[0]};
    int count = 1;
    char **list = expandArchiveMembers(&count, names);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(count, 1);  // the folder entry is not a song to play
    EXPECT_EQ(std::string(list[0]), folders + "#sub/a.mid");
    freeStringArray(list);
    // A member whose data ends long before its stated size stops at the end.
    const std::string data = songLike();
    const std::string packed = packLzs(data);
    const std::string cut = roundTrip("-lzs-", packed.substr(0, packed.size() / 2), std::string(1 << 30, '\0').substr(0, 1 << 20));
    EXPECT_LT(cut.size(), data.size());
    EXPECT_TRUE(fixtures::isPrefix(cut, data));
    // -lh5-: a block whose code-length table holds one code of length 1.
    MsbBitWriter w;
    w.put(1, 16);  // block size
    w.put(1, 5);   // one code-length code
    w.put(1, 3);   // of length 1: an incomplete table
    w.put(0, 32);
    testing::internal::CaptureStderr();
    EXPECT_EQ(roundTrip("-lh5-", w.finish(), std::string(100, 'x')), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Decode: Bad table (5)\n");
    // -lh2- is listed but has no decoder; unknown ids end the listing.
    const std::string lh2 = lhaArchive("-lh2-", "a.mid", "x", 1);
    dir.write("ids.lzh", lh2.substr(0, lh2.size() - 1) + lhaArchive("-lh3-", "b.mid", "x", 1));
    EXPECT_EQ(fixtures::memberNames(dir.str() + "/ids.lzh"), "a.mid,b.mid");
    EXPECT_EQ(readMember(dir.str() + "/ids.lzh#a.mid"), "<none>");
    dir.write("odd.lzh", lhaArchive("-lhx-", "a.mid", "x", 1));
    EXPECT_EQ(fixtures::memberNames(dir.str() + "/odd.lzh"), "");
}

TEST_F(LhaDecodeTest, MethodsPackedByTheJlhaLibrary) {
    const std::string data = std::string(KESTRUNE_SOURCE_DIR) + "/tests/stream/data/";
    const std::string text = fixtures::readFile(data + "jlha_methods.txt");
    ASSERT_GT(text.size(), 30000u);
    const std::string archive = data + "jlha_methods.lzh";
    EXPECT_EQ(fixtures::memberNames(archive), "lh1.txt,lh3.txt,lzs.txt,lz5.txt");
    for (const char *member : {"lh1.txt", "lh3.txt", "lzs.txt", "lz5.txt"}) {
        SCOPED_TRACE(member);
        const std::string got = readMember(archive + "#" + member);
        ASSERT_EQ(got.size(), text.size());
        EXPECT_TRUE(got == text) << "first difference at byte "
                                 << std::mismatch(got.begin(), got.end(), text.begin()).first - got.begin();
    }
}

TEST_F(LhaDecodeTest, SelfExtractingPrefixAndNameConventions) {
    const std::string body = lhaArchive("-lh0-", "SONG.MID", "abc", 3);
    dir.write("sfx.lzh", std::string("MZ") + std::string(700, '\x90') + body);
    EXPECT_EQ(fixtures::memberNames(dir.str() + "/sfx.lzh"), "song.mid");  // no lower case: made lower case
    EXPECT_EQ(readMember(dir.str() + "/sfx.lzh#song.mid"), "abc");
    dir.write("path.lzh", lhaArchive("-lh0-", "DIR\\Sub.mid", "abc", 3));
    EXPECT_EQ(fixtures::memberNames(dir.str() + "/path.lzh"), "DIR/Sub.mid");
}

TEST(Explode, AllFourVariants) {
    ScratchDir dir;
    freeArchiveCache();
    std::string data = songLike() + std::string(400, 'e') + "eeeeeeeeee";  // long runs: the extra length byte
    static const uint16_t kFlags[] = {0x06, 0x04, 0x02, 0x00};  // 8 KB/3 trees, 4 KB/3, 8 KB/2, 4 KB/2
    static const int kMethods[] = {AM_IMPLODE_8K3, AM_IMPLODE_4K3, AM_IMPLODE_8K2, AM_IMPLODE_4K2};
    std::string zip;
    for (int v = 0; v < 4; v++) {
        // ZIP flag bits: 0x02 the 8 KB window, 0x04 three trees.
        const uint16_t flags = static_cast<uint16_t>((v == 0 || v == 2 ? 0x02 : 0) | (v < 2 ? 0x04 : 0));
        EXPECT_EQ(flags, kFlags[v]);
        zip += zipEntry("v" + std::to_string(v) + ".mid", 6, flags, implode(data, v), static_cast<uint32_t>(data.size()));
    }
    dir.write("imploded.zip", zip);
    const ArchiveMember *m = archiveMembers((dir.str() + "/imploded.zip").c_str());
    for (int v = 0; v < 4; v++, m = m ? m->next : nullptr) {
        SCOPED_TRACE(v);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->method, kMethods[v]);
        EXPECT_TRUE(fixtures::sameBytes(readMember(dir.str() + "/imploded.zip#v" + std::to_string(v) + ".mid"), data));
    }
    // A tree that does not describe every symbol, and a truncated member.
    std::string bad = implode(data, 1);
    bad[0] = 0;  // one run: 16 literal lengths instead of 256
    std::string cut = implode(data, 0).substr(0, 600);
    dir.write("bad.zip", zipEntry("bad.mid", 6, 0x04, bad, static_cast<uint32_t>(data.size())) +
                             zipEntry("cut.mid", 6, 0x06, cut, static_cast<uint32_t>(data.size())));
    EXPECT_EQ(readMember(dir.str() + "/bad.zip#bad.mid"), "");
    const std::string part = readMember(dir.str() + "/bad.zip#cut.mid");
    // What the data held, and no run of made-up bytes up to the stated size.
    EXPECT_GT(part.size(), 200u);
    EXPECT_LT(part.size(), data.size() / 2);
    EXPECT_TRUE(fixtures::isPrefix(part, data));
    freeArchiveCache();
}

}  // namespace
