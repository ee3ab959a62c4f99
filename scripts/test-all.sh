#!/usr/bin/env bash
# Installs what the tests need, builds every configuration and runs every test:
# the Linux release build, the AddressSanitizer+UndefinedBehaviorSanitizer
# build, the ThreadSanitizer build of the threaded tests, the Windows build
# under wine, the sound-device tests of both builds against a private sound
# server, and a short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)
fuzz_seconds=${KESTRUNE_FUZZ_SECONDS:-20}

# The address sanitizer build compiles at -O1 with line tables only (-g1):
# reports still name file and line, and it compiles in about half the time of
# -O2 -g, which is most of that stage. The thread sanitizer stage is spent
# running the conversion tests, which -O1 makes slower, so it stays at -O2.
asan_build=(-DCMAKE_BUILD_TYPE=RelWithDebInfo
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")

step() { printf '\n=== %s (%s)\n' "$1" "$(date +%H:%M:%S)"; }

step "installing build and test dependencies"
scripts/setup-debian.sh

step "release build"
scripts/build.sh
(cd build && ctest -j "$jobs" --output-on-failure)

step "benchmarks run (a few iterations each, to keep them working)"
for b in build/bench/*/*_bench; do
  out=$("$b" --benchmark_min_time=0.01 2>&1) || { printf '%s\n' "$out"; echo "$b failed"; exit 1; }
  if printf '%s\n' "$out" | grep -q 'ERROR OCCURRED'; then printf '%s\n' "$out"; echo "$b: a benchmark refused to run"; exit 1; fi
done

step "sound device tests (private PulseAudio daemon, real-time null sink)"
tests/device/run-device-tests.sh

step "sanitizer build (address, undefined)"
cmake -S . -B build-asan -G Ninja "${asan_build[@]}" -DKESTRUNE_SANITIZE=ON -DKESTRUNE_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest -j "$jobs" --output-on-failure)

step "thread sanitizer build (threaded tests)"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUNE_TSAN=ON -DKESTRUNE_BENCH=OFF >/dev/null
# Only the programs labelled "threads" run here, so only they are built
# (ctest names any labelled program missing from this list).
cmake --build build-tsan -j "$jobs" --target host_tests waveout_tests integration_tests convert_tests \
  archive_play_tests soak_tests repeated_runs_tests
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest -j "$jobs" --output-on-failure -L threads)

step "windows build under wine"
scripts/build-windows.sh
tests/windows/run-wine-tests.sh

step "sound device tests under wine (same daemon)"
tests/device/run-wine-device-tests.sh

step "fuzz targets (${fuzz_seconds}s each)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUNE_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "$jobs"
tests/fuzz/run-fuzzers.sh build-fuzz "$fuzz_seconds"

step "all tests passed"
