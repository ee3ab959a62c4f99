// The terminal the kestrune command talks to: whether its streams are
// terminals, raw key input while a song plays, and short sleeps.
#pragma once

namespace cli {

bool stdinIsTerminal();
bool stderrIsTerminal();

// Puts standard input into raw, non-echoing mode until restoreKeys().
bool startKeys();
void restoreKeys();
// Waits at most `ms` milliseconds for a key; returns it, or -1 for none.
// Cursor keys come back as the kKey values below.
int readKey(int ms);
void pauseMs(unsigned ms);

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

enum { kKeyUp = 0x101, kKeyDown, kKeyRight, kKeyLeft };

}  // namespace cli
