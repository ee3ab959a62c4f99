// Operating-system services behind one small interface: threads, locks,
// time, paths, file mapping, directory listing and the break handlers.
// Nothing outside src/platform includes <windows.h>, POSIX or ALSA headers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

// ---- threads ---------------------------------------------------------------
using ThreadFunc = void (*)(void *arg);
// Starts a detached thread. Returns a nonzero handle word, or 0 on failure.
uint32_t startThread(ThreadFunc func, void *arg);
bool raiseThreadPriority();
// A thread its starter waits for: joinThread waits until it has ended (its
// code no longer runs) and lets go of it. Null when it cannot be started.
struct JoinableThread;
JoinableThread *startJoinableThread(ThreadFunc func, void *arg);
void joinThread(JoinableThread *t);
// Processors this process may run on (at least 1).
int processorCount();

class Mutex {
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex &) = delete;
    Mutex &operator=(const Mutex &) = delete;
    void lock();
    void unlock();
    void *native() { return storage_; }

private:
    alignas(16) unsigned char storage_[64];
};

class LockGuard {
public:
    explicit LockGuard(Mutex &m) : m_(m) { m_.lock(); }
    ~LockGuard() { m_.unlock(); }
    LockGuard(const LockGuard &) = delete;
    LockGuard &operator=(const LockGuard &) = delete;

private:
    Mutex &m_;
};

// A condition variable bound to a Mutex the caller holds.
class CondVar {
public:
    CondVar();
    ~CondVar();
    CondVar(const CondVar &) = delete;
    CondVar &operator=(const CondVar &) = delete;
    // Waits at most `ms` milliseconds; returns false on timeout.
    bool waitFor(Mutex &m, uint32_t ms);
    void notifyAll();

private:
    alignas(16) unsigned char storage_[64];
};

// ---- time ------------------------------------------------------------------
void sleepMs(uint32_t ms);
uint32_t tickCountMs();     // wraps like GetTickCount
uint64_t monotonicUs();     // microseconds from an arbitrary origin
uint32_t processId();

// ---- paths -----------------------------------------------------------------
constexpr char kPathSep =
#ifdef _WIN32
    '\\';
#else
    '/';
#endif
inline bool isPathSep(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}
// True for a name that names a place by itself: "/x" on Linux; "\x", "/x",
// "C:..." on Windows.
bool isAbsolutePath(const char *name);
// The system configuration directory ("the Windows directory"): GetWindowsDirectory
// on Windows, "/etc" on Linux. Empty when unknown.
std::string systemConfigDir();
// Directory of the running executable, ending with a separator; empty when unknown.
std::string executableDir();
// Directory of the module (shared object, DLL or executable) whose code or
// data holds `address`, ending with a separator; empty when unknown. The
// name is absolute, whatever name the module was loaded by.
std::string moduleDir(const void *address);
// Directory of the module this library's code is in (the shared object or
// DLL; the program itself where the library is linked in statically), ending
// with a separator; empty when unknown. Never the running program's folder
// when the library is a module of its own.
std::string libraryDir();
// Temporary directory for files: TMPDIR when set and not empty, else the system's.
std::string tempDir();

// ---- files -----------------------------------------------------------------
// A read-only mapping of a whole file.
struct FileMapping {
    const unsigned char *data = nullptr;
    size_t size = 0;
    void *handle1 = nullptr;
    void *handle2 = nullptr;
};
// Maps `path`; on failure returns false with errno set (EISDIR for a
// directory, ENOENT for a missing file; other values where a mapping is not
// possible but plain reading may be, such as pipes, devices and empty files).
bool mapFile(const char *path, FileMapping &out);
void unmapFile(FileMapping &m);
// True when the path names a directory.
bool isDirectory(const char *path);
// True when the path itself is a symbolic link (on Windows a reparse point:
// a symbolic link or a junction).
bool isLink(const char *path);
// A text equal for two names of the same directory (device and inode; volume
// and file index on Windows); empty when unknown.
std::string directoryIdentity(const char *path);
// What tells one file from another whatever name reaches it: device and
// inode on POSIX, volume serial number and file index on Windows. False when
// the path names nothing.
struct FileIdentity {
    uint64_t volume;
    uint64_t index;
};
bool fileIdentity(const char *path, FileIdentity *id);
// Creates a new file exclusively with owner-only access; returns a file
// descriptor-like handle >= 0 or -1 with errno set.
int createExclusive(const char *path);
// Writes all `n` bytes to a handle from createExclusive; false with errno set.
bool writeHandle(int handle, const void *buf, size_t n);
// Closes a handle from createExclusive; false with errno set.
bool closeHandle(int handle);
// Puts standard input into binary mode (no newline translation).
void setStdinBinary();
// Writes `text` to a stdio stream with its bytes as they are, whatever the
// stream's mode: a text that ends its lines with "\r\n" shows one line end
// on the Windows console and in a file, where a Windows stream in text mode
// would write "\r\r\n".
void putText(std::FILE *out, const char *text);
// Fills `buf` with `n` bytes from the system's secure random source.
bool secureRandom(void *buf, size_t n);

// Directory enumeration; entries come in the order the system returns them.
struct DirList;
DirList *dirOpen(const char *path);
// Next entry name or nullptr at the end. The pointer stays valid until the next call.
const char *dirNext(DirList *d);
void dirClose(DirList *d);

// ---- interruption ------------------------------------------------------------
// Installs the console break (Ctrl-C) and terminate handlers for the duration
// of a run. A break prints "***BREAK" and adds 1 to *breakCount; a terminate
// signal prints "Terminated sig=0x.." and adds 1 as well, so the run ends and
// the process lives on. The first of them leaves its signal number in
// *stopSignal (kBreakSignal for a break, kTerminateSignal for a terminate
// signal). removeBreakHandlers restores the previous handlers once every
// run that installed them (runs of several players may overlap) has ended.
constexpr int kBreakSignal = 2;       // SIGINT
constexpr int kTerminateSignal = 15;  // SIGTERM
void installBreakHandlers(std::atomic<int> *breakCount, std::atomic<int> *stopSignal);
void removeBreakHandlers();

}  // namespace platform
