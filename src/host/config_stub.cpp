// Placeholder until the configuration language lands: a file that opens
// counts as read, text is accepted.
#include "common/file_search.h"
#include "host/config.h"

int readConfigFile(const char *nameOrText, int isText, int) {
    if (isText) return 0;
    OpenedFile *f = openFile(nameOrText, 1, 1);
    if (!f) return 1;
    closeFile(f);
    return 0;
}
