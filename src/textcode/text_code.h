// Conversion of song texts to the output text code: the one function every
// reader calls before a text is stored or shown.
#pragma once

#include <cstddef>

// Output code name that asks for the run's kana-keeping code (half-width
// katakana stay half-width), as the WRD text tracers want.
constexpr const char *kKeepKanaCode = "KEEPKANA";

// Converts `source` into `destination` (at most size - 1 bytes and a NUL), or
// in place when `destination` is null (then `size` is the size of the source
// buffer). Input and output code names may be null: the input code is then
// detected and the output code is the one chosen for the run with -t.
// Output names: "nocnv", "ascii", "1251" (any letter case), "SJIS", "EUC",
// "JIS", "UTF8" and their kana-keeping forms "SJISK", "EUCK", "JISK", "UTF8K",
// or kKeepKanaCode. Input names: "SJIS", "EUC" ("ujis") or "JIS".
// A text that does not fit is cut before a whole letter or escape, never
// inside one. Callers size the buffer at six times the text length plus one.
void convertText(char *source, char *destination, size_t size, const char *inputCode, const char *outputCode);

// The run's output codes resolved from the -t setting: `plain` for callers
// that pass no output code, `kana` for those that pass kKeepKanaCode. They are
// resolved at the first conversion that needs them and then kept for as long
// as the player lives (the default player's until the library is unloaded).
struct ResolvedTextCode {
    const char *plain;
    const char *kana;
};
ResolvedTextCode resolvedTextCode();

// The pair a setting text resolves to ("auto" looks at the environment's
// locale: LC_ALL, LC_CTYPE, LANG).
ResolvedTextCode resolveTextCodeSetting(const char *setting);

// Forgets the calling thread's player's resolved codes, so its next
// conversion resolves them again (tests).
void resetTextCodeState();
