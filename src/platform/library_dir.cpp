// The folder of the module the library's code is in, on every system: the
// module that holds an address of its own code.
#include "platform/platform.h"

namespace {
// An address inside this library's code.
void libraryAnchor() {}
}  // namespace

namespace platform {

std::string libraryDir() { return moduleDir(reinterpret_cast<const void *>(&libraryAnchor)); }

}  // namespace platform
