// Placeholder until the inflate decoder lands: gzip data is refused (never
// passed on as if it were the file's contents).
#include <cerrno>

#include "stream/gzip_open.h"
#include "stream/url.h"

UrlStream *openGzipStream(UrlStream *) {
    errno = ENOSYS;
    url_errno = ENOSYS;
    return nullptr;
}
