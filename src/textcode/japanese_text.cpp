// Shift_JIS, EUC-JP and ISO-2022-JP texts: a reader that turns the input into
// letters (JIS X 0208 row and cell), half-width kana and plain bytes, and
// writers for every output code. Every write is checked against the room left.
#include "textcode/japanese_text.h"

#include <cstring>

namespace {

#include "textcode/jis_tables.inc"

// Guesses which Japanese code a byte string is in and rewrites it in another. convertJapanese
// pulls tokens from a TextReader one at a time; letters and kana come out in the same form for
// every input code, so the TextWriter mostly needs to know the output code. The reader carries the
// escape and shift state of the input, the writer that of the output. Once a write does not fit,
// the writer marks itself full and the loop stops; close() must still run before the NUL is
// stored. wholeLetterPrefix runs the same reader without a writer to find a cut point.
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kShiftOut = 0x0E;
constexpr uint8_t kShiftIn = 0x0F;
constexpr uint8_t kVoicedMark = 0xDE;
constexpr uint8_t kSemiVoicedMark = 0xDF;

bool inRange(uint8_t b, uint8_t lo, uint8_t hi) { return b >= lo && b <= hi; }
bool isSjisLead(uint8_t b) { return inRange(b, 0x81, 0x9F) || inRange(b, 0xE0, 0xFC); }
// 0x7F is no trail byte, so the Shift_JIS arithmetic in nextSjis and putLetter shifts by one more
// from 0x80 on.
bool isSjisTrail(uint8_t b) { return inRange(b, 0x40, 0x7E) || inRange(b, 0x80, 0xFC); }
bool isHalfKana(uint8_t b) { return inRange(b, 0xA1, 0xDF); }
// Rows and cells both run over these 94 values; putLetter relies on that when it indexes its
// table.
bool isJisByte(uint8_t b) { return inRange(b, 0x21, 0x7E); }

}  // namespace

TextKind detectTextKind(const uint8_t *s, size_t n) {
    size_t i = 0;
    while (i < n && inRange(s[i], 0x20, 0x7E)) ++i;
    // An empty text ends here too.
    if (i == n) return TextKind::Ascii;
    if (s[i] == kEsc) return TextKind::EucJis;
    // Bytes are now weighed in pairs until one fits only one of the two codes. A pair that fits
    // both, such as 0xB1 0xB2 (one EUC-JP letter or two half-width kana), is stepped over whole,
    // so the next pair starts on a letter boundary under either reading.
    while (i < n) {
        if (s[i] < 0x80) {
            // An ISO-2022-JP escape after a line end or tab is still one:
            // such texts hold no byte of 0x80 or above to tell them apart.
            if (s[i] == kEsc && i + 1 < n && (s[i + 1] == '$' || s[i + 1] == '(')) return TextKind::EucJis;
            ++i;
            continue;
        }
        const uint8_t a = s[i];
        // A last byte decides for Shift_JIS when it is a half-width kana;
        // otherwise the scan is undecided, which reads as Shift_JIS too.
        if (i + 1 == n) return TextKind::Sjis;
        const uint8_t b = s[i + 1];
        if (a == 0xA0) return TextKind::Sjis;
        if (isHalfKana(a)) {
            if (inRange(b, 0xA0, 0xDF)) {
                i += 2;
                continue;
            }
            // A second byte from 0xE0 up can end an EUC-JP letter but is no half-width kana; one
            // below 0xA0 cannot end an EUC-JP letter. So 0xB4 0xE1 gives EucJis and 0xB1 0x41
            // gives Sjis.
            return b >= 0xE0 ? TextKind::EucJis : TextKind::Sjis;
        }
        if (isSjisLead(a) && isSjisTrail(b)) {
            // 0x82 0xA0 is settled by its lead and 0xE0 0x41 by its trail, while 0xE0 0xA1 could
            // be a letter in either code and the scan goes on.
            if (a <= 0xA0 || a > 0xF4 || b < 0xA0) return TextKind::Sjis;
            i += 2;
            continue;
        }
        // Earlier tests have dealt with leads 0xA1 to 0xDF, so this catches 0xE0 to 0xF4 followed
        // by 0xFD or more, which lies beyond the Shift_JIS trail range.
        if (inRange(a, 0xA1, 0xF4) && b >= 0xA0) return TextKind::EucJis;
        ++i;
    }
    return TextKind::Sjis;  // undecided
}

namespace {

// Raw marks source bytes that the reader does not interpret; it carries their position instead of
// a value.
enum class TokenKind { End, Byte, Letter, Kana, Raw };

struct Token {
    TokenKind kind = TokenKind::End;
    uint8_t row = 0, cell = 0;  // Letter
    uint8_t value = 0;          // Byte; Kana (0xA1..0xDF)
    size_t start = 0, end = 0;  // source bytes of a Raw token
};

enum class InputMode { Ascii, TwoByte, Kana };

// Holds its whole state in plain members and does not own the text, so a copy is a cheap way to
// look ahead: fullWidthKana reads from a copy and assigns it back only when it wants to keep the
// step.
struct TextReader {
    const uint8_t *s;
    size_t n;
    bool eucJis;
    size_t pos = 0;
    InputMode mode = InputMode::Ascii;
    bool shiftOut = false;

    bool matches(const char *sequence) const {
        const size_t k = strlen(sequence);
        // pos stands on the ESC, so the tail starts one byte later. The length test comes first
        // and keeps memcmp inside the text.
        return pos + 1 + k <= n && memcmp(s + pos + 1, sequence, k) == 0;
    }

    // Consumes a mode-switching escape; false when the escape is not one.
    bool takeModeEscape() {
        // No tail is the beginning of another, so the order of the entries does not matter. Each
        // tail must leave room for its NUL, as strlen runs on it.
        static const struct {
            char tail[4];
            InputMode mode;
        } kEscapes[] = {
            {"$@", InputMode::TwoByte}, {"$B", InputMode::TwoByte},  {"$(@", InputMode::TwoByte},
            {"$(B", InputMode::TwoByte}, {"(B", InputMode::Ascii},  {"(J", InputMode::Ascii},
            {"(H", InputMode::Ascii},   {"(I", InputMode::Kana},
        };
        for (const auto &e : kEscapes) {
            if (matches(e.tail)) {
                pos += 1 + strlen(e.tail);
                mode = e.mode;
                return true;
            }
        }
        return false;
    }

    // Callers pass a length of at least 1, so the reader moves forward even over bytes it cannot
    // interpret.
    Token raw(size_t length) {
        Token t;
        t.kind = TokenKind::Raw;
        t.start = pos;
        t.end = pos + length;
        pos += length;
        return t;
    }

    static Token byte(uint8_t b) {
        Token t;
        t.kind = TokenKind::Byte;
        t.value = b;
        return t;
    }

    static Token kana(uint8_t k) {
        Token t;
        t.kind = TokenKind::Kana;
        t.value = k;
        return t;
    }

    static Token letter(uint8_t row, uint8_t cell) {
        Token t;
        t.kind = TokenKind::Letter;
        t.row = row;
        t.cell = cell;
        return t;
    }

    Token next() { return eucJis ? nextEucJis() : nextSjis(); }

    // One routine serves both codes because EUC-JP letters use bytes from 0x80 up and ISO-2022-JP
    // letters use bytes below it. Mode escapes and shifts give no token: they change the state and
    // the loop goes on, so one call may pass several of them before it returns a letter or End.
    Token nextEucJis() {
        while (pos < n) {
            const uint8_t c = s[pos];
            if (c == kEsc) {
                if (takeModeEscape()) continue;
                // An escape of another character set passes through whole: ESC,
                // its intermediate bytes and its final byte.
                size_t k = 1;
                while (pos + k < n && k < 5 && inRange(s[pos + k], 0x20, 0x2F)) ++k;
                // ESC $ ( D counts 1 for ESC, 3 after the two intermediate bytes and 4 with the
                // final byte. A lone ESC at the end of the text stays at 1.
                if (pos + k < n && inRange(s[pos + k], 0x30, 0x7E)) ++k;
                return raw(k);
            }
            if (c == kShiftOut || c == kShiftIn) {
                shiftOut = c == kShiftOut;
                ++pos;
                continue;
            }
            const bool hasNext = pos + 1 < n;
            const uint8_t d = hasNext ? s[pos + 1] : 0;
            if (c < 0x80) {
                // Tested before the two-byte mode, so an active shift-out wins over it. Setting
                // the top bit gives the usual kana value: 0x31 becomes 0xB1.
                if ((shiftOut || mode == InputMode::Kana) && inRange(c, 0x21, 0x5F)) {
                    ++pos;
                    return kana(static_cast<uint8_t>(c | 0x80));
                }
                // A line end, a space or a single last byte fails this test and passes as a plain
                // byte, while the two-byte mode stays in force for what follows.
                if (mode == InputMode::TwoByte && isJisByte(c) && hasNext && isJisByte(d)) {
                    pos += 2;
                    return letter(c, d);
                }
                ++pos;
                return byte(c);
            }
            if (c == 0x8E && hasNext && isHalfKana(d)) {
                pos += 2;
                return kana(d);
            }
            // JIS X 0212 (three bytes) has no place in the other codes: it
            // passes through as a unit.
            if (c == 0x8F && pos + 2 < n && d >= 0xA1 && s[pos + 2] >= 0xA1) return raw(3);
            if (c >= 0xA1 && hasNext && d >= 0xA1) {
                pos += 2;
                return letter(c & 0x7F, d & 0x7F);
            }
            return raw(1);
        }
        return Token{};
    }

    Token nextSjis() {
        if (pos >= n) return Token{};
        const uint8_t c = s[pos];
        if (c < 0x80) {
            ++pos;
            return byte(c);
        }
        // The leads stop at 0xEF because 0xF0 would give row 0x7F, outside JIS X 0208. Higher
        // bytes end up as Raw, and the byte after them is read on its own.
        if ((inRange(c, 0x81, 0x9F) || inRange(c, 0xE0, 0xEF)) && pos + 1 < n && isSjisTrail(s[pos + 1])) {
            const uint8_t trail = s[pos + 1];
            pos += 2;
            // Each lead byte covers two rows, and a trail above 0x9E selects the second. For 0x82
            // 0xA0 the row is 2 * 0x82 - 0xE1 = 0x23, raised to 0x24, and the cell is 0xA0 - 0x7E
            // = 0x22.
            int row = c >= 0xA0 ? 2 * c - 0x161 : 2 * c - 0xE1;
            int cell;
            if (trail > 0x9E) {
                row += 1;
                cell = trail - 0x7E;
            } else {
                cell = trail < 0x80 ? trail - 0x1F : trail - 0x20;
            }
            return letter(static_cast<uint8_t>(row), static_cast<uint8_t>(cell));
        }
        if (isHalfKana(c)) {
            ++pos;
            return kana(c);
        }
        return raw(1);
    }
};

enum class OutputMode { Ascii, TwoByte, Kana };

// Keeps length, plus the closing escape if one is pending, within room. put() is the way in for
// all text, and close() adds only what put() has reserved. jisMode leaves Ascii only for
// ISO-2022-JP output.
struct TextWriter {
    const uint8_t *source;
    JapaneseTarget target;
    uint8_t *out;
    size_t room;  // bytes available before the NUL
    size_t length = 0;
    OutputMode jisMode = OutputMode::Ascii;
    bool full = false;

    // Writes `bytes` whole, with the escape that switches an ISO-2022-JP
    // output to `mode` before them, or nothing at all when they, and the
    // escape that would close the text afterwards, do not fit.
    bool put(const uint8_t *bytes, size_t k, OutputMode mode) {
        if (full) return false;
        uint8_t escape[3] = {kEsc, 0, 0};
        size_t escapeLength = 0;
        OutputMode after = jisMode;
        if (target.code == JapaneseCode::Jis && mode != jisMode) {
            escape[1] = mode == OutputMode::TwoByte ? '$' : '(';
            escape[2] = mode == OutputMode::TwoByte ? 'B' : mode == OutputMode::Kana ? 'I' : 'B';
            escapeLength = 3;
            after = mode;
        }
        const size_t closing = target.code == JapaneseCode::Jis && after != OutputMode::Ascii ? 3 : 0;
        // With ISO-2022-JP output and a room of 8, a first letter needs 3 + 2 + 3 = 8 and fits.
        // The second needs 2 + 3 = 5 with only 3 left, so the text is full and close() uses those
        // 3. Since the reserve was kept each time, room - length cannot wrap.
        if (escapeLength + k + closing > room - length) {
            full = true;
            return false;
        }
        memcpy(out + length, escape, escapeLength);
        length += escapeLength;
        memcpy(out + length, bytes, k);
        length += k;
        // Set only after a successful write: a refused one leaves the mode as the output really
        // stands, which close() depends on.
        jisMode = after;
        return true;
    }

    // Covers values up to 0xFFFF, enough for the 16-bit table entries and the half-width kana
    // block.
    void putUnicode(uint32_t u) {
        uint8_t b[3];
        size_t k;
        if (u < 0x80) {
            b[0] = static_cast<uint8_t>(u);
            k = 1;
        } else if (u < 0x800) {
            b[0] = static_cast<uint8_t>(0xC0 | (u >> 6));
            b[1] = static_cast<uint8_t>(0x80 | (u & 0x3F));
            k = 2;
        } else {
            b[0] = static_cast<uint8_t>(0xE0 | (u >> 12));
            b[1] = static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F));
            b[2] = static_cast<uint8_t>(0x80 | (u & 0x3F));
            k = 3;
        }
        put(b, k, OutputMode::Ascii);
    }

    void putByte(uint8_t c) { put(&c, 1, OutputMode::Ascii); }

    void putLetter(uint8_t row, uint8_t cell) {
        // Also keeps the table index for UTF-8 within 94 * 94 entries, and drops a zero entry from
        // the kana table.
        if (!isJisByte(row) || !isJisByte(cell)) return;  // no such letter
        uint8_t b[2];
        switch (target.code) {
        case JapaneseCode::Euc:
            b[0] = static_cast<uint8_t>(row | 0x80);
            b[1] = static_cast<uint8_t>(cell | 0x80);
            put(b, 2, OutputMode::Ascii);
            return;
        case JapaneseCode::Sjis: {
            // Undoes nextSjis. For row 0x24, cell 0x22: 0x11 - 0x4F - 0x40 is -126, whose low byte
            // is 0x82, and the even row gives 0x22 + 0x7E = 0xA0. Rows from 0x5F skip the second
            // subtraction and so start at lead 0xE0, past the half-width kana.
            int lead = ((row - 1) >> 1) - 0x4F;
            if (row < 0x5F) lead -= 0x40;
            b[0] = static_cast<uint8_t>(lead & 0xFF);
            b[1] = static_cast<uint8_t>((row & 1) == 0 ? cell + 0x7E : cell >= 0x60 ? cell + 0x20 : cell + 0x1F);
            put(b, 2, OutputMode::Ascii);
            return;
        }
        case JapaneseCode::Jis:
            b[0] = row;
            b[1] = cell;
            put(b, 2, OutputMode::TwoByte);
            return;
        case JapaneseCode::Utf8: {
            const uint16_t u = kJisToUnicode[(row - 0x21) * 94 + (cell - 0x21)];
            putUnicode(u ? u : 0xFFFD);
            return;
        }
        // convertJapanese handles Copy before it creates a writer; the case only completes the
        // switch.
        case JapaneseCode::Copy:
            return;
        }
    }

    void putKeptKana(uint8_t k) {
        uint8_t b[2];
        switch (target.code) {
        case JapaneseCode::Euc:
            b[0] = 0x8E;
            b[1] = k;
            put(b, 2, OutputMode::Ascii);
            return;
        case JapaneseCode::Sjis:
            put(&k, 1, OutputMode::Ascii);
            return;
        case JapaneseCode::Jis:
            b[0] = static_cast<uint8_t>(k & 0x7F);
            put(b, 1, OutputMode::Kana);
            return;
        case JapaneseCode::Utf8:
            putUnicode(0xFF61u + (k - 0xA1u));  // HALFWIDTH IDEOGRAPHIC FULL STOP onwards
            return;
        case JapaneseCode::Copy:
            return;
        }
    }

    // Passing the current jisMode as the wanted mode means no switching escape is put before the
    // bytes. For UTF-8 a whole Raw token counts as one unit, so a three-byte 0x8F sequence yields
    // a single replacement character.
    void putRaw(const Token &t) {
        if (target.code != JapaneseCode::Utf8) {
            put(source + t.start, t.end - t.start, jisMode);
            return;
        }
        // UTF-8 output stays valid UTF-8: a byte that is no letter becomes
        // the replacement character, an escape passes as the ASCII it is.
        if (source[t.start] < 0x80)
            put(source + t.start, t.end - t.start, OutputMode::Ascii);
        else
            putUnicode(0xFFFD);
    }

    void close() {
        if (target.code != JapaneseCode::Jis || jisMode == OutputMode::Ascii) return;
        // put() kept room for these three bytes.
        const uint8_t escape[3] = {kEsc, '(', 'B'};
        memcpy(out + length, escape, 3);
        length += 3;
        // Makes a second call do nothing.
        jisMode = OutputMode::Ascii;
    }
};

}  // namespace

bool isValidUtf8(const uint8_t *s, size_t n) {
    size_t i = 0;
    while (i < n) {
        const uint8_t c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t k;
        uint32_t min;
        if (inRange(c, 0xC2, 0xDF)) {
            k = 1;
            min = 0x80;
        } else if (inRange(c, 0xE0, 0xEF)) {
            k = 2;
            min = 0x800;
        } else if (inRange(c, 0xF0, 0xF4)) {
            k = 3;
            min = 0x10000;
        } else {
            return false;
        }
        // Written with n - i so that nothing can overflow; the lead and its k continuation bytes
        // must all lie in the text.
        if (k >= n - i) return false;
        // The mask keeps the payload bits of the lead: 0x1F, 0x0F or 0x07 for one, two or three
        // continuation bytes.
        uint32_t u = c & (0x3Fu >> k);
        for (size_t j = 1; j <= k; ++j) {
            if ((s[i + j] & 0xC0) != 0x80) return false;
            u = (u << 6) | (s[i + j] & 0x3Fu);
        }
        // Refuses overlong forms, surrogates and values past Unicode's end: 0xE0 0x80 0x80 decodes
        // to 0, below the 0x800 that three bytes must reach.
        if (u < min || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return false;
        i += k + 1;
    }
    return true;
}

namespace {

// The length of the longest prefix of whole UTF-8 letters within `limit`.
size_t utf8Prefix(const uint8_t *s, size_t n, size_t limit) {
    // Expects text that isValidUtf8 accepts, as the lead byte alone gives each letter's length.
    // Two three-byte letters with a limit of 4 give 3.
    size_t i = 0;
    while (i < n) {
        size_t k = 1;
        if (s[i] >= 0xF0)
            k = 4;
        else if (s[i] >= 0xE0)
            k = 3;
        else if (s[i] >= 0xC0)
            k = 2;
        if (i + k > limit) break;
        i += k;
    }
    return i;
}

// The full-width letter of a half-width kana, joined with a following sound
// mark where JIS X 0208 has the sounded letter.
uint16_t fullWidthKana(TextReader &reader, uint8_t k) {
    // Kana tokens carry 0xA1 to 0xDF, so the index runs from 0 to 62. The three forms are plain,
    // voiced and semi-voiced, with 0 where there is no such letter.
    const uint16_t *forms = kHalfKanaToJis[k - 0xA1];
    TextReader ahead = reader;
    const Token mark = ahead.next();
    if (mark.kind == TokenKind::Kana) {
        const uint16_t joined = mark.value == kVoicedMark       ? forms[1]
                                : mark.value == kSemiVoicedMark ? forms[2]
                                                                : 0;
        if (joined) {
            // Moving the caller's reader consumes the mark. Without a joined letter the reader
            // stays put, and the next token is read again in the main loop.
            reader = ahead;
            return joined;
        }
    }
    return forms[0];
}

}  // namespace

size_t convertJapanese(const uint8_t *text, size_t length, TextKind input, JapaneseTarget target, uint8_t *out,
                       size_t size) {
    if (size == 0) return 0;
    const size_t room = size - 1;
    if (target.code == JapaneseCode::Copy) {
        const size_t n = wholeLetterPrefix(text, length, input, room);
        memcpy(out, text, n);
        out[n] = '\0';
        return n;
    }
    if (input == TextKind::Utf8) {
        const size_t n = utf8Prefix(text, length, room);
        memcpy(out, text, n);
        out[n] = '\0';
        return n;
    }
    TextReader reader{text, length, input == TextKind::EucJis};
    TextWriter writer{text, target, out, room};
    // Stopping at the first refusal keeps a later, shorter token from landing after a gap.
    while (!writer.full) {
        const Token t = reader.next();
        if (t.kind == TokenKind::End) break;
        switch (t.kind) {
        case TokenKind::Byte:
            writer.putByte(t.value);
            break;
        case TokenKind::Letter:
            writer.putLetter(t.row, t.cell);
            break;
        case TokenKind::Kana:
            if (target.keepKana) {
                writer.putKeptKana(t.value);
            } else {
                const uint16_t jis = fullWidthKana(reader, t.value);
                writer.putLetter(static_cast<uint8_t>(jis >> 8), static_cast<uint8_t>(jis & 0xFF));
            }
            break;
        case TokenKind::Raw:
            writer.putRaw(t);
            break;
        case TokenKind::End:
            break;
        }
    }
    // Must come before the NUL, as it may add three bytes; length still ends at no more than size
    // - 1.
    writer.close();
    out[writer.length] = '\0';
    return writer.length;
}

size_t wholeLetterPrefix(const uint8_t *text, size_t length, TextKind input, size_t limit) {
    if (input == TextKind::Utf8) return utf8Prefix(text, length, limit);
    TextReader reader{text, length, input == TextKind::EucJis};
    size_t whole = 0;
    // pos is a boundary after each token. Escapes are read together with the token after them, so
    // for "A", ESC $ B and one two-byte letter the boundaries are 0, 1 and 6, and a limit of 5
    // gives 1, leaving out the escape as well.
    while (reader.pos <= limit) {
        whole = reader.pos;
        if (reader.next().kind == TokenKind::End) {
            // Mode escapes at the very end belong to the text as well.
            if (reader.pos <= limit) whole = reader.pos;
            break;
        }
    }
    return whole;
}
