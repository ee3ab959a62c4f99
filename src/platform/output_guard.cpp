// The files of a run that no output may overwrite, kept by identity.
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/output_file.h"
#include "platform/platform.h"

namespace platform {

namespace {
struct Protected {
    std::mutex lock;
    std::vector<FileIdentity> files;
};
Protected &protectedFiles() {
    static Protected p;
    return p;
}
}  // namespace

void protectInputFile(const char *path) {
    FileIdentity id;
    if (!path || !fileIdentity(path, &id)) return;
    Protected &p = protectedFiles();
    std::lock_guard<std::mutex> g(p.lock);
    for (const FileIdentity &f : p.files)
        if (f.volume == id.volume && f.index == id.index) return;
    p.files.push_back(id);
}

void clearProtectedInputs() {
    Protected &p = protectedFiles();
    std::lock_guard<std::mutex> g(p.lock);
    p.files.clear();
}

bool isProtectedInput(const char *path) {
    Protected &p = protectedFiles();
    {
        std::lock_guard<std::mutex> g(p.lock);
        if (p.files.empty()) return false;
    }
    FileIdentity id;
    if (!path || !fileIdentity(path, &id)) return false;
    std::lock_guard<std::mutex> g(p.lock);
    for (const FileIdentity &f : p.files)
        if (f.volume == id.volume && f.index == id.index) return true;
    return false;
}

}  // namespace platform
