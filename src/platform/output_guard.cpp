// The files of a run that no output may overwrite, kept by identity. Only the
// play thread touches them (one run at a time): set when the run starts,
// consulted when an output file is created, cleared when the run ends.
#include <cstdint>
#include <vector>

#include "platform/output_file.h"
#include "platform/platform.h"

namespace platform {

namespace {
std::vector<FileIdentity> &protectedFiles() {
    static std::vector<FileIdentity> files;
    return files;
}

bool isKept(const FileIdentity &id) {
    for (const FileIdentity &f : protectedFiles())
        if (f.volume == id.volume && f.index == id.index) return true;
    return false;
}
}  // namespace

void protectInputFile(const char *path) {
    FileIdentity id;
    if (!path || !fileIdentity(path, &id) || isKept(id)) return;
    protectedFiles().push_back(id);
}

void clearProtectedInputs() { std::vector<FileIdentity>().swap(protectedFiles()); }

bool isProtectedInput(const char *path) {
    if (protectedFiles().empty() || !path) return false;
    FileIdentity id;
    return fileIdentity(path, &id) && isKept(id);
}

}  // namespace platform
