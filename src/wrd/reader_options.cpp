// The -WR options of the WRD reader, the script name beside a song and the
// search path along which auxiliary files of a script are found.
#include "wrd/reader_options.h"

#include <cstdlib>
#include <cstring>

#include "stream/file_search.h"
#include "common/message.h"
#include "core/settings.h"
#include "platform/platform.h"
#include "wrd/wrd.h"
#include "wrd/wrd_state.h"

// Holds one set of options inside the shared WRD state and turns it into the file names to try.
// parseWrdReaderOptions fills the set once from the player settings; rebuildWrdSearchPath then
// derives the search path from the parsed directories and the current song, so it has to run after
// the parsing and again for another song. open_wrd_aux_file walks that path from front to back and
// tries the bare name last.
WrdReaderOptions &wrdReaderOptions() { return wrdState().readerOptions; }

namespace {

constexpr int kMaxOptionFields = 32;

bool isSeparator(char c) { return platform::isPathSep(c) || c == '\\'; }

// A name without '=' gets an empty value: "d" alone sets level 0, and "fd" alone clears the
// fallback file. Only the first '=' splits, so a value may contain more of them.
void applyField(const std::string &field) {
    WrdReaderOptions &o = wrdReaderOptions();
    const size_t eq = field.find('=');
    const std::string name = field.substr(0, eq);
    const bool hasValue = eq != std::string::npos;
    const std::string value = hasValue ? field.substr(eq + 1) : std::string();
    if (name == "d") {
        o.bugLevel = hasValue ? atoi(value.c_str()) : 0;
    } else if (name == "fd") {
        o.fallbackFile = value;
    } else if (name == "Ffd") {
        o.forcedFile = value;
    } else if (name == "pFfd") {
        if (!value.empty()) o.pathDirs.push_back(value);
    } else if (!name.empty()) {
        ctlMessage(MSG_INFO, LV_DEBUG, "WRD: option %s ignored", name.c_str());
    }
}

// The first of equal entries stays, which keeps the order of the path as the order of trying. The
// comparison is on the exact text: "dir" and "dir/" are two entries.
void addSearchEntry(const std::string &entry) {
    if (entry.empty()) return;
    for (const std::string &e : wrdReaderOptions().searchPath)
        if (e == entry) return;
    wrdReaderOptions().searchPath.push_back(entry);
}

// Names that say where they are by themselves.
bool isCompleteLocation(const char *name) {
    if (platform::isAbsolutePath(name) || name[0] == '\\') return true;
    // A scheme: two or more letters and a colon ("file:", "dir:", "mime:").
    const char *p = name;
    while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')) p++;
    return *p == ':' && p - name >= 2;
}

}  // namespace

void parseWrdReaderOptions() {
    WrdReaderOptions &o = wrdReaderOptions();
    if (o.parsed) return;
    o.parsed = true;
    for (const std::string &text : playerSettings().wrdReaderOptions) {
        size_t start = 0;
        // After the last field start is size + 1, which ends the loop: "a,b" is taken at 0 and 2,
        // then start is 4. A trailing comma gives one more, empty field, which applyField drops.
        for (int field = 0; field < kMaxOptionFields && start <= text.size(); field++) {
            size_t comma = text.find(',', start);
            if (comma == std::string::npos) comma = text.size();
            applyField(text.substr(start, comma - start));
            start = comma + 1;
        }
    }
}

void rebuildWrdSearchPath(const char *songFileName) {
    WrdReaderOptions &o = wrdReaderOptions();
    o.searchPath.clear();
    for (const std::string &dir : o.pathDirs) addSearchEntry(dir);
    if (!songFileName) return;
    const std::string song(songFileName);
    const size_t hash = song.find('#');
    // The '#' stays in the entry: "a.lzh#b.mid" gives "a.lzh#", to which open_wrd_aux_file appends
    // a name without a separator.
    if (hash != std::string::npos) addSearchEntry(song.substr(0, hash + 1));
    size_t lastSep = std::string::npos;
    for (size_t i = 0; i < song.size(); i++)
        if (isSeparator(song[i])) lastSep = i;
    if (lastSep != std::string::npos) addSearchEntry(song.substr(0, lastSep + 1));
}

std::string wrdScriptNameFor(const char *songFileName) {
    if (!songFileName) return std::string();
    // Only a '.' of the last component: "dir.x/song" has no extension.
    const char *leaf = songFileName;
    for (const char *p = songFileName; *p; p++)
        if (isSeparator(*p) || *p == '#') leaf = p + 1;
    const char *dot = strrchr(leaf, '.');
    if (!dot) return std::string();
    // The first letter after the dot decides alone: "A.Mid" becomes "A.WRD", "a.mID" becomes
    // "a.wrd".
    const bool upper = dot[1] >= 'A' && dot[1] <= 'Z';
    return std::string(songFileName, static_cast<size_t>(dot + 1 - songFileName)) + (upper ? "WRD" : "wrd");
}

void resetWrdReaderOptions() { wrdReaderOptions() = WrdReaderOptions(); }

OpenedFile *open_wrd_aux_file(const char *name) {
    if (!name || !*name) return nullptr;
    if (isCompleteLocation(name)) return openFile(name, 1, 0);
    for (const std::string &entry : wrdReaderOptions().searchPath) {
        std::string full = entry;
        // back() needs a non-empty entry; addSearchEntry lets no empty one in.
        const char last = entry.back();
        if (last != '#' && !isSeparator(last)) full += platform::kPathSep;
        full += name;
        if (OpenedFile *f = openFile(full.c_str(), 1, 0)) return f;
    }
    return openFile(name, 1, 0);
}
