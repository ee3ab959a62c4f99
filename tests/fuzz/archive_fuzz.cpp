// libFuzzer target for the archive listers: the first byte picks the format
// (TAR, gzip-compressed TAR, ZIP, LHA, MIME), the rest is the archive, kept
// in memory as an archive inside a mail part is. Every listed member is then
// opened and read to its end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/wiring.h"
#include "stream/archive.h"
#include "stream/archive_internal.h"
#include "stream/url.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    installServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    static const int kTypes[] = {ARCHIVE_TAR, ARCHIVE_TGZ, ARCHIVE_ZIP, ARCHIVE_LHA, ARCHIVE_MIME};
    const int type = kTypes[data[0] % 5];
    char *copy = static_cast<char *>(malloc(size));
    memcpy(copy, data + 1, size - 1);
    UrlStream *s = streamMemOpen(copy, static_cast<long>(size - 1), 1);
    ArchiveSink sink;
    sink.archiveName = "fuzz";
    sink.plainFile = false;
    listArchiveStream(s, type, sink);
    streamClose(s);
    for (const ArchiveMember *m = sink.head; m; m = m->next) {
        if (!m->name || !*m->name) __builtin_trap();
        if (m->data && (m->compressedSize < 0 || m->offset < 0)) __builtin_trap();
        if (!m->data) __builtin_trap();  // nothing can be read back from a file here
        if (UrlStream *ms = openMember("fuzz", m)) {
            char buf[4096];
            long total = 0, n;
            while ((n = streamRead(ms, buf, sizeof buf)) > 0) total += n;
            if (m->originalSize >= 0 && total > m->originalSize) __builtin_trap();
            streamClose(ms);
        }
    }
    freeMemberList(sink.head);
    return 0;
}
