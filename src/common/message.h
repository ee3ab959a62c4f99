// The message channel every subsystem reports through: printf-style texts
// with a kind and a verbosity level. The current control interface decides
// what is shown; the host sees the texts through its log callback.
#pragma once

#include <cstdarg>
#include <cstdint>

// Message kinds and verbosity levels.
enum { MSG_INFO = 0, MSG_WARNING = 1, MSG_ERROR = 2, MSG_FATAL = 3, MSG_TEXT = 8 };
enum { LV_NORMAL = 0, LV_VERBOSE = 1, LV_NOISY = 2, LV_DEBUG = 3, LV_DEBUG_SILLY = 4 };

int32_t ctlMessage(int32_t kind, int32_t level, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
int32_t ctlMessageV(int32_t kind, int32_t level, const char *fmt, va_list ap);
