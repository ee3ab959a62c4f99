// What the tracers share: their output to standard output (which tests may
// redirect), the texts that ME_WRD arguments name, the filter that lets only
// harmless escape sequences of a script reach the terminal, and the lines
// the tracers report on the message channel. Inside the WRD subsystem only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Where the tracers' screen output goes; null operations mean standard output.
struct WrdScreenSink {
    void (*write)(const char *data, size_t length);
    void (*flush)();
};
// Replaces the sink (null puts standard output back); tests capture with it.
void setWrdScreenSink(const WrdScreenSink *sink);
void wrdScreenWrite(const char *data, size_t length);
void wrdScreenWrite(const std::string &text);
void wrdScreenPrintf(const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
void wrdScreenFlush();

// The text of a text index, without its code byte; "" for an unknown index.
std::string wrdArgumentText(int32_t index);

// The script's text with every control character and escape sequence
// dropped except CSI sequences with plain numeric parameters that move the
// cursor, erase or set colours. `dropped` (when given) tells whether
// something was dropped.
std::string wrdTerminalSafe(const std::string &text, bool *dropped = nullptr);

// Converts a Shift_JIS script text to the output code: the plain one, or
// the one that keeps half-width kana.
std::string wrdConvertText(const std::string &text, bool keepKana);

// The line the dumb tracer shows for a command; false for codes it shows nothing for.
bool wrdCommandLine(int32_t code, int32_t count, const int32_t *values, std::string *line);

// Values beyond the count read as 0.
inline int32_t wrdValue(int32_t count, const int32_t *values, int i) { return i < count ? values[i] : 0; }
