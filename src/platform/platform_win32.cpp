// Win32 implementation of the platform layer.
#include "platform/platform.h"

#include <windows.h>
#include <process.h>
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace platform {

namespace {
// Carries out the platform services with Win32 calls, and with the run-time library where
// descriptors or streams are involved. Thread starts hand a heap block to the new thread, which
// frees it. File calls translate system errors into the errno values that callers expect. Paths go
// through the ANSI functions, apart from the module lookup, which asks in wide characters and
// converts. Console and terminate handlers reach the counters of a run through atomic pointers; a
// user count under one lock keeps them installed until the last run has removed its share.
struct ThreadStart {
    ThreadFunc func;
    void *arg;
};

unsigned __stdcall threadTrampoline(void *p) {
    ThreadStart start = *static_cast<ThreadStart *>(p);
    // Freed before the call, so nothing leaks if func ends the thread itself.
    delete static_cast<ThreadStart *>(p);
    start.func(start.arg);
    return 0;
}
}  // namespace

uint32_t startThread(ThreadFunc func, void *arg) {
    auto *start = new (std::nothrow) ThreadStart{func, arg};
    if (!start) return 0;
    // _beginthreadex rather than CreateThread, so that the run-time library sets up and releases
    // its per-thread data.
    uintptr_t h = _beginthreadex(nullptr, 0, threadTrampoline, start, 0, nullptr);
    if (h == 0) {
        delete start;
        return 0;
    }
    // Closing the handle does not stop the thread; it only lets the system drop the thread object
    // once the thread has ended.
    CloseHandle(reinterpret_cast<HANDLE>(h));
    // The word is only a sign of success, no usable handle: it is closed already. If the low 32
    // bits are 0, 1 stands in, because 0 means failure.
    uint32_t word = static_cast<uint32_t>(h);
    return word ? word : 1;
}

struct JoinableThread {
    HANDLE handle;
};

JoinableThread *startJoinableThread(ThreadFunc func, void *arg) {
    auto *t = new (std::nothrow) JoinableThread;
    auto *start = new (std::nothrow) ThreadStart{func, arg};
    // A failed allocation also ends up as h == 0, so one branch handles all failures.
    uintptr_t h = t && start ? _beginthreadex(nullptr, 0, threadTrampoline, start, 0, nullptr) : 0;
    if (h == 0) {
        delete start;
        delete t;
        return nullptr;
    }
    // Unlike startThread this keeps the handle open, because joinThread waits on it and then
    // closes it.
    t->handle = reinterpret_cast<HANDLE>(h);
    return t;
}

void joinThread(JoinableThread *t) {
    if (!t) return;
    WaitForSingleObject(t->handle, INFINITE);
    // Only after the wait: the handle must stay valid while WaitForSingleObject uses it. t is gone
    // afterwards, so join once.
    CloseHandle(t->handle);
    delete t;
}

int processorCount() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

bool raiseThreadPriority() { return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL) != 0; }

// The system objects are built in the 64-byte storage_ arrays of the header; one that did not fit
// would overwrite its neighbours.
static_assert(sizeof(CRITICAL_SECTION) <= 64, "mutex storage");
static_assert(sizeof(CONDITION_VARIABLE) <= 64, "condvar storage");

Mutex::Mutex() { InitializeCriticalSection(reinterpret_cast<CRITICAL_SECTION *>(storage_)); }
Mutex::~Mutex() { DeleteCriticalSection(reinterpret_cast<CRITICAL_SECTION *>(storage_)); }
// A critical section may be entered again by the thread that owns it, and needs one unlock for
// each lock.
void Mutex::lock() { EnterCriticalSection(reinterpret_cast<CRITICAL_SECTION *>(storage_)); }
void Mutex::unlock() { LeaveCriticalSection(reinterpret_cast<CRITICAL_SECTION *>(storage_)); }

CondVar::CondVar() { InitializeConditionVariable(reinterpret_cast<CONDITION_VARIABLE *>(storage_)); }
// Win32 has no call to destroy a condition variable; it holds nothing to release.
CondVar::~CondVar() {}
// Releases m while asleep and takes it again before returning, also on timeout. The caller must
// have entered m exactly once. A true result may be a spurious wake-up, so the condition needs
// another test.
bool CondVar::waitFor(Mutex &m, uint32_t ms) {
    return SleepConditionVariableCS(reinterpret_cast<CONDITION_VARIABLE *>(storage_),
                                    reinterpret_cast<CRITICAL_SECTION *>(m.native()), ms) != 0;
}
void CondVar::notifyAll() { WakeAllConditionVariable(reinterpret_cast<CONDITION_VARIABLE *>(storage_)); }

void sleepMs(uint32_t ms) { Sleep(ms); }
uint32_t tickCountMs() { return GetTickCount(); }
uint64_t monotonicUs() {
    // The frequency is fixed while the system runs, so it is asked for only once.
    static const LARGE_INTEGER freq = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // Whole seconds and remainder are scaled apart, because the full count times 1000000 would
    // overflow 64 bits after about 21 days at 10 MHz. With that frequency a count of 25000000
    // gives 2 * 1000000 + 5000000 * 1000000 / 10000000 = 2500000.
    return static_cast<uint64_t>(now.QuadPart / freq.QuadPart) * 1000000u +
           static_cast<uint64_t>(now.QuadPart % freq.QuadPart) * 1000000u / static_cast<uint64_t>(freq.QuadPart);
}
uint32_t processId() { return GetCurrentProcessId(); }

bool isAbsolutePath(const char *name) {
    if (!name || !name[0]) return false;
    if (name[0] == '\\' || name[0] == '/') return true;
    // A drive letter with a colon is enough: "C:x" counts as absolute although no separator
    // follows.
    return ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) && name[1] == ':';
}

std::string systemConfigDir() {
    char buf[1024];
    UINT n = GetWindowsDirectoryA(buf, 1010);
    // When the buffer is too small the call returns the size it needs, so a value of 1010 or more
    // means buf holds no usable name.
    if (n == 0 || n >= 1010) return std::string();
    return std::string(buf, n);
}

std::string executableDir() {
    char buf[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
    // A result equal to the given size means the name was cut off, and a cut name would give a
    // wrong folder.
    if (n == 0 || n >= MAX_PATH) return std::string();
    buf[n] = '\0';
    char *slash = strrchr(buf, '\\');
    if (!slash) return std::string();
    slash[1] = '\0';
    return std::string(buf);
}

std::string moduleDir(const void *address) {
    HMODULE module = nullptr;
    // The flags make the call take an address instead of a name and leave the module's reference
    // count alone, so no FreeLibrary is due.
    if (!address || !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                            GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                        static_cast<LPCWSTR>(address), &module))
        return std::string();
    std::wstring wide(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(module, &wide[0], static_cast<DWORD>(wide.size()));
        if (n == 0) return std::string();
        // A result below the buffer size is the whole name. Otherwise it was cut and the buffer
        // doubles, from 260 to 520 and on up to 33280, the last size tried.
        if (n < wide.size()) {
            wide.resize(n);
            break;
        }
        if (wide.size() >= 32768) return std::string();
        wide.resize(wide.size() * 2);
    }
    // The library opens files by names in the ANSI code page: a folder whose
    // name that page cannot hold is as good as unknown.
    BOOL lossy = FALSE;
    // The first call only measures. WC_NO_BEST_FIT_CHARS stops a letter from being swapped for a
    // similar one, so an unsuitable character shows up in lossy. As the length is passed in, no
    // terminator is counted.
    int len = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), static_cast<int>(wide.size()), nullptr,
                                  0, nullptr, &lossy);
    if (len <= 0 || lossy) return std::string();
    std::string name(static_cast<size_t>(len), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), static_cast<int>(wide.size()), &name[0], len,
                        nullptr, &lossy);
    size_t slash = name.find_last_of("\\/");
    if (slash == std::string::npos) return std::string();
    // Keeps the separator: "C:\app\x.dll" becomes "C:\app\".
    name.resize(slash + 1);
    return name;
}

std::string tempDir() {
    const char *t = getenv("TMPDIR");
    // TMPDIR is returned as it is set, possibly without a final separator, whereas GetTempPathA
    // ends its answer with a backslash.
    if (t && *t) return std::string(t);
    char buf[MAX_PATH + 1];
    DWORD n = GetTempPathA(MAX_PATH, buf);
    // A value above MAX_PATH is the size needed, not a length written.
    if (n == 0 || n > MAX_PATH) return "\\tmp\\";
    return std::string(buf, n);
}

bool mapFile(const char *path, FileMapping &out) {
    // Shares for reading only, so the open fails while another handle has the file open for
    // writing; that arrives as EIO.
    HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        errno = (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) ? ENOENT
                : (e == ERROR_ACCESS_DENIED)                             ? EACCES
                                                                         : EIO;
        // Opening a directory without FILE_FLAG_BACKUP_SEMANTICS is refused as access denied, so
        // the path is looked at again to tell the two cases apart.
        if (e == ERROR_ACCESS_DENIED && isDirectory(path)) errno = EISDIR;
        return false;
    }
    DWORD high = 0;
    DWORD size = GetFileSize(f, &high);
    // INVALID_FILE_SIZE is also a possible low half of a real size; only the last error separates
    // them.
    if (size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
        CloseHandle(f);
        errno = EIO;
        return false;
    }
    if (high != 0 || size > 0x7fffffffu) {
        CloseHandle(f);
        errno = EFBIG;
        return false;
    }
    // Windows cannot map an empty file, so this succeeds with size 0 and no handles, whereas the
    // POSIX side fails with EINVAL. The null handle1 tells unmapFile to leave data alone.
    if (size == 0) {
        CloseHandle(f);
        out.data = reinterpret_cast<const unsigned char *>("");
        out.size = 0;
        out.handle1 = nullptr;
        out.handle2 = nullptr;
        return true;
    }
    HANDLE m = CreateFileMappingA(f, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (!m) {
        CloseHandle(f);
        errno = EIO;
        return false;
    }
    void *p = MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0);
    if (!p) {
        CloseHandle(m);
        CloseHandle(f);
        errno = EIO;
        return false;
    }
    out.data = static_cast<const unsigned char *>(p);
    out.size = size;
    // Both handles stay open as long as the view and pass to unmapFile, which closes them.
    out.handle1 = m;
    out.handle2 = f;
    return true;
}

void unmapFile(FileMapping &m) {
    if (m.handle1) {
        // The view is addressed by m.data, so it has to go before the reset below clears that
        // field.
        UnmapViewOfFile(const_cast<unsigned char *>(m.data));
        CloseHandle(static_cast<HANDLE>(m.handle1));
        CloseHandle(static_cast<HANDLE>(m.handle2));
    }
    m = FileMapping{};
}

bool isDirectory(const char *path) {
    DWORD a = GetFileAttributesA(path);
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would
    // pass as a directory.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool isLink(const char *path) {
    DWORD a = GetFileAttributesA(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::string directoryIdentity(const char *path) {
    // Access 0 is enough to query information, and full sharing avoids conflicts with other users.
    // FILE_FLAG_BACKUP_SEMANTICS is required to open a directory at all.
    HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::string();
    BY_HANDLE_FILE_INFORMATION info;
    BOOL ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!ok) return std::string();
    return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) + ":" +
           std::to_string(info.nFileIndexLow);
}

bool fileIdentity(const char *path, FileIdentity *id) {
    // Links are followed here, since FILE_FLAG_OPEN_REPARSE_POINT is not given: a link has the
    // identity of its target.
    HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    BOOL ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!ok) return false;
    id->volume = info.dwVolumeSerialNumber;
    // Widened before the shift, as a 32-bit value cannot be shifted by 32. High 1 and low 2 give
    // 0x100000002.
    id->index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

int createExclusive(const char *path) {
    return _open(path, _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

bool writeHandle(int handle, const void *buf, size_t n) {
    auto *p = static_cast<const unsigned char *>(buf);
    while (n > 0) {
        // _write takes a 32-bit count and returns an int, so a buffer of 3 GiB goes out in three
        // pieces or more.
        unsigned piece = n > 0x40000000u ? 0x40000000u : static_cast<unsigned>(n);
        int w = _write(handle, p, piece);
        if (w < 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool closeHandle(int handle) { return _close(handle) == 0; }

// Text mode would turn "\r\n" into "\n" and take a Ctrl-Z byte for the end of the input.
void setStdinBinary() { _setmode(_fileno(stdin), _O_BINARY); }

namespace {
// Writes the bytes to the system handle, below the C library's translation.
bool writeAllToHandle(HANDLE h, const char *p, size_t n) {
    while (n > 0) {
        DWORD piece = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n), written = 0;
        // A write that succeeds with 0 bytes is treated as a failure, or the loop would never end.
        if (!WriteFile(h, p, piece, &written, nullptr) || written == 0) return false;
        p += written;
        n -= written;
    }
    return true;
}
}  // namespace

void putText(FILE *out, const char *text) {
    // What the stream holds goes first; then the text past the C library's
    // text-mode translation, straight to the stream's handle.
    fflush(out);
    int fd = _fileno(out);
    // _fileno is negative for a stream without a descriptor, as in a program without a console;
    // fputs then takes over.
    HANDLE h = fd >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(fd)) : INVALID_HANDLE_VALUE;
    if (h == INVALID_HANDLE_VALUE || h == nullptr) {
        fputs(text, out);
        return;
    }
    writeAllToHandle(h, text, strlen(text));
}

bool secureRandom(void *buf, size_t n) {
    // RtlGenRandom (SystemFunction036) lives in advapi32; load it without a link dependency.
    using GenRandom = BOOLEAN(WINAPI *)(PVOID, ULONG);
    // Looked up once, at the first call. The library is not freed, because fn points into it.
    static const GenRandom fn = [] {
        HMODULE lib = LoadLibraryA("advapi32.dll");
        return lib ? reinterpret_cast<GenRandom>(reinterpret_cast<void *>(GetProcAddress(lib, "SystemFunction036")))
                   : nullptr;
    }();
    if (!fn) return false;
    return fn(buf, static_cast<ULONG>(n)) != 0;
}

struct DirList {
    HANDLE h;
    WIN32_FIND_DATAA data;
    // FindFirstFileA already delivers an entry along with the handle; this flag holds it back for
    // the first dirNext.
    bool first;
};

DirList *dirOpen(const char *path) {
    std::string pattern(path);
    while (!pattern.empty() && (pattern.back() == '\\' || pattern.back() == '/')) pattern.pop_back();
    pattern += "/*";
    auto *l = new (std::nothrow) DirList;
    if (!l) return nullptr;
    l->h = FindFirstFileA(pattern.c_str(), &l->data);
    if (l->h == INVALID_HANDLE_VALUE) {
        delete l;
        errno = ENOENT;
        return nullptr;
    }
    l->first = true;
    return l;
}

const char *dirNext(DirList *d) {
    if (!d) return nullptr;
    if (d->first) {
        d->first = false;
        return d->data.cFileName;
    }
    // Overwrites data, and with it the name returned before.
    if (!FindNextFileA(d->h, &d->data)) return nullptr;
    return d->data.cFileName;
}

void dirClose(DirList *d) {
    if (!d) return;
    FindClose(d->h);
    delete d;
}

namespace {
// Atomic because the console handler runs on a thread of its own and takes no lock.
std::atomic<std::atomic<int> *> gBreakCount{nullptr};
std::atomic<std::atomic<int> *> gStopSignal{nullptr};

// The first signal of the run is the one that stopped it.
void noteStop(int sig) {
    if (auto *s = gStopSignal.load()) {
        int none = 0;
        // Changes the word only while it is 0, so the first signal stays on record.
        s->compare_exchange_strong(none, sig);
    }
}
void (*gOldTerm)(int) = nullptr;
bool gInstalled = false;
// Runs of several players may overlap: the handlers stay in place while any
// run that installed them goes on. Both words change under this lock.
int gHandlerUsers = 0;
Mutex &handlerLock() {
    static Mutex m;
    return m;
}

// The event type is ignored, so Ctrl-Break or closing the console counts as a break too. For
// Ctrl-C, returning TRUE keeps the default handler from ending the process.
BOOL WINAPI onConsoleCtrl(DWORD) {
    static const char msg[] = "***BREAK\r\n";
    // Counted before the message, which may block on a full pipe.
    noteStop(kBreakSignal);
    if (auto *c = gBreakCount.load()) c->fetch_add(1);
    putText(stdout, msg);
    return TRUE;
}

void onTerminate(int sig) {
    static const char hex[] = "0123456789abcdef";
    char msg[] = "Terminated sig=0x00\n";
    // The digits replace the zeros at 17 and 18: signal 15 is 0x0f, so '0' and 'f'.
    msg[17] = hex[(sig >> 4) & 15];
    msg[18] = hex[sig & 15];
    noteStop(sig);
    if (auto *c = gBreakCount.load()) c->fetch_add(1);
    fputs(msg, stderr);
    // The run-time library resets the action to the default before it calls a handler; without
    // this line a second signal would end the process.
    signal(SIGTERM, onTerminate);
}
}  // namespace

void installBreakHandlers(std::atomic<int> *breakCount, std::atomic<int> *stopSignal) {
    handlerLock().lock();
    gStopSignal.store(stopSignal);
    gBreakCount.store(breakCount);
    // Only the first user installs. Doing it again would save onTerminate itself as the former
    // handler.
    if (gHandlerUsers++ > 0 || gInstalled) {
        handlerLock().unlock();
        return;
    }
    SetConsoleCtrlHandler(onConsoleCtrl, TRUE);
    gOldTerm = signal(SIGTERM, onTerminate);
    gInstalled = true;
    handlerLock().unlock();
}

void removeBreakHandlers() {
    handlerLock().lock();
    // Two overlapping runs count 2, 1, 0, and only the step to 0 goes on to restore.
    if (gHandlerUsers > 0 && --gHandlerUsers > 0) {
        handlerLock().unlock();
        return;
    }
    if (gInstalled) {
        SetConsoleCtrlHandler(onConsoleCtrl, FALSE);
        // SIG_ERR means the earlier signal call failed; it is no handler that could be put back,
        // so the default takes its place.
        signal(SIGTERM, gOldTerm == SIG_ERR ? SIG_DFL : gOldTerm);
        gInstalled = false;
    }
    gBreakCount.store(nullptr);
    gStopSignal.store(nullptr);
    handlerLock().unlock();
}

}  // namespace platform
