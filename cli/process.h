// Worker processes of the kestrune command: started with their standard
// output on a pipe, read without blocking, waited for, interrupted.
#pragma once

#include <string>
#include <vector>

namespace cli {

struct Child;

// Starts `program` with `args` (args[0] is the program's name as it sees it);
// its standard output comes back through readAvailable. Null on failure.
Child *spawnChild(const std::string &program, const std::vector<std::string> &args);
// Appends what the child wrote and the caller has not read yet, without
// waiting; false once the child has closed its output and all of it was read.
bool readAvailable(Child *child, std::string *out);
// Waits up to `ms` milliseconds until one of the children has output to read
// (or closed it).
void waitForOutput(const std::vector<Child *> &children, int ms);
// Waits for the child to end, frees it, and returns its exit status (-1 when
// it did not exit normally).
int finishChild(Child *child);
// Asks every child to stop as a break at the terminal would.
void interruptChildren(const std::vector<Child *> &children);

// The path of the running program, for starting more of itself.
std::string selfPath(const char *argv0);
// The number of processors this process may use.
int processorCount();
// The size of a file in bytes, or 0 when it cannot be told.
long long fileSize(const std::string &path);
// Seconds on a monotonic clock.
double nowSeconds();

// A break at the terminal (Ctrl-C) while the workers run: counted here, so
// the command can stop them and report. installBreakCounter starts counting.
void installBreakCounter();
bool breakRequested();
// The signal of the first break: 2 (SIGINT, Ctrl-C) or 15 (SIGTERM); 0 when none came.
int breakSignal();
// "SIGINT", "SIGTERM" or "a signal", for the messages of a stopped run.
inline const char *signalName(int sig) { return sig == 2 ? "SIGINT" : sig == 15 ? "SIGTERM" : "a signal"; }

}  // namespace cli
