// The files of a run that no output may overwrite, kept by identity. The run
// owns its list: set when the run starts, consulted when an output file is
// created, cleared when the run ends.
#include <cstdint>
#include <vector>

#include "platform/output_file.h"
#include "platform/platform.h"

namespace platform {

namespace {
bool isKept(const ProtectedInputs &keep, const FileIdentity &id) {
    for (const FileIdentity &f : keep.files)
        if (f.volume == id.volume && f.index == id.index) return true;
    return false;
}
}  // namespace

void protectInputFile(ProtectedInputs &keep, const char *path) {
    FileIdentity id;
    if (!path || !fileIdentity(path, &id) || isKept(keep, id)) return;
    keep.files.push_back(id);
}

void clearProtectedInputs(ProtectedInputs &keep) { std::vector<FileIdentity>().swap(keep.files); }

bool isProtectedInput(const ProtectedInputs &keep, const char *path) {
    if (keep.files.empty() || !path) return false;
    FileIdentity id;
    return fileIdentity(path, &id) && isKept(keep, id);
}

}  // namespace platform
