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

bool stdinIsTerminal() { return _isatty(0) != 0; }
bool stderrIsTerminal() { return _isatty(2) != 0; }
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

void pauseMs(unsigned ms) { Sleep(ms); }

}  // namespace cli
