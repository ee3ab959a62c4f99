// Terminal handling on POSIX systems.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

#include "terminal.h"

namespace cli {

namespace {
termios gSaved;
bool gRaw = false;

void restoreAtExit() { restoreKeys(); }
}  // namespace

Lock::Lock() { pthread_mutex_init(reinterpret_cast<pthread_mutex_t *>(storage_), nullptr); }
Lock::~Lock() { pthread_mutex_destroy(reinterpret_cast<pthread_mutex_t *>(storage_)); }
void Lock::lock() { pthread_mutex_lock(reinterpret_cast<pthread_mutex_t *>(storage_)); }
void Lock::unlock() { pthread_mutex_unlock(reinterpret_cast<pthread_mutex_t *>(storage_)); }

bool stdinIsTerminal() { return isatty(0) == 1; }
bool stderrIsTerminal() { return isatty(2) == 1; }

bool startKeys() {
    if (gRaw || !stdinIsTerminal()) return gRaw;
    if (tcgetattr(0, &gSaved) != 0) return false;
    termios raw = gSaved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(0, TCSANOW, &raw) != 0) return false;
    gRaw = true;
    static bool registered = false;
    if (!registered) {
        atexit(restoreAtExit);
        registered = true;
    }
    return true;
}

void restoreKeys() {
    if (gRaw) {
        tcsetattr(0, TCSANOW, &gSaved);
        gRaw = false;
    }
}

namespace {
int readByte(int ms) {
    pollfd p{0, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return -1;
    unsigned char c;
    return read(0, &c, 1) == 1 ? c : -1;
}
}  // namespace

int readKey(int ms) {
    int c = readByte(ms);
    if (c != 27) return c;
    // An escape sequence for a cursor key: ESC [ A..D.
    int b = readByte(20);
    if (b != '[' && b != 'O') return 27;
    switch (readByte(20)) {
    case 'A':
        return kKeyUp;
    case 'B':
        return kKeyDown;
    case 'C':
        return kKeyRight;
    case 'D':
        return kKeyLeft;
    default:
        return -1;
    }
}

void pauseMs(unsigned ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

}  // namespace cli
