// The DLL entry point hands the load and unload notifications to LibMain.
#include <windows.h>

#include "kestrune.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    return LibMain(instance, static_cast<int32_t>(reason), reserved);
}
