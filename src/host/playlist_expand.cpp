// Expanding the names of the command line into the songs to play: play-list
// files (one name per line, nested up to 16 deep) and archives; shuffling
// and sorting the result.
#include "host/playlist.h"
#include "host/host_run_state.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "stream/file_search.h"
#include "common/string_list.h"
#include "common/message.h"
#include "platform/platform.h"
#include "stream/archive.h"


namespace {

PlayListExpansion &expansion() { return hostRunState().expansion; }

const char *const kPlayListExtensions[] = {".m3u", ".pls", ".asx", ".M3U", ".PLS", ".ASX"};

void expandNames(int count, char **names);

// Reads the names of one play-list file. A line too long for a name is
// skipped whole: a cut name would be some other file's name.
void expandPlayListFile(const char *listName) {
    ScopedFile f(openFile(listName, 1, 2));
    if (!f.get()) return;
    char line[kPlayListLineLength + 2];
    bool skippingLongLine = false;
    while (fileGets(line, sizeof line, f.get())) {
        const size_t n = strlen(line);
        const bool complete = n > 0 && line[n - 1] == '\n';
        if (skippingLongLine) {
            skippingLongLine = !complete;
            continue;
        }
        if (!complete && n > kPlayListLineLength) {
            ctlMessage(MSG_ERROR, LV_NORMAL, "%s: a line longer than %d characters is skipped", listName,
                       kPlayListLineLength);
            skippingLongLine = true;
            continue;
        }
        if (line[0] == '\r' || line[0] == '\n') continue;
        line[strcspn(line, "\r")] = '\0';
        line[strcspn(line, "\n")] = '\0';
        char *name = line;
        expansion().level++;
        expandNames(1, &name);
        expansion().level--;
    }
}

void expandNames(int count, char **names) {
    if (expansion().level >= kPlayListMaxDepth) {
        if (!expansion().loopReported) {
            ctlMessage(MSG_ERROR, LV_NORMAL, "Probable loop in playlist files");
            expansion().loopReported = true;
        }
        return;
    }
    for (int i = 0; i < count; i++) {
        const char *listName = nullptr;
        if (isPlayListName(names[i], &listName))
            expandPlayListFile(listName);
        else
            addToStringList(&expansion().table, names[i], -1);
    }
}

void freeList(char **list) {
    freeStringArray(list);
}

// The sort key of the character at s[i]: the end of the name is 0; a folder
// separator with more after it sorts after every character (a folder's own
// files first); a final separator counts as the end.
int sortKey(const char *s, size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == 0) return 0;
    if (c == '\\' || platform::isPathSep(static_cast<char>(c))) return s[i + 1] ? 256 : 0;
    return tolower(c);
}


}  // namespace

bool isPlayListName(const char *name, const char **listName) {
    if (name[0] == '@') {
        *listName = name + 1;
        return true;
    }
    const char *dot = strrchr(name, '.');
    if (dot)
        for (const char *ext : kPlayListExtensions)
            if (strcmp(dot, ext) == 0) {
                *listName = name;
                return true;
            }
    return false;
}

char **expandFileList(int *count, char **names) {
    const int given = *count;
    *count = 0;
    expansion().level = 0;
    expansion().loopReported = false;
    initStringList(&expansion().table);
    int n = 0;
    char **list = nullptr;
    try {
        expandNames(given, names);
        list = stringListToArray(&expansion().table, &n);
    } catch (...) {
        // An allocation failure ends the run: the names gathered so far go.
        deleteStringList(&expansion().table);
        throw;
    }
    if (!list) return nullptr;
    {
        int m = n;
        char **members;
        try {
            members = expandArchiveMembers(&m, list);
        } catch (...) {
            freeList(list);
            throw;
        }
        freeList(list);
        list = members;
        n = members ? m : 0;
        if (!list) return nullptr;
    }
    *count = n;
    return list;
}

void shuffleFileList(int count, char **names) {
    for (int i = 0; i < count; i++) {
        const int n = count - i;
        const int r = static_cast<int>(static_cast<int64_t>(rand() & 0x7FFF) * n / 32768);
        char *t = names[r];
        names[r] = names[count - 1 - i];
        names[count - 1 - i] = t;
    }
}

int comparePlayListNames(const char *a, const char *b) {
    for (size_t i = 0;; i++) {
        const int ka = sortKey(a, i), kb = sortKey(b, i);
        if (ka != kb) return ka - kb;
        if (ka == 0) return 0;
    }
}

void sortFileList(int count, char **names) {
    if (count < 2) return;
    qsort(names, static_cast<size_t>(count), sizeof(char *), [](const void *x, const void *y) {
        return comparePlayListNames(*static_cast<char *const *>(x), *static_cast<char *const *>(y));
    });
}
