// The option setter: applies one command-line option letter with its argument.
#pragma once

// Applies option `letter` with `arg` (null or "" for letters without an
// argument). 0 when accepted, nonzero when rejected (after its own message).
// `configDepth` is the nesting depth at which a configuration file named by
// `-c` is read: 0 from the command line, the including file's depth + 1 from a
// configuration's "opt" line (so `-c` loops end under the "source" limit).
int setOption(int letter, const char *arg, int configDepth);
