// Where the library finds the configuration beside it, on both builds: the
// library at LIBRARY is loaded by that name, and the folder of the module
// holding its entry point, the configuration path that folder gives and
// whether the file is there are printed, then the same for this program's
// own code (the library linked in statically), whose module is the program.
//   kestrune_library_config_check LIBRARY
#include <cstdio>

#include "host/library_config.h"
#include "platform/platform.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

void report(const char *what, const std::string &dir) {
    const std::string config = libraryConfigPathFrom(dir);
    FILE *f = config.empty() ? nullptr : std::fopen(config.c_str(), "rb");
    std::printf("%s dir %s\n%s config %s %s\n", what, dir.c_str(), what, config.c_str(), f ? "present" : "missing");
    if (f) std::fclose(f);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
        return 2;
    }
#ifdef _WIN32
    HMODULE lib = LoadLibraryA(argv[1]);
    const void *entry = lib ? reinterpret_cast<const void *>(GetProcAddress(lib, "kestrunePlay")) : nullptr;
#else
    void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    const void *entry = lib ? dlsym(lib, "kestrunePlay") : nullptr;
#endif
    if (!entry) {
        std::fprintf(stderr, "%s: cannot load %s\n", argv[0], argv[1]);
        return 1;
    }
    report("library", platform::moduleDir(entry));
    report("program", platform::libraryDir());
    std::printf("program folder %s\n", platform::executableDir().c_str());
    return 0;
}
