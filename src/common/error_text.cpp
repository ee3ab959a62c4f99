// Texts for the run-time library's error numbers, as the library words them.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/error_text.h"

namespace {

// Listed error numbers get the library's own wording; others, 0 included, become "ERROR" and the
// number. Both land in one buffer per thread.
const int kKnownErrors[] = {
    EPERM,   ENOENT, ESRCH,  EINTR,  EIO,    ENXIO,  E2BIG,  ENOEXEC, EBADF,        ECHILD, EAGAIN,  ENOMEM,    EACCES,
    EFAULT,  EBUSY,  EEXIST, EXDEV,  ENODEV, ENOTDIR, EISDIR, EINVAL, ENFILE,       EMFILE, ENOTTY,  EFBIG,     ENOSPC,
    ESPIPE,  EROFS,  EMLINK, EPIPE,  EDOM,   ERANGE, EDEADLK, ENAMETOOLONG, ENOLCK, ENOSYS, ENOTEMPTY, EILSEQ,
};

// Each call overwrites the calling thread's previous text, so copy it if two are needed together.
thread_local char tText[160];

}  // namespace

const char *errorText(int errnum) {
    for (int known : kKnownErrors) {
        if (known == errnum) {
            snprintf(tText, sizeof tText, "%s", strerror(errnum));
            return tText;
        }
    }
    snprintf(tText, sizeof tText, "ERROR %d", errnum);
    return tText;
}
