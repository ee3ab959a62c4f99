// The exported functions and the play thread.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/run_abort.h"
#include "core/control.h"
#include "host/host_state.h"
#include "host/main_sequence.h"
#include "host/wiring.h"
#include "output/output.h"
#include "platform/platform.h"

namespace host {
namespace {

// The play thread handle word; kProvisional marks a start in progress.
constexpr uint32_t kProvisional = 0xffffffffu;
std::atomic<uint32_t> gPlayThread{0};
std::atomic<int32_t> gLastResult{0};
std::atomic<int32_t> gLastStopSignal{0};

std::atomic<int32_t> gMailCommand{0};
std::atomic<int32_t> gMailValue{0};
platform::Mutex &posterLock() {
    static platform::Mutex m;
    return m;
}

std::atomic<KestruneOnMessage> gOnMessage{nullptr};
std::atomic<int32_t> gSwitches[KESTRUNE_MSG_COUNT];

thread_local bool tOnPlayThread = false;
std::atomic<MainSequence> gMainSequence{&runMainSequence};

bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Finds the next argument from *pos: returns false at the end of the text,
// else the argument's bytes [*start, *start + *len) and moves *pos past it.
bool nextArgument(const char **pos, const char **start, size_t *len) {
    const char *p = *pos;
    while (*p && isSpace(static_cast<unsigned char>(*p))) p++;
    if (!*p) {
        *pos = p;
        return false;
    }
    const char *b = p;
    if (*p == '"') {
        p++;
        while (*p && *p != '"') p++;
        if (*p == '"') p++;
    } else {
        while (*p && !isSpace(static_cast<unsigned char>(*p))) p++;
    }
    const char *e = p;
    if (*b == '"') {
        b++;
        if (e > b && e[-1] == '"') e--;
    }
    *start = b;
    *len = static_cast<size_t>(e - b);
    *pos = p;
    return true;
}

struct ThreadArgs {
    int argc;
    char **argv;
};

void playThreadMain(void *p) {
    tOnPlayThread = true;
    char **argv = static_cast<char **>(p);
    int argc = 0;
    while (argv[argc]) argc++;
    int result = 1;
    try {
        result = gMainSequence.load()(argc, argv);
    } catch (const RunAborted &a) {
        result = a.status;
    } catch (...) {
        // Nothing thrown may end the host process.
        result = 10;
    }
    gLastStopSignal.store(runStopSignal());
    gLastResult.store(result);
    freeArgv(argv);
    tOnPlayThread = false;
    gPlayThread.store(0, std::memory_order_release);
}

}  // namespace

char **splitCommandLine(const char *line, int *count) {
    *count = 0;
    if (!line) return nullptr;
    const char *pos = line, *start;
    size_t len;
    int n = 0;
    while (nextArgument(&pos, &start, &len)) n++;
    if (n == 0) return nullptr;
    *count = n;
    char **argv = static_cast<char **>(calloc(static_cast<size_t>(n) + 1, sizeof(char *)));
    if (!argv) return nullptr;
    pos = line;
    for (int i = 0; i < n && nextArgument(&pos, &start, &len); i++) {
        argv[i] = static_cast<char *>(malloc(len + 1));
        if (!argv[i]) {
            freeArgv(argv);
            return nullptr;
        }
        memcpy(argv[i], start, len);
        argv[i][len] = '\0';
    }
    return argv;
}

void freeArgv(char **argv) {
    if (!argv) return;
    for (char **a = argv; *a; a++) free(*a);
    free(argv);
}

int32_t takeMailbox(int32_t *value) {
    int32_t cmd = gMailCommand.load(std::memory_order_acquire);
    if (cmd == 0) return 0;
    *value = gMailValue.load(std::memory_order_relaxed);
    // Clearing after reading the value lets the next poster write its value safely.
    gMailCommand.store(0, std::memory_order_release);
    return cmd;
}

void postMailbox(int32_t command, int32_t value) {
    platform::LockGuard guard(posterLock());
    // Wait for the play thread to take the pending command; with no play
    // thread (or on it, from the host callback) nobody would ever take it,
    // so the new command replaces the pending one.
    while (gMailCommand.load(std::memory_order_acquire) != 0) {
        if (tOnPlayThread || gPlayThread.load(std::memory_order_acquire) == 0) break;
        platform::sleepMs(10);
    }
    gMailValue.store(value, std::memory_order_release);
    gMailCommand.store(command, std::memory_order_release);
}

void clearMailbox() {
    gMailCommand.store(0);
    gMailValue.store(0);
}

bool messageSwitchOn(int32_t number) {
    return number >= 0 && number < KESTRUNE_MSG_COUNT && gSwitches[number].load(std::memory_order_relaxed) != 0;
}
KestruneOnMessage messageCallback() { return gOnMessage.load(std::memory_order_acquire); }
bool onPlayThread() { return tOnPlayThread; }
void setMainSequence(MainSequence fn) { gMainSequence.store(fn ? fn : &runMainSequence); }

}  // namespace host

using namespace host;

extern "C" {

KESTRUNE_EXPORT int32_t KESTRUNE_CALL LibMain(void *, int32_t reason, void *) {
    if (reason == 1) {
        for (auto &s : gSwitches) s.store(1);
        installServices();
    }
    return 1;
}

KESTRUNE_EXPORT int32_t KESTRUNE_CALL kestrunePlay(const char *commandLine) {
    uint32_t idle = 0;
    if (!gPlayThread.compare_exchange_strong(idle, kProvisional, std::memory_order_acq_rel)) return 1;
    int argc = 0;
    char **argv = splitCommandLine(commandLine, &argc);
    if (!argv) {
        gPlayThread.store(0, std::memory_order_release);
        return argc == 0 ? 2 : 3;
    }
    uint32_t handle = platform::startThread(playThreadMain, argv);
    if (handle == 0) {
        freeArgv(argv);
        gPlayThread.store(0, std::memory_order_release);
        return 3;
    }
    // The thread may already have finished and cleared the word.
    uint32_t expected = kProvisional;
    gPlayThread.compare_exchange_strong(expected, handle, std::memory_order_acq_rel);
    return 0;
}

KESTRUNE_EXPORT void KESTRUNE_CALL kestruneControl(int32_t command, int32_t value) { postMailbox(command, value); }

KESTRUNE_EXPORT uint32_t KESTRUNE_CALL kestrunePlaying(void) { return gPlayThread.load(std::memory_order_acquire); }

KESTRUNE_EXPORT void KESTRUNE_CALL kestruneSetOnMessage(KestruneOnMessage callback) {
    gOnMessage.store(callback, std::memory_order_release);
}

KESTRUNE_EXPORT void KESTRUNE_CALL kestruneSetSpecificMessage(int32_t number, int32_t on) {
    if (number >= 0 && number < KESTRUNE_MSG_COUNT) gSwitches[number].store(on);
}

KESTRUNE_EXPORT void KESTRUNE_CALL kestruneGetVersion(int32_t *major, int32_t *minor, int32_t *patch,
                                                      int32_t *build) {
    if (major) *major = 2;
    if (minor) *minor = 11;
    if (patch) *patch = 3;
    if (build) *build = 0;
}

KESTRUNE_EXPORT void KESTRUNE_CALL kestruneSetOnLog(KestruneOnLog callback) {
    ctlSetLogCallback(callback);
}

KESTRUNE_EXPORT int32_t KESTRUNE_CALL kestruneGetResult(void) { return gLastResult.load(); }

KESTRUNE_EXPORT int32_t KESTRUNE_CALL kestruneSetOutputRate(int32_t mode, int32_t rate) {
    // The drivers belong to the play thread while it runs.
    if (gPlayThread.load(std::memory_order_acquire) != 0) return -1;
    return setOutputDriverRate(mode, rate);
}

KESTRUNE_EXPORT int32_t KESTRUNE_CALL kestruneGetStopSignal(void) { return gLastStopSignal.load(); }

}  // extern "C"

#ifndef _WIN32
// A host that never calls LibMain still starts with every message switch on.
// (On Windows the DLL entry point in the platform layer calls LibMain.)
__attribute__((constructor)) static void kestruneAttach() { LibMain(nullptr, 1, nullptr); }
#endif
