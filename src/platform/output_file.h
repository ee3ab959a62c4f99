// Files written by the output drivers: create, write, seek, truncate, close,
// and standard output as a binary stream. Errors come back in errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace platform {

// The result of outCreate for a target that exists but is not a regular file
// (when only regular files are acceptable). errno is not meaningful then.
constexpr int kNotRegularFile = -2;
// The result of outCreate for a target that is one of the files the run
// reads (below); errno is EEXIST. Nothing was opened or truncated.
constexpr int kRunInputFile = -3;

// The files a run reads (songs, archives, play lists): outCreate refuses to
// create or truncate any of them, by any name (the same file is the same
// device and inode on POSIX, the same volume and file index on Windows, so a
// hard link, a symbolic link or a different letter case is caught too). Each
// run keeps its own list (the stream layer's part of its player holds it).
struct ProtectedInputs {
    std::vector<FileIdentity> files;
};
// Adds the file `path` names; a name that does not exist is ignored.
void protectInputFile(ProtectedInputs &keep, const char *path);
void clearProtectedInputs(ProtectedInputs &keep);
// True when `path` exists and is one of the protected files.
bool isProtectedInput(const ProtectedInputs &keep, const char *path);

// Creates or truncates `path` for writing in binary mode (permission bits 0644
// on POSIX), unless it is one of the run's protected input files in `keep`
// (kRunInputFile). With `regularOnly`, an existing target that is not a regular file
// (a directory, device, pipe, socket or symbolic link) is refused with
// kNotRegularFile and left untouched. Returns a descriptor >= 0, or -1 with errno.
int outCreate(const char *path, bool regularOnly, const ProtectedInputs &keep);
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
