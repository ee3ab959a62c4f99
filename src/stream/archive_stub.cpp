// Placeholder until the archive layer lands: no name is an archive member yet.
#include <cerrno>

#include "stream/archive.h"

UrlStream *openArchiveMember(const char *) {
    errno = ENOENT;
    return nullptr;
}
