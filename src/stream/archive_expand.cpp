// Expanding archive and folder names of the play list into their members,
// and the wildcard patterns that pick members.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/message.h"
#include "common/string_list.h"
#include "common/text_util.h"
#include "platform/platform.h"
#include "stream/archive.h"
#include "stream/archive_internal.h"
#include "stream/url.h"

namespace {

// Folders below a named folder are followed this deep.
constexpr int kMaxFolderDepth = 16;

int lower(int c) { return tolower(static_cast<unsigned char>(c)); }

int hexDigit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// One pattern character (with its escapes) at *p: the byte it stands for.
int patternChar(const char **p) {
    const char *q = *p;
    if (*q == '\\' && q[1]) {
        if (q[1] == 'x' && hexDigit(q[2]) >= 0 && hexDigit(q[3]) >= 0) {
            *p = q + 4;
            return hexDigit(q[2]) * 16 + hexDigit(q[3]);
        }
        *p = q + 2;
        return static_cast<unsigned char>(q[1]);
    }
    *p = q + 1;
    return static_cast<unsigned char>(*q);
}

// A "[...]" set at *p (just past '['); false when the set is not closed.
bool matchSet(const char **p, int c, bool *matched) {
    const char *q = *p;
    bool negate = false;
    if (*q == '!') {
        negate = true;
        q++;
    }
    bool hit = false;
    bool firstInSet = true;
    while (*q && (*q != ']' || firstInSet)) {
        firstInSet = false;
        int from = patternChar(&q);
        int to = from;
        if (*q == '-' && q[1] && q[1] != ']') {
            q++;
            to = patternChar(&q);
        }
        if (lower(c) >= lower(from) && lower(c) <= lower(to)) hit = true;
    }
    if (*q != ']') return false;
    *p = q + 1;
    *matched = hit != negate;
    return true;
}

// One pattern item at *p against the character c: true and *p moved past
// the item when it matches.
bool matchOne(const char **p, int c) {
    const char *q = *p;
    if (*q == '?') {
        *p = q + 1;
        return true;
    }
    if (*q == '[') {
        const char *set = q + 1;
        bool matched = false;
        if (matchSet(&set, c, &matched)) {
            if (!matched) return false;
            *p = set;
            return true;
        }
        // An unclosed '[' stands for itself.
    }
    if (lower(patternChar(&q)) != lower(c)) return false;
    *p = q;
    return true;
}

// Greedy matching that, on a mismatch, lets the last '*' take one more
// character: linear in practice, never exponential.
bool matchFrom(const char *name, const char *pattern) {
    const char *starPattern = nullptr, *starName = nullptr;
    while (*name) {
        if (*pattern == '*') {
            while (*pattern == '*') pattern++;
            if (!*pattern) return true;
            starPattern = pattern;
            starName = name;
            continue;
        }
        const char *p = pattern;
        if (*p && matchOne(&p, static_cast<unsigned char>(*name))) {
            pattern = p;
            name++;
            continue;
        }
        if (!starPattern) return false;
        pattern = starPattern;
        name = ++starName;
    }
    while (*pattern == '*') pattern++;
    return !*pattern;
}

struct Expander {
    StringList out;
    std::vector<std::string> visited;  // identities of the folders already listed
    bool failed = false;

    bool add(const std::string &name) {
        if (!addToStringList(&out, name.c_str(), -1)) failed = true;
        return !failed;
    }

    // `named`: the member pattern was given after a '#' (not the whole archive).
    bool addMembers(const std::string &archive, const char *pattern, bool named) {
        bool matched = false;
        for (const ArchiveMember *m = archiveMembers(archive.c_str()); m; m = m->next) {
            if (m->method == AM_LHD) continue;  // an LHA folder entry: nothing to play
            if (!wildcardMatch(m->name, pattern)) continue;
            matched = true;
            if (!add(archive + "#" + m->name)) return false;
        }
        if (matched || !named) return true;
        // The name stays in the list, so that the song fails where it is played.
        ctlMessage(MSG_ERROR, LV_NORMAL, "%s: no member of the archive matches \"%s\"", archive.c_str(), pattern);
        return add(archive + "#" + pattern);
    }

    bool expandFolder(const std::string &given, int depth) {
        if (depth >= kMaxFolderDepth) {
            ctlMessage(MSG_WARNING, LV_NORMAL, "%s: folders nested deeper than %d levels are left out", given.c_str(),
                       kMaxFolderDepth);
            return true;
        }
        std::string folder = given;
        if (startsWithNoCase(folder.c_str(), "dir:")) folder.erase(0, 4);
        if (folder.empty()) folder = ".";
        const std::string identity = platform::directoryIdentity(folder.c_str());
        if (!identity.empty()) {
            for (const std::string &v : visited)
                if (v == identity) return true;  // reached again (through a bind mount or junction)
            visited.push_back(identity);
        }
        HeldStream d(streamOpen(("dir:" + folder).c_str()));
        if (!d) {
            urlWarning("%s: Can't open", given.c_str());
            return true;
        }
        std::vector<std::string> entries;
        char entry[1024];
        while (streamGets(d.get(), entry, sizeof entry)) {
            if (strcmp(entry, ".") == 0 || strcmp(entry, "..") == 0) continue;
            entries.push_back(entry);
        }
        d.reset();
        const char last = folder.back();
        const bool hasSeparator = last == '\\' || platform::isPathSep(last);
        for (const std::string &e : entries) {
            std::string path = hasSeparator ? folder + e : folder + platform::kPathSep + e;
            if (platform::isLink(path.c_str())) {
                if (platform::isDirectory(path.c_str())) continue;  // links to folders are not followed
            } else if (platform::isDirectory(path.c_str())) {
                if (!expandFolder(path, depth + 1)) return false;
                continue;
            }
            if (!expandName(path, depth)) return false;
        }
        return !failed;
    }

    bool expandName(const std::string &name, int depth) {
        const size_t hash = name.rfind('#');
        const std::string archive = hash == std::string::npos ? name : name.substr(0, hash);
        const char *pattern = hash == std::string::npos ? "*" : name.c_str() + hash + 1;
        const bool named = hash != std::string::npos;
        if (archiveMembersCached(archive)) return addMembers(archive, pattern, named);
        switch (archiveTypeOf(name.c_str())) {
        case ARCHIVE_NONE: return add(name);
        case ARCHIVE_DIR: return expandFolder(archive, depth);
        default: return addMembers(archive, pattern, named);
        }
    }

    static bool archiveMembersCached(const std::string &archive);
};

}  // namespace

bool Expander::archiveMembersCached(const std::string &archive) { return archiveIsListed(archive.c_str()); }

bool wildcardMatch(const char *name, const char *pattern) {
    if (!name || !pattern) return false;
    if (strcmp(pattern, "*") == 0) return true;
    return matchFrom(name, pattern);
}

char **expandArchiveMembers(int *count, char **names) {
    Expander x;
    initStringList(&x.out);
    int n = 0;
    char **list = nullptr;
    try {
        for (int i = 0; i < *count && !x.failed; i++)
            if (names[i]) x.expandName(names[i], 0);
        if (!x.failed) list = stringListToArray(&x.out, &n);
    } catch (...) {
        // An allocation failure ends the run: the names gathered so far go.
        deleteStringList(&x.out);
        throw;
    }
    if (x.failed) {
        deleteStringList(&x.out);
        *count = 0;
        return nullptr;
    }
    *count = list ? n : 0;
    return list;
}
