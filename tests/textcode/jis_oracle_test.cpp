// Every JIS X 0208 letter converted in every direction the converter knows,
// checked against the system's iconv as an independent oracle.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_dir.h"
#include "textcode/text_code.h"

namespace {

std::string readFile(const std::string &name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A piece of text without a closing line end is dropped, and empty lines are kept. Both matter
// below, where the index of a line stands for the index of a code.
std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            out.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

// The source is copied because the converter takes a writable pointer. Six bytes of room per input
// byte leave space for growth: a lone two-byte letter becomes 3 + 2 + 3 = 8 bytes in ISO-2022-JP,
// with 13 at hand. The result ends at its first NUL.
std::string convert(const std::string &text, const char *input, const char *output) {
    std::string source = text;
    const size_t size = 6 * text.size() + 1;
    std::string out(size, '\0');
    convertText(&source[0], &out[0], size, input, output);
    return std::string(out.c_str());
}

class JisOracle : public ::testing::Test {
protected:
    static bool haveIconv() { return std::system("iconv --version >/dev/null 2>&1") == 0; }

    // iconv from one code to another over a file; the result as bytes.
    std::string iconv(const std::string &data, const char *from, const char *to, bool skipInvalid = false) {
        // Each call writes over the files of the call before, so the result is read into a string
        // before returning.
        const std::string in = dir_.write("in.txt", data);
        const std::string out = (dir_.path() / "out.txt").string();
        const std::string command = std::string("iconv ") + (skipInvalid ? "-c " : "") + "-f " + from + " -t " + to +
                                    " <'" + in + "' >'" + out + "' 2>/dev/null";
        const int rc = std::system(command.c_str());
        // With -c iconv drops what it cannot convert and may still report failure, so the exit
        // status counts only for input that must convert whole.
        if (!skipInvalid) {
            EXPECT_EQ(rc, 0) << command;
        }
        return readFile(out);
    }

    ScratchDir dir_;
};

TEST_F(JisOracle, EveryLetterInEveryDirection) {
    if (!haveIconv()) GTEST_SKIP() << "iconv is not installed";
    // Every row and cell as EUC-JP, one per line; iconv leaves the lines of
    // unassigned codes empty.
    std::string allPairs;
    // The high bit turns a row and cell into EUC-JP: row 0x24, cell 0x22 gives 0xA4 0xA2.
    for (int row = 0x21; row <= 0x7E; ++row)
        for (int cell = 0x21; cell <= 0x7E; ++cell) {
            allPairs += static_cast<char>(row | 0x80);
            allPairs += static_cast<char>(cell | 0x80);
            allPairs += '\n';
        }
    const std::vector<std::string> utf8All = lines(iconv(allPairs, "EUC-JP", "UTF-8", true));
    ASSERT_EQ(utf8All.size(), 94u * 94u);
    std::vector<std::string> eucLetters;
    std::string eucText;
    for (size_t i = 0; i < utf8All.size(); ++i) {
        if (utf8All[i].empty()) continue;
        eucLetters.push_back(allPairs.substr(3 * i, 2));
        eucText += allPairs.substr(3 * i, 3);
    }
    ASSERT_EQ(eucLetters.size(), 6879u) << "JIS X 0208 has 6,879 letters";

    const std::string sjisText = iconv(eucText, "EUC-JP", "SHIFT_JIS");
    const std::string jisText = iconv(eucText, "EUC-JP", "ISO-2022-JP");
    const std::string utf8Text = iconv(eucText, "EUC-JP", "UTF-8");
    // The first name labels failures, the other two are the converter's own. UTF-8 has no input
    // name, so it serves as a target only.
    const struct {
        const char *name, *input, *output;
        const std::string &text;
    } codes[] = {
        {"EUC-JP", "EUC", "EUC", eucText},
        {"Shift_JIS", "SJIS", "SJIS", sjisText},
        {"ISO-2022-JP", "JIS", "JIS", jisText},
        {"UTF-8", nullptr, "UTF8", utf8Text},
    };

    // The whole text, its input code detected, and letter by letter with
    // the input code named.
    for (const auto &from : codes) {
        if (!from.input) continue;
        const std::vector<std::string> fromLines = lines(from.text);
        ASSERT_EQ(fromLines.size(), 6879u) << from.name;
        for (const auto &to : codes) {
            // A long text gives the detection enough to go by. A single EUC-JP letter such as 0xB1
            // 0xB2 could as well be two Shift_JIS kana, hence the named input in the loop below.
            EXPECT_TRUE(convert(from.text, nullptr, to.output) == to.text) << from.name << " to " << to.name;
            const std::vector<std::string> toLines = lines(to.text);
            int wrong = 0;
            for (size_t i = 0; i < fromLines.size(); ++i) {
                // ISO-2022-JP is back in ASCII before a line end, so each of its lines carries its
                // own escapes and converts alone.
                const std::string got = convert(fromLines[i], from.input, to.output);
                // The count goes up for each mismatch, but only the first five are printed, so a
                // broken table does not flood the log.
                if (got != toLines[i] && ++wrong <= 5)
                    ADD_FAILURE() << from.name << " to " << to.name << ": " << ::testing::PrintToString(fromLines[i])
                                  << " gave " << ::testing::PrintToString(got) << ", iconv "
                                  << ::testing::PrintToString(toLines[i]);
            }
            EXPECT_EQ(wrong, 0) << from.name << " to " << to.name;
        }
    }
}

TEST_F(JisOracle, HalfWidthKanaKept) {
    if (!haveIconv()) GTEST_SKIP() << "iconv is not installed";
    std::string sjis;
    // The 63 half-width kana take one byte each in Shift_JIS. The output codes ending in K keep
    // them half width, as iconv does; without the K they would be widened and differ from it.
    for (int k = 0xA1; k <= 0xDF; ++k) {
        sjis += static_cast<char>(k);
        sjis += '\n';
    }
    EXPECT_TRUE(convert(sjis, "SJIS", "EUCK") == iconv(sjis, "SHIFT_JIS", "EUC-JP"));
    EXPECT_TRUE(convert(sjis, "SJIS", "UTF8K") == iconv(sjis, "SHIFT_JIS", "UTF-8"));
    const std::string euc = iconv(sjis, "SHIFT_JIS", "EUC-JP");
    // 0x8E pairs alone look like Shift_JIS to the detection: named.
    EXPECT_TRUE(convert(euc, "EUC", "SJISK") == sjis);
}

TEST_F(JisOracle, CyrillicToKoi8) {
    if (!haveIconv()) GTEST_SKIP() << "iconv is not installed";
    std::string letters;
    // The 64 letters from 0xC0 up are Windows-1251 input; the code named 1251 turns them into
    // KOI8-R, so 0xC0 becomes 0xE1.
    for (int c = 0xC0; c <= 0xFF; ++c) letters += static_cast<char>(c);
    EXPECT_TRUE(convert(letters, nullptr, "1251") == iconv(letters, "CP1251", "KOI8-R"));
}

}  // namespace
