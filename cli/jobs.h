// Batch conversion on every core: the kestrune command splits its songs over
// worker processes, each an ordinary run of the library on its share, and
// shows one combined progress line and a summary.
#pragma once

#include <string>
#include <vector>

namespace cli {

// args: the program name, the player's options, the songs (the command's own
// long options already taken out). Returns the command's exit status.
int runJobs(const std::vector<std::string> &args, int jobs);

// The side of a worker: runs the library on args and reports on standard
// output, one line per event, for the command that started it. Returns the
// exit status.
int runWorker(const std::vector<std::string> &args);

}  // namespace cli
