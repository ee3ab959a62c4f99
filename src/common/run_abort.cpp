// Unwinding a run to the top of the play thread.
#include "common/run_abort.h"

void endRun(int status) { throw RunAborted{status}; }
