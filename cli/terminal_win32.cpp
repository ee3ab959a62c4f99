// Terminal handling on the Windows console.
#include <windows.h>
#include <conio.h>
#include <io.h>

#include "terminal.h"

namespace cli {

Lock::Lock() { InitializeCriticalSection(reinterpret_cast<CRITICAL_SECTION *>(storage_)); }
Lock::~Lock() { DeleteCriticalSection(reinterpret_cast<CRITICAL_SECTION *>(storage_)); }
void Lock::lock() { EnterCriticalSection(reinterpret_cast<CRITICAL_SECTION *>(storage_)); }
void Lock::unlock() { LeaveCriticalSection(reinterpret_cast<CRITICAL_SECTION *>(storage_)); }

Wake::Wake() { *reinterpret_cast<HANDLE *>(storage_) = CreateEventW(nullptr, FALSE, FALSE, nullptr); }
Wake::~Wake() {
    HANDLE h = *reinterpret_cast<HANDLE *>(storage_);
    if (h) CloseHandle(h);
}
void Wake::signal() {
    HANDLE h = *reinterpret_cast<HANDLE *>(storage_);
    if (h) SetEvent(h);
}
void Wake::waitMs(unsigned ms) {
    HANDLE h = *reinterpret_cast<HANDLE *>(storage_);
    if (h)
        WaitForSingleObject(h, ms);
    else
        Sleep(ms);
}

namespace {
// _isatty is true for every character device, the NUL device included, so a
// program whose output is thrown away would think it talks to a person. Only
// a console answers GetConsoleMode.
bool isConsole(DWORD which) {
    DWORD mode = 0;
    HANDLE h = GetStdHandle(which);
    return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode) != 0;
}
}  // namespace

bool stdinIsTerminal() { return _isatty(0) != 0 && isConsole(STD_INPUT_HANDLE); }
bool stderrIsTerminal() { return _isatty(2) != 0 && isConsole(STD_ERROR_HANDLE); }
bool startKeys() { return stdinIsTerminal(); }
void restoreKeys() {}

int readKey(int ms) {
    for (int waited = 0;; waited += 10) {
        if (_kbhit()) {
            int c = _getch();
            if (c == 0 || c == 0xE0) {
                switch (_getch()) {
                case 72:
                    return kKeyUp;
                case 80:
                    return kKeyDown;
                case 77:
                    return kKeyRight;
                case 75:
                    return kKeyLeft;
                default:
                    return -1;
                }
            }
            return c;
        }
        if (waited >= ms) return -1;
        Sleep(10);
    }
}

}  // namespace cli
