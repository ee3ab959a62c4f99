// The Windows console behind standard output: escape sequences interpreted
// (ENABLE_VIRTUAL_TERMINAL_PROCESSING, Windows 10 and later) and code page
// 932, so that Shift_JIS lyrics show as written, while the tracer is open.
#include "platform/console.h"

#include <windows.h>

namespace platform {

namespace {

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
constexpr DWORD ENABLE_VIRTUAL_TERMINAL_PROCESSING = 0x0004;
#endif
constexpr UINT kJapaneseCodePage = 932;

struct SavedConsole {
    bool active = false;
    HANDLE handle = nullptr;
    DWORD mode = 0;
    UINT codePage = 0;
};
SavedConsole gSaved;

}  // namespace

bool beginConsoleOutput() {
    if (gSaved.active) return true;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (out == INVALID_HANDLE_VALUE || out == nullptr || !GetConsoleMode(out, &mode)) return false;
    gSaved.handle = out;
    gSaved.mode = mode;
    gSaved.codePage = GetConsoleOutputCP();
    gSaved.active = true;
    SetConsoleOutputCP(kJapaneseCodePage);
    return SetConsoleMode(out, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

void endConsoleOutput() {
    if (!gSaved.active) return;
    SetConsoleMode(gSaved.handle, gSaved.mode);
    if (gSaved.codePage) SetConsoleOutputCP(gSaved.codePage);
    gSaved = SavedConsole();
}

}  // namespace platform
