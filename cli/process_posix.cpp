// Worker processes on POSIX systems: fork and exec with a pipe for the
// child's standard output, poll, waitpid.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "process.h"

namespace cli {

// Each worker is a Child pairing a process id with the read end of its output pipe. spawnChild
// creates it, waitForOutput and readAvailable alternate to collect its output, and finishChild
// reaps and frees it, so the pointer is dead afterwards. Separately, a signal handler counts
// breaks in atomics that the caller polls and can pass on through interruptChildren.
struct Child {
    pid_t pid = -1;
    int fd = -1;  // read end of the child's standard output
};

// args[0] becomes the child's own argv[0], since the program path is passed separately. Null means
// the pipe or fork failed; a failed exec shows up only later, as exit code 127 from finishChild.
Child *spawnChild(const std::string &program, const std::vector<std::string> &args) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return nullptr;
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        close(pipefd[0]);
        close(pipefd[1]);
        return nullptr;
    }
    if (pid == 0) {
        dup2(pipefd[1], 1);
        close(pipefd[0]);
        close(pipefd[1]);
        execv(program.c_str(), argv.data());
        // _exit skips the exit handlers and stdio buffers copied from the parent, which would
        // otherwise run or be flushed twice.
        _exit(127);
    }
    // While the parent held a write end, read would never report end of file.
    close(pipefd[1]);
    fcntl(pipefd[0], F_SETFL, fcntl(pipefd[0], F_GETFL) | O_NONBLOCK);
    fcntl(pipefd[0], F_SETFD, FD_CLOEXEC);
    Child *c = new Child;
    c->pid = pid;
    c->fd = pipefd[0];
    return c;
}

// True means drained for now but still open; false means the pipe ended or failed and is closed.
bool readAvailable(Child *child, std::string *out) {
    if (child->fd < 0) return false;
    char buf[4096];
    for (;;) {
        ssize_t n = read(child->fd, buf, sizeof buf);
        if (n > 0) {
            out->append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (n < 0 && errno == EINTR) continue;
        close(child->fd);
        child->fd = -1;
        return false;
    }
}

void waitForOutput(const std::vector<Child *> &children, int ms) {
    std::vector<pollfd> fds;
    for (Child *c : children)
        if (c && c->fd >= 0) fds.push_back({c->fd, POLLIN, 0});
    if (fds.empty()) {
        usleep(static_cast<useconds_t>(ms) * 1000);
        return;
    }
    poll(fds.data(), fds.size(), ms);
}

int finishChild(Child *child) {
    // Closing before waiting keeps a child that is still writing from blocking forever on a full
    // pipe.
    if (child->fd >= 0) close(child->fd);
    int status = 0;
    pid_t r;
    do {
        r = waitpid(child->pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    delete child;
    if (r < 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

void interruptChildren(const std::vector<Child *> &children) {
    for (Child *c : children)
        if (c && c->pid > 0) kill(c->pid, SIGINT);
}

std::string selfPath(const char *argv0) {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink adds no terminating null, so the length bounds the string.
    if (n > 0) return std::string(buf, static_cast<size_t>(n));
    return argv0 ? argv0 : "kestrune";
}

int processorCount() {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

long long fileSize(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

double nowSeconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

namespace {
std::atomic<int> gBreaks{0};
std::atomic<int> gBreakSignal{0};
void onBreak(int sig) {
    int none = 0;
    // Only the first signal is kept: SIGINT then SIGTERM leaves 2 here, while gBreaks reaches 2.
    gBreakSignal.compare_exchange_strong(none, sig);
    gBreaks.fetch_add(1);
}
}  // namespace

void installBreakCounter() {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onBreak;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool breakRequested() { return gBreaks.load() > 0; }
int breakSignal() { return gBreakSignal.load(); }

}  // namespace cli
