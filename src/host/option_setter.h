// The option setter as the configuration's "opt" lines use it. The option
// scanner's own header declares the same function; this one stands in for it
// until both live in one tree.
#pragma once

// Applies option `letter` with `argument` (null or "" for letters without
// one). 0 when accepted, nonzero when rejected (after its own message).
// `configDepth` is the nesting depth of the configuration that gives the
// option; a `-c` file named there is read one level deeper, so `-c` loops end
// under the same limit as "source".
int setPlayerOption(int letter, const char *argument, int configDepth);
