/*
 * Builds the path of the library's configuration file from the library's folder, a relative way
 * fixed at build time and the file name, then unifies the separators.
 */
#include "host/library_config.h"

#include "platform/platform.h"

#ifndef KESTRUNE_LIB_TO_CONFIG_DIR
#error "the build names the way from the library's folder to its configuration"
#endif

std::string libraryConfigPathFrom(const std::string &moduleDir) {
    if (moduleDir.empty()) return std::string();
    std::string path = moduleDir + KESTRUNE_LIB_TO_CONFIG_DIR + "/kestrune.cfg";
    for (char &c : path)
        if (platform::isPathSep(c)) c = platform::kPathSep;
    return path;
}

std::string libraryConfigPath() { return libraryConfigPathFrom(platform::libraryDir()); }
