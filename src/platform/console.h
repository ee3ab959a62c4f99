// The console behind standard output, for the tracer that draws on it: on
// Windows it is switched to interpreting ANSI escape sequences and to the
// Japanese code page for the time the tracer is open; elsewhere terminals
// interpret them already and nothing changes.
#pragma once

namespace platform {

// Prepares the console; true when standard output is a console that now
// interprets escape sequences (always false where nothing needs changing).
bool beginConsoleOutput();
// Puts back the modes beginConsoleOutput changed.
void endConsoleOutput();

}  // namespace platform
