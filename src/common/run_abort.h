// Ending a run from deep inside it: the failing code reports its FATAL message
// and calls endRun(); the play thread catches RunAborted at its top, closes
// the output (so file headers are completed), the interface and the tracer,
// frees what the run holds and clears the playing word. The host process is
// never ended on behalf of a song, an instrument or a command line.
#pragma once

struct RunAborted {
    int status;
};

[[noreturn]] void endRun(int status);
