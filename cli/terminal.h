// The terminal the kestrune command talks to: whether its streams are
// terminals, raw key input while a song plays, and waiting for the player.
#pragma once

#include <atomic>

namespace cli {

bool stdinIsTerminal();
bool stderrIsTerminal();

// Puts standard input into raw, non-echoing mode until restoreKeys().
bool startKeys();
void restoreKeys();
// Waits at most `ms` milliseconds for a key; returns it, or -1 for none.
// Cursor keys come back as the kKey values below.
int readKey(int ms);

// A lock for output written from the player's thread and the main thread.
class Lock {
public:
    Lock();
    ~Lock();
    void lock();
    void unlock();

private:
    alignas(16) unsigned char storage_[64];
};

struct Guard {
    explicit Guard(Lock &l) : l_(l) { l_.lock(); }
    ~Guard() { l_.unlock(); }
    Lock &l_;
};

// A wait that another thread can end early: the main thread waits for news
// of the player with waitMs(), and a callback on the player's thread calls
// signal(). A signal given while nobody waits ends the next wait at once.
class Wake {
public:
    Wake();
    ~Wake();
    void signal();
    void waitMs(unsigned ms);

private:
    alignas(16) unsigned char storage_[192];
};

// Waits until the player's thread has ended. The player signals `news` when a
// song has ended; from then on only its cleanup is left, so the thread is
// looked at every millisecond instead of every 20 (a conversion of a short
// song would otherwise spend most of its time waiting to be noticed).
void waitForPlayer(Wake &news, const std::atomic<bool> &songEnded);

enum { kKeyUp = 0x101, kKeyDown, kKeyRight, kKeyLeft };

}  // namespace cli
