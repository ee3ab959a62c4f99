// A plain lock for test code that runs beside the player's thread, also in
// the Windows test programs (built with the win32 thread model, which has no
// std::mutex).
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <mutex>
#endif

class TestLock {
public:
#ifdef _WIN32
    TestLock() { InitializeCriticalSection(&cs_); }
    ~TestLock() { DeleteCriticalSection(&cs_); }
    void enter() { EnterCriticalSection(&cs_); }
    void leave() { LeaveCriticalSection(&cs_); }
#else
    TestLock() = default;
    void enter() { m_.lock(); }
    void leave() { m_.unlock(); }
#endif
    TestLock(const TestLock &) = delete;
    TestLock &operator=(const TestLock &) = delete;

private:
#ifdef _WIN32
    CRITICAL_SECTION cs_;
#else
    std::mutex m_;
#endif
};

// Holds a TestLock for the life of a scope.
class TestLockHold {
public:
    explicit TestLockHold(TestLock &lock) : lock_(lock) { lock_.enter(); }
    ~TestLockHold() { lock_.leave(); }
    TestLockHold(const TestLockHold &) = delete;
    TestLockHold &operator=(const TestLockHold &) = delete;

private:
    TestLock &lock_;
};
