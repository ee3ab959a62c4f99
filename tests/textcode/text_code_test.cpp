// Text code conversion: the modes chosen by name, detection of the input
// code, the JIS escapes, half-width kana, cutting and in-place conversion.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/settings.h"
#include "textcode/japanese_text.h"
#include "textcode/text_code.h"

namespace {

// Checks text conversion, detection of the input code and the choice of the output code against
// tables of bytes. convert() runs one conversion from a copy of the text into a buffer of the
// given size, or of six bytes per input byte plus one when size is 0, and checks that the guard
// bytes and the source are untouched. A null output code, like kKeepKanaCode, depends on the
// player's setting, which is resolved once and kept. The fixture therefore clears the setting and
// resets the kept state around each test.
std::string convert(const std::string &text, const char *outputCode, const char *inputCode = nullptr,
                    size_t size = 0) {
    std::string source = text;
    if (size == 0) size = 6 * text.size() + 1;
    std::string out(size + 8, '\x55');  // guard bytes past the buffer
    convertText(&source[0], &out[0], size, inputCode, outputCode);
    for (size_t i = size; i < out.size(); ++i) EXPECT_EQ(out[i], '\x55') << "written past the buffer";
    EXPECT_EQ(source, text) << "the source changed";
    return std::string(out.c_str());
}

// The run's codes come from the -t setting: each test names its own.
class TextCodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The original pointer is set aside and the setting cleared, so the free in useSetting
        // cannot release the player's own string.
        saved_ = playerSettings().outputTextCode;
        playerSettings().outputTextCode = nullptr;
        resetTextCodeState();
    }
    void TearDown() override {
        // Releases what the test put there before the saved pointer goes back; the reset then
        // drops codes resolved from the test's setting.
        free(playerSettings().outputTextCode);
        playerSettings().outputTextCode = saved_;
        resetTextCodeState();
    }
    void useSetting(const char *setting) {
        free(playerSettings().outputTextCode);
        // A heap copy, because the setting is released with free. A null argument leaves it unset.
        playerSettings().outputTextCode = setting ? strdup(setting) : nullptr;
        resetTextCodeState();
    }

private:
    char *saved_ = nullptr;
};

const char *const kEveryOutput[] = {nullptr, "nocnv", "ascii", "1251", "SJIS", "SJISK", "EUC",
                                    "EUCK",  "JIS",   "JISK",  "UTF8", "UTF8K", kKeepKanaCode};

TEST_F(TextCodeTest, PrintableAsciiIsKeptWhateverTheOutputCode) {
    const std::string text = "Title ~ {Song} 1.2 \\ |";
    for (const char *code : kEveryOutput) {
        EXPECT_EQ(convert(text, code), text) << (code ? code : "(run code)");
        // Six bytes hold five letters and the terminator.
        EXPECT_EQ(convert(text, code, nullptr, 6), "Title") << "cut to the buffer";
    }
}

// With "ascii", each control byte, 0x7F and each byte from 0x80 up turns into one dot, so
// "\x82\xA0" gives two. With "1251", 0xC0 becomes 0xE1 and 0xE0 becomes 0xC1, while 0x80, 0xA8,
// 0xB8 and the newline pass unchanged. Code names match in either case, and an unknown name copies
// the text as "nocnv" does.
TEST_F(TextCodeTest, SimpleModes) {
    struct Case {
        const char *code;
        std::string in, out;
    } cases[] = {
        {"ascii", "a\tb\xE9", "a.b."},
        {"ASCII", "x\x7F\x82\xA0y", "x...y"},
        {"1251", "\xC0\xE0\xA8", "\xE1\xC1\xA8"},
        {"1251", "\x80\xB8\xDF\xFF\n", "\x80\xB8\xF1\xD1\n"},
        {"NoCnv", "\x82\xA0\n\xFF", "\x82\xA0\n\xFF"},
        {"no-such-code", "\x82\xA0\n", "\x82\xA0\n"},
    };
    for (const Case &c : cases) EXPECT_EQ(convert(c.in, c.code), c.out) << c.code;
}

TEST_F(TextCodeTest, DetectionOfTheInputCode) {
    // Bytes that fit both codes leave the choice open, and a text that stays open counts as
    // Shift_JIS. In "ab\xA4\xA2\xB0\xEC" the first pair is open and the second decides for EUC,
    // since 0xEC is at or above 0xE0. A tab is enough to make a text no longer Ascii. Texts with
    // JIS escapes share the EucJis kind.
    struct Case {
        std::string text;
        TextKind kind;
    } cases[] = {
        {"plain text", TextKind::Ascii},
        {"\x1B$B$\"\x1B(B", TextKind::EucJis},
        {"line\n\x1B$B$\"\x1B(B", TextKind::EucJis},  // an escape after a line end
        {"\xB0\xE0", TextKind::EucJis},                // second byte 0xE0 or above
        {"ab\xA4\xA2\xB0\xEC", TextKind::EucJis},
        {"\xB1\xB2\xB3\xB4", TextKind::Sjis},          // pairs in 0xA1..0xDF: undecided
        {"\x82\xA0", TextKind::Sjis},
        {"\xA0\xA1", TextKind::Sjis},
        {"\xE0\x40", TextKind::Sjis},
        {"\xF0\xFD", TextKind::EucJis},                // no Shift_JIS trail byte
        {"\xB1", TextKind::Sjis},                      // a half-width kana at the end
        {"\x80", TextKind::Sjis},
        {"tab\t", TextKind::Sjis},
    };
    for (const Case &c : cases) {
        const auto *bytes = reinterpret_cast<const uint8_t *>(c.text.data());
        EXPECT_EQ(detectTextKind(bytes, c.text.size()), c.kind) << ::testing::PrintToString(c.text);
    }
}

// EUC adds 0x80 to row and cell, giving 0xA4 0xA2, and JIS writes them as the plain bytes '$' and
// '"' between escapes. One opening escape serves a run of letters, and the closing one comes
// before the next ASCII character, a newline included, or at the end of the text.
TEST_F(TextCodeTest, JapaneseConversions) {
    // Some strings are split in two because a hex escape takes in every hex digit that follows:
    // "\xA0a" would be read as one number.
    struct Case {
        std::string in;
        const char *out;
        const char *input;
        std::string expected;
    } cases[] = {
        // Shift_JIS 0x82 0xA0 is row 0x24, cell 0x22.
        {"\x82\xA0", "EUC", nullptr, "\xA4\xA2"},
        {"\x82\xA0", "JIS", nullptr, "\x1B$B$\"\x1B(B"},
        {"\x82\xA0" "a", "JIS", nullptr, "\x1B$B$\"\x1B(B" "a"},
        {"\x82\xA0" "\n", "JIS", nullptr, "\x1B$B$\"\x1B(B\n"},
        {"\x82\xA0\x82\xA2" "ab", "JIS", nullptr, "\x1B$B$\"$$\x1B(B" "ab"},
        {"\x82\xA0", "UTF8", nullptr, "\xE3\x81\x82"},
        {"\xA4\xA2\xB0\xEC", "SJIS", nullptr, "\x82\xA0\x88\xEA"},
        {"\xA4\xA2", "SJIS", "EUC", "\x82\xA0"},
        {"\xA4\xA2", "SJIS", "ujis", "\x82\xA0"},
        {"\x1B$B$\"\x1B(Bz", "SJIS", nullptr, "\x82\xA0z"},
        {"\x1B$@$\"", "EUC", "JIS", "\xA4\xA2"},
        {"\x1B$(B$\"", "EUC", "JIS", "\xA4\xA2"},
        {"\x1B(I" "1" "\x1B(J" "1", "EUCK", "JIS", "\x8E\xB1" "1"},
        {"\x0E" "12" "\x0F" "3", "EUCK", "JIS", "\x8E\xB1\x8E\xB2" "3"},
        {"\x1B$(DAB", "EUC", "JIS", "\x1B$(DAB"},  // another set's escape passes as it is
        {"\x8E\xB1\xA4\xA2", "SJISK", "EUC", "\xB1\x82\xA0"},
        {"\x82\xA0", "SJIS", "SJIS", "\x82\xA0"},
        // Lone and invalid bytes stay within the buffer and go on as bytes.
        {"a\x82", "EUC", "SJIS", "a\x82"},
        {"\x82\x0A", "EUC", "SJIS", "\x82\x0A"},
        {"\x80z", "UTF8", nullptr, "\xEF\xBF\xBDz"},
        {"\xA4\xA2\xFF", "UTF8", "EUC", "\xE3\x81\x82\xEF\xBF\xBD"},
        // Row 0x29 has no letters: no Unicode for it.
        {"\x85\x40", "UTF8", "SJIS", "\xEF\xBF\xBD"},
        // A valid UTF-8 text stays as it is for UTF-8 output.
        {"\xE3\x81\x82\xE2\x99\xAA", "UTF8", nullptr, "\xE3\x81\x82\xE2\x99\xAA"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(convert(c.in, c.out, c.input), c.expected)
            << ::testing::PrintToString(c.in) << " to " << c.out;
}

// By default a kana and a following voice mark join into one full-width letter where such a letter
// exists, so 0xB6 0xDE gives the single letter 0xA5 0xAC. The codes ending in K keep both
// half-width: EUCK puts 0x8E before each, and JISK drops the top bit, which gives '6' and '^'.
// JISK also goes from kana straight to the two-byte set without passing through ASCII.
TEST_F(TextCodeTest, HalfWidthKana) {
    struct Case {
        std::string in;
        const char *out;
        std::string expected;
    } cases[] = {
        {"\xB1\xB2", "EUC", "\xA5\xA2\xA5\xA4"},              // ｱｲ to full width
        {"\xB6\xDE", "EUC", "\xA5\xAC"},                      // ｶﾞ: one voiced letter
        {"\xCA\xDF\xCA\xDE", "EUC", "\xA5\xD1\xA5\xD0"},      // ﾊﾟﾊﾞ
        {"\xB3\xDE", "EUC", "\xA5\xF4"},                      // ｳﾞ
        {"\xB1\xDE", "EUC", "\xA5\xA2\xA1\xAB"},              // ｱﾞ: no such letter, the mark on its own
        {"\xB6\xDF", "EUC", "\xA5\xAB\xA1\xAC"},              // ｶﾟ
        {"\xA4\xA1\xDE", "EUC", "\xA1\xA2\xA1\xA3\xA1\xAB"},  // punctuation and a lone mark
        {"\xB6\xDE", "SJIS", "\x83\x4B"},
        {"\xB6\xDE", "UTF8", "\xE3\x82\xAC"},
        {"\xB6\xDE", "JIS", "\x1B$B%,\x1B(B"},
        {"\xB6\xDE", "EUCK", "\x8E\xB6\x8E\xDE"},
        {"\xB6\xDE", "SJISK", "\xB6\xDE"},
        {"\xB6\xDE" "a", "JISK", "\x1B(I" "6^" "\x1B(B" "a"},
        {"\xB6\x82\xA0", "JISK", "\x1B(I" "6" "\x1B$B$\"\x1B(B"},
        {"\xB6\xDE", "UTF8K", "\xEF\xBD\xB6\xEF\xBE\x9E"},
    };
    // The input code is named because bytes such as 0xB1 0xB2 would also be valid EUC.
    for (const Case &c : cases)
        EXPECT_EQ(convert(c.in, c.out, "SJIS"), c.expected) << ::testing::PrintToString(c.in) << " to " << c.out;
}

// A text that does not fit is cut before a whole letter or escape: every
// cut is a prefix of the whole result that ends between letters, and an
// ISO-2022-JP result is always back in ASCII.
TEST_F(TextCodeTest, CutsOnlyBetweenLettersAndEscapes) {
    // The letters b and c start new literals because they are hex digits and would otherwise join
    // the escape before them.
    const std::string text = "a\x82\xA0\x82\xA2" "b\xB6\xDE\xB1" "c\x88\xEA";
    struct Case {
        const char *out;
        // In the EUC row 'a' ends at 1, the next two letters at 3 and 5, 'b' at 6, the joined kana
        // at 8, and so on to 13. SJISK and nocnv keep the kana and its mark apart, hence the extra
        // boundary. Even nocnv, which copies bytes, does not split a two-byte letter.
        std::vector<size_t> boundaries;  // lengths of the whole result's letter prefixes
    } cases[] = {
        {"EUC", {0, 1, 3, 5, 6, 8, 10, 11, 13}},
        {"SJIS", {0, 1, 3, 5, 6, 8, 10, 11, 13}},
        {"SJISK", {0, 1, 3, 5, 6, 7, 8, 9, 10, 12}},
        {"UTF8", {0, 1, 4, 7, 8, 11, 14, 15, 18}},
        {"nocnv", {0, 1, 3, 5, 6, 7, 8, 9, 10, 12}},
    };
    for (const Case &c : cases) {
        const std::string whole = convert(text, c.out, "SJIS");
        // The last boundary must equal the full length, or the table does not fit the text and the
        // cuts below mean nothing.
        ASSERT_EQ(whole.size(), c.boundaries.back()) << c.out;
        // Runs from room for the terminator alone up to the size that holds the whole result with
        // its terminator.
        for (size_t size = 1; size <= whole.size() + 1; ++size) {
            // The longest prefix that leaves a byte for the terminator. For EUC and size 5 there
            // is room for 4 bytes, so the cut falls at 3.
            size_t expected = 0;
            for (size_t b : c.boundaries)
                if (b <= size - 1) expected = b;
            EXPECT_EQ(convert(text, c.out, "SJIS", size), whole.substr(0, expected)) << c.out << " size " << size;
        }
    }
    // ISO-2022-JP: every cut is closed back to ASCII.
    const std::string open = "\x1B$B", close = "\x1B(B";
    // A two-byte letter fits only if its closing escape fits too. "a" with one such letter takes 1
    // + 3 + 2 + 3 = 9 bytes, so sizes 2 to 9 give just "a" and size 10 is the first to give more.
    // The next letter in the same run adds only two bytes.
    const std::string jisCuts[] = {
        "",
        "a",
        "a" + open + "$\"" + close,
        "a" + open + "$\"$$" + close,
        "a" + open + "$\"$$" + close + "b",
        "a" + open + "$\"$$" + close + "b" + open + "%," + close,
        "a" + open + "$\"$$" + close + "b" + open + "%,%\"" + close,
        "a" + open + "$\"$$" + close + "b" + open + "%,%\"" + close + "c",
        "a" + open + "$\"$$" + close + "b" + open + "%,%\"" + close + "c" + open + "0l" + close,
    };
    EXPECT_EQ(convert(text, "JIS", "SJIS"), jisCuts[8]);
    for (size_t size = 1; size <= jisCuts[8].size() + 1; ++size) {
        std::string expected;
        // The cuts are in order of length, so the last one that fits is the longest.
        for (const std::string &cut : jisCuts)
            if (cut.size() <= size - 1) expected = cut;
        EXPECT_EQ(convert(text, "JIS", "SJIS", size), expected) << "size " << size;
    }
}

TEST_F(TextCodeTest, InPlaceConversion) {
    // Modes that cannot grow write over the text; the others go through a
    // second buffer of the same size, and a cut keeps whole letters.
    char ascii[] = "a\tb";
    convertText(ascii, nullptr, sizeof ascii, nullptr, "ascii");
    EXPECT_STREQ(ascii, "a.b");
    // The result needs nine bytes and a terminator, more than the three bytes of text but within
    // the 16 of the array.
    char room[16] = "\x82\xA0" "a";
    convertText(room, nullptr, sizeof room, nullptr, "JIS");
    EXPECT_STREQ(room, "\x1B$B$\"\x1B(B" "a");
    // The array has five bytes. Two UTF-8 letters would need six and a terminator, so only the
    // first is kept.
    char tight[] = "\x82\xA0\x82\xA2";
    convertText(tight, nullptr, sizeof tight, nullptr, "UTF8");
    EXPECT_STREQ(tight, "\xE3\x81\x82");
    char copy[] = "Ly\x82\xA0ric";
    // The size given is 4, not that of the array. Three bytes would end in the middle of the
    // two-byte letter, so the cut moves back to "Ly".
    convertText(copy, nullptr, 4, nullptr, "nocnv");
    EXPECT_STREQ(copy, "Ly");
}

// A setting resolves to two codes: plain, used when no output code is given, and kana, used for
// kKeepKanaCode. Several names lead to EUC, "jisk" keeps the kana in both, an unset setting means
// SJIS, and an unknown name means no conversion.
TEST_F(TextCodeTest, SettingsResolveToCodes) {
    struct Case {
        const char *setting;
        const char *plain, *kana;
    } cases[] = {
        {nullptr, "SJIS", "SJISK"}, {"SJIS", "SJIS", "SJISK"},   {"sjis", "SJIS", "SJISK"},
        {"ascii", "ASCII", "ASCII"}, {"NOCNV", "NOCNV", "NOCNV"}, {"euc", "EUC", "EUCK"},
        {"ujis", "EUC", "EUCK"},     {"japanese", "EUC", "EUCK"}, {"ja", "EUC", "EUCK"},
        {"jisk", "JISK", "JISK"},    {"JISk", "JISK", "JISK"},    {"JIS", "JIS", "JISK"},
        {"utf8", "UTF8", "UTF8K"},   {"UTF-8", "UTF8", "UTF8K"},  {"1251", "1251", "1251"},
        {"klingon", "NOCNV", "NOCNV"},
    };
    for (const Case &c : cases) {
        const ResolvedTextCode codes = resolveTextCodeSetting(c.setting);
        EXPECT_STREQ(codes.plain, c.plain) << (c.setting ? c.setting : "(unset)");
        EXPECT_STREQ(codes.kana, c.kana) << (c.setting ? c.setting : "(unset)");
    }
}

// "auto" follows the locale: the first of LC_ALL, LC_CTYPE and LANG set.
TEST_F(TextCodeTest, AutoFollowsTheLocale) {
    // A variable that is set but empty counts as unset, so with LC_ALL "" the choice passes to
    // LC_CTYPE. A set LC_ALL of "C" wins over a UTF-8 LANG. A locale that does not name UTF-8
    // gives SJIS.
    struct Case {
        const char *lcAll, *lcCtype, *lang;
        const char *plain;
    } cases[] = {
        {nullptr, nullptr, "C.UTF-8", "UTF8"},
        {nullptr, nullptr, "ja_JP.utf8", "UTF8"},
        {nullptr, nullptr, "C", "SJIS"},
        {nullptr, nullptr, nullptr, "SJIS"},
        {"C", nullptr, "en_US.UTF-8", "SJIS"},
        {"", "ja_JP.UTF-8", "C", "UTF8"},
        {"ja_JP.SJIS", nullptr, nullptr, "SJIS"},
    };
    const char *names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    // Copies, because the pointers from getenv may not survive the setenv calls below.
    std::string saved[3];
    // Tells a variable that was unset from one that was empty, so each can be put back as it was.
    bool had[3];
    for (int i = 0; i < 3; ++i) {
        const char *v = getenv(names[i]);
        had[i] = v != nullptr;
        if (v) saved[i] = v;
    }
    for (const Case &c : cases) {
        const char *values[] = {c.lcAll, c.lcCtype, c.lang};
        for (int i = 0; i < 3; ++i) {
            // A null in the table means the variable must be absent, not empty.
            if (values[i])
                setenv(names[i], values[i], 1);
            else
                unsetenv(names[i]);
        }
        EXPECT_STREQ(resolveTextCodeSetting("auto").plain, c.plain) << (c.lang ? c.lang : "");
        EXPECT_STREQ(resolveTextCodeSetting("AUTO").plain, c.plain);
    }
    for (int i = 0; i < 3; ++i) {
        if (had[i])
            setenv(names[i], saved[i].c_str(), 1);
        else
            unsetenv(names[i]);
    }
}

TEST_F(TextCodeTest, TheRunCodeIsResolvedOnceAndKept) {
    useSetting("EUC");
    EXPECT_EQ(convert("\x82\xA0", nullptr), "\xA4\xA2");
    EXPECT_STREQ(resolvedTextCode().plain, "EUC");
    // Changes the setting directly and not through useSetting, which would reset the resolved
    // codes and defeat the check.
    free(playerSettings().outputTextCode);
    playerSettings().outputTextCode = strdup("JIS");
    EXPECT_EQ(convert("\x82\xA0", nullptr), "\xA4\xA2") << "a later setting does not change it";
    // The kana code was kept from the EUC setting as well, so the kana comes out in its EUC form
    // with 0x8E in front.
    EXPECT_EQ(convert("\xB1", kKeepKanaCode), "\x8E\xB1");
    useSetting("1251");
    EXPECT_EQ(convert("\xC0", nullptr), "\xE1");
    useSetting("SJIS");
    // Keeping the kana returns the byte unchanged, while the plain code of the same setting widens
    // it to 0x83 0x41.
    EXPECT_EQ(convert("\xB1", kKeepKanaCode, "SJIS"), "\xB1");
    EXPECT_EQ(convert("\xB1", nullptr, "SJIS"), "\x83\x41");
}

}  // namespace
