// POSIX implementation of the platform layer (Linux).
#include "platform/platform.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace platform {

namespace {

// Carries out the platform services with pthreads, POSIX calls and the Linux /proc files. A thread
// start packs function and argument into a heap block that the new thread takes over, so the
// starter frees it only when no thread came into being. Failures come back as return values, and
// the file calls leave the reason in errno. Signal handlers reach the counters of a run through
// atomic pointers, while a user count under one lock decides when the former handlers return, so
// each install needs one matching remove.
struct ThreadStart {
    ThreadFunc func;
    void *arg;
};

void *threadTrampoline(void *p) {
    // Copied to this thread's stack and freed before the call, so the block does not leak even if
    // func never returns.
    ThreadStart start = *static_cast<ThreadStart *>(p);
    delete static_cast<ThreadStart *>(p);
    start.func(start.arg);
    return nullptr;
}

}  // namespace

uint32_t startThread(ThreadFunc func, void *arg) {
    auto *start = new (std::nothrow) ThreadStart{func, arg};
    if (!start) return 0;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Nobody joins this thread, so it must be detached for the system to release its resources
    // when it ends.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t tid;
    int rc = pthread_create(&tid, &attr, threadTrampoline, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // The trampoline never ran, so the block still belongs to this function.
        delete start;
        errno = rc;
        return 0;
    }
    // The handle word only has to be nonzero while the thread exists.
    uint32_t h = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(reinterpret_cast<void *>(tid)) >> 4);
    // The shift and the cut to 32 bits can leave 0, which would read as a failure; 1 stands in for
    // it.
    return h ? h : 1;
}

struct JoinableThread {
    pthread_t tid;
};

JoinableThread *startJoinableThread(ThreadFunc func, void *arg) {
    auto *t = new (std::nothrow) JoinableThread;
    auto *start = new (std::nothrow) ThreadStart{func, arg};
    // Either allocation may have failed; deleting a null pointer does nothing, so one branch
    // cleans up every case.
    if (!t || !start || pthread_create(&t->tid, nullptr, threadTrampoline, start) != 0) {
        delete start;
        delete t;
        return nullptr;
    }
    return t;
}

// Ends the life of t: a second call with the same pointer would use freed memory.
void joinThread(JoinableThread *t) {
    if (!t) return;
    pthread_join(t->tid, nullptr);
    delete t;
}

int processorCount() {
    cpu_set_t set;
    // The affinity mask counts only the processors this process may use, for example 2 when it is
    // bound to 2 of 8. If the call fails, the number of online processors serves instead.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n > INT_MAX ? INT_MAX : n) : 1;
}

bool raiseThreadPriority() {
    // Without privileges a thread cannot go above normal priority; report it as
    // a failure like the Windows call does.
    errno = 0;
    // -1 is also a valid priority, so only errno, cleared beforehand, tells it from an error.
    int cur = getpriority(PRIO_PROCESS, 0);
    if (cur == -1 && errno != 0) return false;
    // A lower nice value means a higher priority: from 0 this asks for -1.
    return setpriority(PRIO_PROCESS, 0, cur - 1) == 0;
}

// The objects live inside the fixed 64-byte storage_ arrays of the header, so a larger system type
// has to stop the build.
static_assert(sizeof(pthread_mutex_t) <= 64, "mutex storage");
static_assert(sizeof(pthread_cond_t) <= 64, "condvar storage");

Mutex::Mutex() {
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    // Recursive, so a thread that holds the lock may take it again, as with a Win32 critical
    // section.
    pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(reinterpret_cast<pthread_mutex_t *>(storage_), &a);
    pthread_mutexattr_destroy(&a);
}
Mutex::~Mutex() { pthread_mutex_destroy(reinterpret_cast<pthread_mutex_t *>(storage_)); }
void Mutex::lock() { pthread_mutex_lock(reinterpret_cast<pthread_mutex_t *>(storage_)); }
void Mutex::unlock() { pthread_mutex_unlock(reinterpret_cast<pthread_mutex_t *>(storage_)); }

CondVar::CondVar() {
    pthread_condattr_t a;
    pthread_condattr_init(&a);
    // Has to be the same clock that waitFor reads for its deadline; it also keeps changes of the
    // wall clock from stretching or cutting a wait.
    pthread_condattr_setclock(&a, CLOCK_MONOTONIC);
    pthread_cond_init(reinterpret_cast<pthread_cond_t *>(storage_), &a);
    pthread_condattr_destroy(&a);
}
CondVar::~CondVar() { pthread_cond_destroy(reinterpret_cast<pthread_cond_t *>(storage_)); }
// Turns the wait into an absolute deadline. With the clock at 10.7 s and ms = 2500 the sum is 12 s
// and 1200000000 ns, which the carry makes 13.2 s. The caller holds m; a true result can also be a
// spurious wake-up, so the awaited condition must be tested again.
bool CondVar::waitFor(Mutex &m, uint32_t ms) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += ms / 1000;
    ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec++;
        ts.tv_nsec -= 1000000000L;
    }
    int rc = pthread_cond_timedwait(reinterpret_cast<pthread_cond_t *>(storage_),
                                    reinterpret_cast<pthread_mutex_t *>(m.native()), &ts);
    return rc == 0;
}
void CondVar::notifyAll() { pthread_cond_broadcast(reinterpret_cast<pthread_cond_t *>(storage_)); }

void sleepMs(uint32_t ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // An interrupted nanosleep stores the time left in ts, so the loop sleeps only the remainder.
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

uint64_t monotonicUs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

// Cutting to 32 bits makes the count wrap after about 49.7 days; compare times by unsigned
// subtraction.
uint32_t tickCountMs() { return static_cast<uint32_t>(monotonicUs() / 1000u); }
uint32_t processId() { return static_cast<uint32_t>(getpid()); }

bool isAbsolutePath(const char *name) { return name && name[0] == '/'; }

std::string systemConfigDir() { return "/etc"; }

std::string executableDir() {
    char buf[PATH_MAX];
    // readlink adds no terminator, so one byte is kept back for it.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    buf[n] = '\0';
    char *slash = strrchr(buf, '/');
    if (!slash) return std::string();
    // Cuts just behind the last slash: "/opt/x/prog" becomes "/opt/x/".
    slash[1] = '\0';
    return std::string(buf);
}

namespace {
// The file mapped at `address`, from the process's map list: an absolute
// name whatever name the module was loaded by. Empty when none is found.
std::string mappedFileAt(uintptr_t address) {
    FILE *maps = fopen("/proc/self/maps", "re");
    if (!maps) return std::string();
    std::string found;
    char line[PATH_MAX + 256];
    while (fgets(line, sizeof line, maps)) {
        unsigned long start = 0, end = 0;
        int nameAt = 0;
        // Reads the address range, skips four fields and lets %n note where the name begins. %n
        // does not add to the result of sscanf, so 2 is the full count; nameAt stays 0 when the
        // line ends too early.
        if (sscanf(line, "%lx-%lx %*s %*s %*s %*s %n", &start, &end, &nameAt) < 2 || nameAt <= 0) continue;
        // The end address is exclusive: it may already be the start of the next mapping.
        if (address < start || address >= end) continue;
        const char *name = line + nameAt;
        size_t len = strcspn(name, "\n");
        // Entries such as [heap] or an anonymous mapping have no path; found then stays empty, and
        // the search still ends because the range matched.
        if (name[0] == '/') found.assign(name, len);
        break;
    }
    fclose(maps);
    return found;
}
}  // namespace

std::string moduleDir(const void *address) {
    Dl_info info;
    if (!address || dladdr(address, &info) == 0) return std::string();
    // A module loaded by a name relative to the folder the process was in
    // then (a relative library path, the program's own name) is looked up in
    // the map list, which names every mapped file in full.
    std::string name = info.dli_fname && info.dli_fname[0] == '/'
                           ? std::string(info.dli_fname)
                           : mappedFileAt(reinterpret_cast<uintptr_t>(address));
    size_t slash = name.rfind('/');
    if (slash == std::string::npos) return std::string();
    name.resize(slash + 1);
    return name;
}

std::string tempDir() {
    const char *t = getenv("TMPDIR");
    if (t && *t) return std::string(t);
    return "/tmp";
}

// Fills out only on success. Each failure after the open closes fd first and sets errno last,
// since close may change it.
bool mapFile(const char *path, FileMapping &out) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int e = errno;
        close(fd);
        errno = e;
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    if (st.st_size == 0) {
        // Nothing to map. Files of /proc and /sys report a size of 0 yet have
        // contents, so these are left to plain reading.
        close(fd);
        errno = EINVAL;
        return false;
    }
    // Caps a mapping at 2 GiB less one byte, the same limit as on Windows.
    if (static_cast<unsigned long long>(st.st_size) > 0x7fffffffull) {
        close(fd);
        errno = EFBIG;
        return false;
    }
    void *p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    int e = errno;
    // The mapping keeps the file alive by itself, so the descriptor is not needed any longer.
    close(fd);
    if (p == MAP_FAILED) {
        errno = e;
        return false;
    }
    out.data = static_cast<const unsigned char *>(p);
    out.size = static_cast<size_t>(st.st_size);
    // Marks that there is something to unmap; unmapFile tests this field.
    out.handle1 = p;
    out.handle2 = nullptr;
    return true;
}

void unmapFile(FileMapping &m) {
    if (m.handle1) munmap(m.handle1, m.size);
    // The reset makes a second call harmless.
    m = FileMapping{};
}

bool isDirectory(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool isLink(const char *path) {
    struct stat st;
    // lstat looks at the link itself, where stat would follow it to its target.
    return lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

std::string directoryIdentity(const char *path) {
    struct stat st;
    if (stat(path, &st) != 0) return std::string();
    // The colon keeps pairs apart: device 1 with inode 23 gives "1:23", device 12 with inode 3
    // gives "12:3".
    return std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(st.st_ino));
}

bool fileIdentity(const char *path, FileIdentity *id) {
    struct stat st;
    // stat follows symbolic links, so a link and its target yield the same identity, as do two
    // hard links.
    if (stat(path, &st) != 0) return false;
    id->volume = static_cast<uint64_t>(st.st_dev);
    id->index = static_cast<uint64_t>(st.st_ino);
    return true;
}

// O_EXCL makes the open fail when the name exists already, even as a dangling link.
int createExclusive(const char *path) { return open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600); }

bool writeHandle(int handle, const void *buf, size_t n) {
    auto *p = static_cast<const unsigned char *>(buf);
    while (n > 0) {
        // write may take only part: if 4096 of 10000 bytes go out, the next round starts at byte
        // 4096 with 5904 left.
        ssize_t w = write(handle, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool closeHandle(int handle) { return close(handle) == 0; }

void setStdinBinary() {}

void putText(FILE *out, const char *text) { fputs(text, out); }

bool secureRandom(void *buf, size_t n) {
    auto *p = static_cast<unsigned char *>(buf);
    while (n > 0) {
        // Large requests may be cut short or interrupted by a signal, hence the loop.
        ssize_t got = getrandom(p, n, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

struct DirList {
    DIR *dir;
};

DirList *dirOpen(const char *path) {
    DIR *d = opendir(path);
    if (!d) return nullptr;
    auto *l = new (std::nothrow) DirList{d};
    // Without the wrapper nobody could close d later.
    if (!l) closedir(d);
    return l;
}

const char *dirNext(DirList *d) {
    if (!d) return nullptr;
    // The name lies in storage owned by the directory stream. "." and ".." are delivered like
    // other entries.
    dirent *e = readdir(d->dir);
    return e ? e->d_name : nullptr;
}

void dirClose(DirList *d) {
    if (!d) return;
    closedir(d->dir);
    delete d;
}

namespace {
// Atomic because the signal handlers read these pointers without taking the lock; null means no
// run is listening.
std::atomic<std::atomic<int> *> gBreakCount{nullptr};
std::atomic<std::atomic<int> *> gStopSignal{nullptr};

// The first signal of the run is the one that stopped it.
void noteStop(int sig) {
    if (auto *s = gStopSignal.load()) {
        int none = 0;
        // Succeeds only while the word is still 0, so a later signal leaves the first number in
        // place.
        s->compare_exchange_strong(none, sig);
    }
}
struct sigaction gOldInt, gOldTerm;
bool gInstalled = false;
// Runs of several players may overlap: the handlers stay in place while any
// run that installed them goes on. Both words change under this lock.
int gHandlerUsers = 0;
Mutex &handlerLock() {
    static Mutex m;
    return m;
}

void writeAll(int fd, const char *s, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, s, n);
        if (w <= 0) return;
        s += w;
        n -= static_cast<size_t>(w);
    }
}

// The break is counted before the message is written: writing to a full pipe
// blocks, and the run must see the break meanwhile.
void onInterrupt(int) {
    // Sent with write, which a signal handler may call, unlike the stdio functions.
    static const char msg[] = "***BREAK\r\n";
    noteStop(kBreakSignal);
    if (auto *c = gBreakCount.load()) c->fetch_add(1);
    writeAll(1, msg, sizeof msg - 1);
}

void onTerminate(int sig) {
    static const char hex[] = "0123456789abcdef";
    char msg[] = "Terminated sig=0x00\n";
    // The 17 characters of "Terminated sig=0x" put the two digits at 17 and 18: signal 15 gives
    // '0' and 'f'.
    msg[17] = hex[(sig >> 4) & 15];
    msg[18] = hex[sig & 15];
    noteStop(sig);
    if (auto *c = gBreakCount.load()) c->fetch_add(1);
    writeAll(2, msg, sizeof msg - 1);
}
}  // namespace

void installBreakHandlers(std::atomic<int> *breakCount, std::atomic<int> *stopSignal) {
    handlerLock().lock();
    // Stored before the handlers go in, so that a signal arriving right away finds its counters.
    gStopSignal.store(stopSignal);
    gBreakCount.store(breakCount);
    if (gHandlerUsers++ > 0 || gInstalled) {
        handlerLock().unlock();
        return;
    }
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    // With the flags zero there is no SA_RESTART: a blocking call that a break interrupts can
    // return with EINTR.
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = onInterrupt;
    sigaction(SIGINT, &sa, &gOldInt);
    sa.sa_handler = onTerminate;
    sigaction(SIGTERM, &sa, &gOldTerm);
    gInstalled = true;
    handlerLock().unlock();
}

void removeBreakHandlers() {
    handlerLock().lock();
    // With two users the first removal takes the count from 2 to 1 and leaves; the second reaches
    // 0 and restores.
    if (gHandlerUsers > 0 && --gHandlerUsers > 0) {
        handlerLock().unlock();
        return;
    }
    if (gInstalled) {
        // The former handlers return before the pointers are cleared, so a signal in between is
        // not swallowed by a handler without counters.
        sigaction(SIGINT, &gOldInt, nullptr);
        sigaction(SIGTERM, &gOldTerm, nullptr);
        gInstalled = false;
    }
    gBreakCount.store(nullptr);
    gStopSignal.store(nullptr);
    handlerLock().unlock();
}

}  // namespace platform
