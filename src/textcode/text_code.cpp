// Text code conversion: the output code resolved from the -t setting, the
// choice of mode by code name, and the one-byte modes (ASCII, Cyrillic).
#include "textcode/text_code.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "core/settings.h"
#include "textcode/japanese_text.h"
#include "textcode/text_code_state.h"

namespace {

bool contains(const char *text, const char *part) { return strstr(text, part) != nullptr; }

// Folds ASCII letters only, whatever the C locale is. The last test is true only when both strings
// end together, so "asci" does not equal "ascii".
bool equalsIgnoringCase(const char *a, const char *b) {
    for (; *a && *b; ++a, ++b) {
        const char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a - 'A' + 'a') : *a;
        const char y = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b - 'A' + 'a') : *b;
        if (x != y) return false;
    }
    return *a == *b;
}

// `part` must be given in lower case, because only the letters of `text` are folded.
bool containsIgnoringCase(const char *text, const char *part) {
    const size_t k = strlen(part);
    for (const char *p = text; *p; ++p) {
        bool same = true;
        for (size_t i = 0; i < k && same; ++i) {
            char x = p[i];
            // The text ended inside the comparison, so what is left is shorter than `part` and no
            // later start can match either.
            if (!x) return false;
            if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
            same = x == part[i];
        }
        if (same) return true;
    }
    return false;
}

// Matches the name anywhere in the text, but only in all upper or all lower case: "Utf8" is not
// found.
bool isUtf8Name(const char *name) {
    return contains(name, "UTF8") || contains(name, "utf8") || contains(name, "UTF-8") || contains(name, "utf-8");
}

// A locale such as "C.UTF-8" or "ja_JP.utf8": the first of LC_ALL, LC_CTYPE
// and LANG that is set decides, as for the C library.
bool localeIsUtf8() {
    const char *value = nullptr;
    for (const char *name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        value = getenv(name);
        // An empty variable counts as unset and the search goes on. With LC_ALL="C" and
        // LANG="ja_JP.UTF-8" the loop stops at LC_ALL, so the answer is no.
        if (value && *value) break;
    }
    // `value` is still null here when the last variable tried, LANG, is not set.
    return value && (containsIgnoringCase(value, "utf-8") || containsIgnoringCase(value, "utf8"));
}

enum class Mode { Copy, Ascii, Cyrillic, Japanese };

// `target` steers the conversion in Japanese mode only; the other modes fill it with Copy, which
// also keeps inputKind() from trying UTF-8 for them.
struct Choice {
    Mode mode;
    JapaneseTarget target;
};

// The mode for an output code name other than null and the keep-kana marker.
Choice chooseMode(const char *name) {
    if (equalsIgnoringCase(name, "nocnv")) return {Mode::Copy, {JapaneseCode::Copy, true}};
    if (equalsIgnoringCase(name, "ascii")) return {Mode::Ascii, {JapaneseCode::Copy, true}};
    if (equalsIgnoringCase(name, "1251")) return {Mode::Cyrillic, {JapaneseCode::Copy, true}};
    // The names are held in place (an empty one ends an entry's list), so the
    // table needs no pointers and stays in read-only memory.
    static const struct {
        char names[4][8];
        JapaneseCode code;
        bool keepKana;
    } kNames[] = {
        {{"UTF8K", "utf8k", "UTF-8K", "utf-8k"}, JapaneseCode::Utf8, true},
        {{"UTF8", "utf8", "UTF-8", "utf-8"}, JapaneseCode::Utf8, false},
        {{"EUCK", "euck", "ujisk", ""}, JapaneseCode::Euc, true},
        {{"SJISK", "sjisk", "", ""}, JapaneseCode::Sjis, true},
        {{"JISK", "jisk", "", ""}, JapaneseCode::Jis, true},
        {{"EUC", "euc", "ujis", ""}, JapaneseCode::Euc, false},
        {{"SJIS", "sjis", "", ""}, JapaneseCode::Sjis, false},
        {{"JIS", "jis", "", ""}, JapaneseCode::Jis, false},
    };
    for (const auto &entry : kNames)
        for (const char *n : entry.names)
            if (n[0] && contains(name, n)) return {Mode::Japanese, {entry.code, entry.keepKana}};
    // A name of no known code: the text stays as it is.
    return {Mode::Copy, {JapaneseCode::Copy, true}};
}

// A named input code decides without looking at the text. A name that matches none of the tests
// falls through to detection, but then the UTF-8 check is skipped, as it needs a null `inputCode`.
TextKind inputKind(const char *inputCode, const uint8_t *text, size_t length, const Choice &choice) {
    if (inputCode) {
        if (contains(inputCode, "EUC") || contains(inputCode, "euc") || contains(inputCode, "ujis"))
            return TextKind::EucJis;
        // Has to be tested before "JIS", which is a part of "SJIS".
        if (contains(inputCode, "SJIS") || contains(inputCode, "sjis")) return TextKind::Sjis;
        if (contains(inputCode, "JIS") || contains(inputCode, "jis")) return TextKind::EucJis;
    }
    const TextKind kind = detectTextKind(text, length);
    // Shift_JIS is also the answer for an undecided scan, so only that result is checked again as
    // possible UTF-8.
    if (!inputCode && kind == TextKind::Sjis && choice.target.code == JapaneseCode::Utf8 && isValidUtf8(text, length))
        return TextKind::Utf8;
    return kind;
}

// Control characters make this false, ESC among them. An ISO-2022-JP text is all 7-bit bytes, so
// its escapes are what keep it from passing as plain ASCII.
bool isPrintableAscii(const uint8_t *text, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (text[i] < 0x20 || text[i] > 0x7E) return false;
    return true;
}

// windows-1251 letters 0xC0..0xFF as KOI8-R; 0x80..0xBF stay as they are.
const uint8_t kCyrillicToKoi8[64] = {
    0xE1, 0xE2, 0xF7, 0xE7, 0xE4, 0xE5, 0xF6, 0xFA, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF, 0xF0,
    0xF2, 0xF3, 0xF4, 0xF5, 0xE6, 0xE8, 0xE3, 0xFE, 0xFB, 0xFD, 0xFF, 0xF9, 0xF8, 0xFC, 0xE0, 0xF1,
    0xC1, 0xC2, 0xD7, 0xC7, 0xC4, 0xC5, 0xD6, 0xDA, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xD0,
    0xD2, 0xD3, 0xD4, 0xD5, 0xC6, 0xC8, 0xC3, 0xDE, 0xDB, 0xDD, 0xDF, 0xD9, 0xD8, 0xDC, 0xC0, 0xD1,
};

// Works on bytes, not letters: a two-byte kanji whose bytes are both 0x7F or above becomes two
// dots.
uint8_t asciiByte(uint8_t c) { return c < 0x20 || c >= 0x7F ? '.' : c; }
// For example 0xC0 takes entry 0 and gives 0xE1, while 0xA8 is returned unchanged.
uint8_t cyrillicByte(uint8_t c) { return c >= 0xC0 ? kCyrillicToKoi8[c - 0xC0] : c; }

// Byte-for-byte modes: the result is never longer than the text, so they
// may write over it.
void mapBytes(const uint8_t *text, size_t length, uint8_t *out, size_t size, uint8_t (*map)(uint8_t)) {
    // `size` must be at least 1, or size - 1 would wrap around; convertText() returns early for 0.
    const size_t n = length < size - 1 ? length : size - 1;
    for (size_t i = 0; i < n; ++i) out[i] = map(text[i]);
    out[n] = '\0';
}

}  // namespace

// The tests run from top to bottom and the first match wins, so "SJIS" has to come before "JIS".
// The names returned are literals that chooseMode() understands, and they stay valid without an
// owner.
ResolvedTextCode resolveTextCodeSetting(const char *setting) {
    const char *text = setting;
    // Unset is the initial value "SJIS"; "auto" reads the locale.
    if (!text) text = "SJIS";
    // Only replaces the text, which then goes through the same tests: "auto" in a UTF-8 locale
    // ends as UTF8 and UTF8K.
    if (contains(text, "AUTO") || contains(text, "auto")) text = localeIsUtf8() ? "UTF8" : "SJIS";
    if (contains(text, "ASCII") || contains(text, "ascii")) return {"ASCII", "ASCII"};
    if (contains(text, "NOCNV") || contains(text, "nocnv")) return {"NOCNV", "NOCNV"};
    if (isUtf8Name(text)) return {"UTF8", "UTF8K"};
    if (contains(text, "1251")) return {"1251", "1251"};
    if (contains(text, "EUC") || contains(text, "euc") || contains(text, "ujis")) return {"EUC", "EUCK"};
    // Compared whole, as is "ja" below; a search for "ja" would also hit longer names that merely
    // contain it.
    if (strcmp(text, "japanese") == 0) return {"EUC", "EUCK"};
    if (contains(text, "SJIS") || contains(text, "sjis")) return {"SJIS", "SJISK"};
    if (contains(text, "JISk") || contains(text, "jisk")) return {"JISK", "JISK"};
    if (contains(text, "JIS") || contains(text, "jis")) return {"JIS", "JISK"};
    if (strcmp(text, "ja") == 0) return {"EUC", "EUCK"};
    return {"NOCNV", "NOCNV"};
}

ResolvedTextCode resolvedTextCode() {
    TextCodeState &S = textCodeState();
    if (!S.resolved) {
        S.codes = resolveTextCodeSetting(playerSettings().outputTextCode);
        S.resolved = true;
    }
    return S.codes;
}

void resetTextCodeState() { textCodeState() = TextCodeState{}; }

void convertText(char *source, char *destination, size_t size, const char *inputCode, const char *outputCode) {
    // Nothing is written in either case, not even a NUL. The test for 0 also protects each size -
    // 1 below.
    if (!source || size == 0) return;
    // The same buffer given twice is handled as in place, so memcpy() and convertJapanese() never
    // get identical source and output pointers.
    if (destination == source) destination = nullptr;
    const uint8_t *text = reinterpret_cast<const uint8_t *>(source);
    const size_t length = strlen(source);
    uint8_t *out = reinterpret_cast<uint8_t *>(destination ? destination : source);

    // These bytes come out the same in each mode, so the output code is not even resolved. "Hello"
    // with size 4 becomes "Hel".
    if (isPrintableAscii(text, length)) {
        const size_t n = length < size - 1 ? length : size - 1;
        if (destination) memcpy(out, text, n);
        out[n] = '\0';
        return;
    }
    const char *name = outputCode;
    // The marker is compared by content, so it need not be the same pointer. After this block
    // `name` is null no more.
    if (!name || strcmp(name, kKeepKanaCode) == 0) {
        const ResolvedTextCode codes = resolvedTextCode();
        name = name ? codes.kana : codes.plain;
    }
    const Choice choice = chooseMode(name);
    switch (choice.mode) {
    case Mode::Ascii:
        mapBytes(text, length, out, size, asciiByte);
        return;
    case Mode::Cyrillic:
        mapBytes(text, length, out, size, cyrillicByte);
        return;
    case Mode::Copy: {
        // Two Shift_JIS kanji, 4 bytes, with size 4 leave a limit of 3, so only the first kanji's
        // 2 bytes are kept.
        const size_t n = wholeLetterPrefix(text, length, inputKind(inputCode, text, length, choice), size - 1);
        if (destination) memcpy(out, text, n);
        out[n] = '\0';
        return;
    }
    case Mode::Japanese:
        break;
    }
    const TextKind kind = inputKind(inputCode, text, length, choice);
    if (destination) {
        convertJapanese(text, length, kind, choice.target, out, size);
        return;
    }
    // A Japanese conversion may grow the text: it goes through a second
    // buffer of the same size.
    uint8_t *converted = static_cast<uint8_t *>(safe_large_malloc(size));
    const size_t n = convertJapanese(text, length, kind, choice.target, converted, size);
    // The extra byte is the NUL; n is at most size - 1, so the copy fits the source buffer.
    memcpy(out, converted, n + 1);
    free(converted);
}
