// Terminals on POSIX systems interpret escape sequences by themselves.
#include "platform/console.h"

namespace platform {

bool beginConsoleOutput() { return false; }
void endConsoleOutput() {}

}  // namespace platform
