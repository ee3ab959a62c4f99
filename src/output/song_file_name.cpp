// Per-song output names: "dir/song.mid" becomes "dir/song.wav",
// "dir/a.zip#x/b.MID" becomes "dir/a.zip_x_b.WAV", "x.mid.gz" becomes "x.aiff".
#include "output/song_file_name.h"

#include <cstring>

#include "common/text_util.h"
#include "platform/platform.h"

namespace {

bool isSeparator(char c) { return platform::isPathSep(c); }

// Length of the directory part of a path: up to and including its last
// separator (on Windows also a drive's "X:").
size_t directoryLength(const std::string &path) {
    size_t n = 0;
    for (size_t i = 0; i < path.size(); i++)
        if (isSeparator(path[i])) n = i + 1;
#ifdef _WIN32
    if (n == 0 && path.size() >= 2 && path[1] == ':') n = 2;
#endif
    return n;
}

// Whether the text before an archive member's '#' names an archive (by the
// names the archive layer recognises) or a directory.
bool namesArchive(const std::string &a) {
    if (a.empty()) return false;
    static const char kSuffixes[][8] = {".tar", ".tar.gz", ".tgz", ".zip", ".lzh", ".lha", ".mime"};
    for (const char *s : kSuffixes)
        if (endsWithNoCase(a.c_str(), s)) return true;
    if (startsWithNoCase(a.c_str(), "mail:") || startsWithNoCase(a.c_str(), "mime:")) return true;
    if (isSeparator(a.back()) || a.back() == '\\') return true;
    return platform::isDirectory(a.c_str());
}

}  // namespace

namespace {

// The folder and rewritten base of a per-song name, without an extension;
// `upper` tells whether the old extension began with a capital letter.
std::string perSongBase(const char *song, bool dotsToUnderscore, bool *upper) {
    if (!song || !*song) return std::string();
    std::string name(song);
    // The stream layer's scheme prefixes name no directory.
    for (const char *scheme : {"file:", "mail:", "mime:"}) {
        if (startsWithNoCase(name.c_str(), scheme)) {
            name.erase(0, std::strlen(scheme));
            break;
        }
    }

    // Split into the folder the file goes to and the component that is rewritten;
    // `extFrom` is where the search for the extension may start in that component.
    std::string folder, last;
    size_t extFrom = 0;
    size_t hash = name.rfind('#');
    if (hash != std::string::npos && namesArchive(name.substr(0, hash))) {
        std::string archive = name.substr(0, hash);
        size_t dir = directoryLength(archive);
        folder = archive.substr(0, dir);
        std::string member = name.substr(hash + 1);
        for (char &c : member)
            if (c == '/' || c == '\\' || c == ':') c = '_';
        last = archive.substr(dir) + "#";
        extFrom = last.size();
        last += member;
    } else {
        size_t dir = directoryLength(name);
        folder = name.substr(0, dir);
        last = name.substr(dir);
    }
#ifdef _WIN32
    // A ':' after the drive would name an alternate data stream.
    for (char &c : last)
        if (c == ':') c = '_';
#endif

    // The extension: from the last '.', looking past a final ".gz".
    size_t dot = last.rfind('.');
    if (dot != std::string::npos && dot < extFrom) dot = std::string::npos;
    size_t end = last.size();
    if (dot != std::string::npos && end - dot == 3 && endsWithNoCase(last.c_str(), ".gz")) {
        end = dot;
        dot = dot == 0 ? std::string::npos : last.rfind('.', dot - 1);
        if (dot != std::string::npos && dot < extFrom) dot = std::string::npos;
    }
    if (dot == std::string::npos) dot = end;
    *upper = dot + 1 < end && last[dot + 1] >= 'A' && last[dot + 1] <= 'Z';

    std::string base = last.substr(0, dot);
    for (char &c : base) {
        if (c == '#') c = '_';
        else if (c == '.' && dotsToUnderscore) c = '_';
    }
    return folder + base;
}

}  // namespace

std::string perSongFileName(const char *song, FileFormat f, uint32_t enc) {
    bool upper = false;
    std::string base = perSongBase(song, f != FileFormat::Wav, &upper);
    if (base.empty()) return base;
    return base + formatExtension(f, enc, upper);
}

std::string perSongFileNameWithExtension(const char *song, const char *extension) {
    bool upper = false;
    std::string base = perSongBase(song, true, &upper);
    if (base.empty()) return base;
    return base + extension;
}
