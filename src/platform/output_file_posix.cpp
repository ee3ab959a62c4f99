// POSIX files for the output drivers.
#include "platform/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

int outCreate(const char *path, bool regularOnly, const ProtectedInputs &keep) {
    if (isProtectedInput(keep, path)) {
        errno = EEXIST;
        return kRunInputFile;
    }
    if (!regularOnly) {
        int fd;
        do fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        while (fd < 0 && errno == EINTR);
        return fd;
    }
    struct stat st;
    if (lstat(path, &st) == 0 && !S_ISREG(st.st_mode)) return kNotRegularFile;
    // O_NOFOLLOW and O_NONBLOCK keep a target swapped in after the check from
    // redirecting the file or blocking on a pipe; the truncation waits until
    // the descriptor is known to be a regular file.
    int fd;
    do fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENXIO) return kNotRegularFile;
        return -1;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return kNotRegularFile;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (ftruncate(fd, 0) != 0) {
        int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

int outStdout() { return 1; }

long outWrite(int fd, const void *buf, size_t n) {
    // A pipe whose reader has gone must fail the write, not end the host
    // process with SIGPIPE: the signal is blocked on this thread for the
    // call, and one it raised is taken off the pending set again.
    sigset_t pipeSet, saved, pending;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &saved);
    sigemptyset(&pending);
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    ssize_t r = write(fd, buf, n);
    int e = errno;
    if (r < 0 && e == EPIPE && !wasPending) {
        struct timespec zero = {0, 0};
        sigtimedwait(&pipeSet, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    errno = e;
    return static_cast<long>(r);
}

int64_t outSeek(int fd, int64_t offset, int whence) {
    return static_cast<int64_t>(lseek(fd, static_cast<off_t>(offset), whence));
}

int outTruncate(int fd, int64_t size) { return ftruncate(fd, static_cast<off_t>(size)); }

int outClose(int fd) { return close(fd); }

}  // namespace platform
