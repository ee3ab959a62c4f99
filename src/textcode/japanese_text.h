// Shift_JIS, EUC-JP and ISO-2022-JP texts: detection of the input code, and
// conversion between them and to UTF-8 (inside the text code subsystem).
#pragma once

#include <cstddef>
#include <cstdint>

enum class TextKind { Ascii, EucJis, Sjis, Utf8 };

// How a text without a named input code is read: plain ASCII, EUC-JP or
// ISO-2022-JP, or Shift_JIS (also when the scan cannot decide).
TextKind detectTextKind(const uint8_t *text, size_t length);

// Whether the text is valid UTF-8. Shift_JIS and EUC-JP texts with kana or
// kanji practically never are, so a valid one is taken as UTF-8 where the
// output is UTF-8 and the input code is detected.
bool isValidUtf8(const uint8_t *text, size_t length);

enum class JapaneseCode {
    Copy,  // the input bytes as they are, cut only between letters
    Sjis,
    Euc,
    Jis,
    Utf8,
};

struct JapaneseTarget {
    JapaneseCode code;
    bool keepKana;  // half-width katakana stay half-width
};

// Converts `length` bytes of `text` (read as `input`; Ascii reads as
// Shift_JIS, Utf8 is copied) into `out`, which holds `size` bytes: at most size - 1 bytes and
// a NUL are written, and a letter, escape or closing escape that does not fit
// is left out whole, together with everything after it. Returns the length
// written. `out` must not overlap `text`.
size_t convertJapanese(const uint8_t *text, size_t length, TextKind input, JapaneseTarget target, uint8_t *out,
                       size_t size);

// The number of leading bytes of `text` that hold whole letters and escapes
// and fit in `limit` bytes.
size_t wholeLetterPrefix(const uint8_t *text, size_t length, TextKind input, size_t limit);
