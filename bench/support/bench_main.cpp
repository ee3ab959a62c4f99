// The main of every benchmark program: the library is wired as it is when a
// host loads it, then the benchmarks run.
#include <benchmark/benchmark.h>

#include "host/wiring.h"

int main(int argc, char **argv) {
    installServices();
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
