// Files written by the output drivers: create, write, seek, truncate, close,
// and standard output as a binary stream. Errors come back in errno.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// The result of outCreate for a target that exists but is not a regular file
// (when only regular files are acceptable). errno is not meaningful then.
constexpr int kNotRegularFile = -2;

// Creates or truncates `path` for writing in binary mode (permission bits 0644
// on POSIX). With `regularOnly`, an existing target that is not a regular file
// (a directory, device, pipe, socket or symbolic link) is refused with
// kNotRegularFile and left untouched. Returns a descriptor >= 0, or -1 with errno.
int outCreate(const char *path, bool regularOnly);
// The descriptor of standard output, switched to binary mode where that matters.
int outStdout();
// One write call: the number of bytes written (possibly fewer than n), or -1
// with errno (EINTR included; the caller retries). A pipe without a reader
// gives EPIPE; it never raises a signal that would end the process.
long outWrite(int fd, const void *buf, size_t n);
// Moves the file position; returns the new position or -1 with errno (ESPIPE
// for pipes and terminals).
int64_t outSeek(int fd, int64_t offset, int whence);
// Cuts or extends the file to `size` bytes; 0 or -1 with errno.
int outTruncate(int fd, int64_t size);
// Closes; 0 or -1 with errno (a late write error may show here).
int outClose(int fd);

}  // namespace platform
