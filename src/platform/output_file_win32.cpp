// Win32 files for the output drivers, through the run-time library's
// descriptor calls.
#include "platform/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

// Creates output files and works on them by run-time library descriptor. The protected-input test
// has to precede the open, because _O_TRUNC empties an existing file at once.
int outCreate(const char *path, bool regularOnly, const ProtectedInputs &keep) {
    if (isProtectedInput(keep, path)) {
        errno = EEXIST;
        return kRunInputFile;
    }
    if (regularOnly) {
        struct _stat64 st;
        if (_stat64(path, &st) == 0 && (st.st_mode & _S_IFMT) != _S_IFREG) return kNotRegularFile;
    }
    int fd = _open(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd < 0 || !regularOnly) return fd;
    // Asked again of the open descriptor, since the path may have come to name something else
    // after the first look.
    struct _stat64 st;
    if (_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
        _close(fd);
        return kNotRegularFile;
    }
    return fd;
}

int outStdout() {
    _setmode(1, _O_BINARY);
    return 1;
}

long outWrite(int fd, const void *buf, size_t n) {
    // _write takes an unsigned int count; large writes go in pieces.
    unsigned int piece = n > 0x40000000u ? 0x40000000u : static_cast<unsigned int>(n);
    // May write fewer than n bytes, at most 0x40000000 a call, so the caller goes on from the
    // returned count.
    return _write(fd, buf, piece);
}

int64_t outSeek(int fd, int64_t offset, int whence) { return _lseeki64(fd, offset, whence); }

int outTruncate(int fd, int64_t size) { return _chsize_s(fd, size) == 0 ? 0 : -1; }

int outClose(int fd) { return _close(fd); }

}  // namespace platform
