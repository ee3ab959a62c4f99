// The WRD reader's options (-WR texts) and the search path for the files a
// script names. Inside the WRD subsystem only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct WrdReaderOptions {
    bool parsed = false;
    int32_t bugLevel = 1;                // "d": how many of MIMPI's quirks to follow
    std::string fallbackFile;            // "fd": for songs without a script of their own
    std::string forcedFile;              // "Ffd": instead of the song's own script
    std::vector<std::string> pathDirs;   // "pFfd": searched for auxiliary files
    std::vector<std::string> searchPath; // rebuilt for every song
};

WrdReaderOptions &wrdReaderOptions();

// Parses the -WR texts of the player settings, the first time only.
void parseWrdReaderOptions();
// The "pFfd" directories, the archive of an archive member, the song's directory.
void rebuildWrdSearchPath(const char *songFileName);
// The script beside a song: everything after the last '.' of the song's
// last name component becomes "wrd" ("WRD" after an upper-case letter);
// empty when the name has no '.'.
std::string wrdScriptNameFor(const char *songFileName);
// Forgets the parsed options (tests).
void resetWrdReaderOptions();
