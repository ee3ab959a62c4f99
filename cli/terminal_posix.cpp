// Terminal handling on POSIX systems.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

#include "terminal.h"

namespace cli {

namespace {
// Backs the terminal interface with pthreads and termios: a mutex and a wake-up event that live
// inside their objects' own storage, and a keyboard mode in which keys arrive without Enter and
// without echo. startKeys saves the terminal settings before it changes them, restoreKeys puts
// them back, and gRaw tells both whether the change is in force. readKey polls descriptor 0 and
// folds cursor-key sequences into single codes.
termios gSaved;
bool gRaw = false;

void restoreAtExit() { restoreKeys(); }
}  // namespace

Lock::Lock() { pthread_mutex_init(reinterpret_cast<pthread_mutex_t *>(storage_), nullptr); }
Lock::~Lock() { pthread_mutex_destroy(reinterpret_cast<pthread_mutex_t *>(storage_)); }
void Lock::lock() { pthread_mutex_lock(reinterpret_cast<pthread_mutex_t *>(storage_)); }
void Lock::unlock() { pthread_mutex_unlock(reinterpret_cast<pthread_mutex_t *>(storage_)); }

namespace {
struct WakeState {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    bool pending;
};
// The state is built in place inside storage_, so a platform whose pthread types outgrow that
// space must fail to compile rather than overwrite its neighbours.
static_assert(sizeof(WakeState) <= 192, "Wake storage too small");
WakeState &wakeState(unsigned char *storage) { return *reinterpret_cast<WakeState *>(storage); }
}  // namespace

Wake::Wake() {
    WakeState &w = *new (storage_) WakeState;
    pthread_mutex_init(&w.mutex, nullptr);
    pthread_condattr_t a;
    pthread_condattr_init(&a);
    // waitMs computes its deadline on the monotonic clock; the condition must use the same one, or
    // the wait would be measured against the adjustable wall clock.
    pthread_condattr_setclock(&a, CLOCK_MONOTONIC);
    pthread_cond_init(&w.cond, &a);
    pthread_condattr_destroy(&a);
    w.pending = false;
}

Wake::~Wake() {
    WakeState &w = wakeState(storage_);
    pthread_cond_destroy(&w.cond);
    pthread_mutex_destroy(&w.mutex);
}

void Wake::signal() {
    WakeState &w = wakeState(storage_);
    pthread_mutex_lock(&w.mutex);
    // The flag keeps a signal that arrives before anyone waits. Several signals before one wait
    // count as a single wake-up.
    w.pending = true;
    pthread_cond_signal(&w.cond);
    pthread_mutex_unlock(&w.mutex);
}

void Wake::waitMs(unsigned ms) {
    WakeState &w = wakeState(storage_);
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += static_cast<time_t>(ms / 1000);
    until.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    // The nanoseconds must stay below one second: 1500 ms added to a time ending in 700000000 ns
    // gives 1200000000, which becomes 200000000 and one more second.
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec++;
        until.tv_nsec -= 1000000000L;
    }
    pthread_mutex_lock(&w.mutex);
    // Condition waits can wake without a signal, hence the loop. The deadline is absolute, so
    // waking early does not lengthen the total wait.
    while (!w.pending)
        if (pthread_cond_timedwait(&w.cond, &w.mutex, &until) != 0) break;
    w.pending = false;
    pthread_mutex_unlock(&w.mutex);
}

bool stdinIsTerminal() { return isatty(0) == 1; }
bool stderrIsTerminal() { return isatty(2) == 1; }

bool startKeys() {
    if (gRaw || !stdinIsTerminal()) return gRaw;
    if (tcgetattr(0, &gSaved) != 0) return false;
    termios raw = gSaved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    // With both values 0 a read returns at once even when no byte is there; the waiting is done by
    // poll in readByte.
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
    // When nothing follows within 20 ms, b is -1 and the key counts as Esc itself.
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

}  // namespace cli
