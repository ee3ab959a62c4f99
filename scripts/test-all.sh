#!/usr/bin/env bash
# Installs what the tests need, builds every configuration and runs every test:
# the Linux release build, the AddressSanitizer+UndefinedBehaviorSanitizer
# build (clang, which also links the fuzz targets), the ThreadSanitizer build
# of the threaded tests, the Python package's tests, the Windows build under
# wine, the sound-device tests of both builds against a private sound server,
# and a short run of every fuzz target. Each stage prints its duration when it
# ends, and the run its total, so a slow stage shows in the log.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)
fuzz_seconds=${KESTRUNE_FUZZ_SECONDS:-20}

# The sanitizer builds use clang, which compiles the test suite in about half
# the time gcc takes, and whose thread sanitizer runs the threaded tests in
# about half the time too. The address sanitizer build compiles at -O1 with
# line tables only (-g1): reports still name file and line, and it compiles in
# about half the time of -O2 -g, which is most of that stage. The thread
# sanitizer stage is spent running the conversion tests, which -O1 makes
# slower, so it stays at -O2.
asan_build=(-DCMAKE_BUILD_TYPE=RelWithDebInfo
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")

duration() {
  local s=$1
  if [ "$s" -ge 60 ]; then printf '%d min %d s' $((s / 60)) $((s % 60)); else printf '%d s' "$s"; fi
}
run_start=$(date +%s)
stage=""
stage_start=$run_start
end_stage() {
  if [ -n "$stage" ]; then printf '=== %s: %s\n' "$stage" "$(duration $(($(date +%s) - stage_start)))"; fi
  stage=""
}
step() {
  end_stage
  stage=$1
  stage_start=$(date +%s)
  printf '\n=== %s (%s)\n' "$1" "$(date +%H:%M:%S)"
}
finish() {
  local rc=$?
  if [ "$rc" -ne 0 ] && [ -n "$stage" ]; then printf '\n=== failed in stage "%s"\n' "$stage"; fi
  end_stage
  printf '=== total: %s\n' "$(duration $(($(date +%s) - run_start)))"
}
trap finish EXIT

step "installing build and test dependencies"
scripts/setup-debian.sh

step "release build"
scripts/build.sh

step "release tests"
(cd build && ctest -j "$jobs" --output-on-failure)

step "benchmarks run (a few iterations each, to keep them working)"
for b in build/bench/*/*_bench; do
  out=$("$b" --benchmark_min_time=0.01 2>&1) || { printf '%s\n' "$out"; echo "$b failed"; exit 1; }
  if printf '%s\n' "$out" | grep -q 'ERROR OCCURRED'; then printf '%s\n' "$out"; echo "$b: a benchmark refused to run"; exit 1; fi
done

step "python package tests (a virtual environment in build/, pytest)"
scripts/python-install.sh build/python-venv
# The tests' folders (their rendered files: some hundred megabytes) go in
# build/ and are removed once the tests passed.
(cd python/tests && ../../build/python-venv/bin/python -m pytest -q -p no:cacheprovider --basetemp=../../build/pytest-tmp)
rm -rf build/pytest-tmp

step "sound device tests (private PulseAudio daemon, real-time null sink)"
tests/device/run-device-tests.sh

step "sanitizer build (address, undefined; clang, with the fuzz targets)"
# One build serves the tests and the fuzzers: every object also carries
# libFuzzer's coverage hooks, and only the fuzz targets link libFuzzer.
CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja "${asan_build[@]}" -DKESTRUNE_SANITIZE=ON -DKESTRUNE_FUZZ=ON \
  -DKESTRUNE_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"

step "sanitizer tests (address, undefined)"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest -j "$jobs" --output-on-failure)

step "fuzz targets (${fuzz_seconds}s each, ${jobs} at a time)"
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 tests/fuzz/run-fuzzers.sh build-asan "$fuzz_seconds" "$jobs"

step "thread sanitizer build (threaded tests)"
CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUNE_TSAN=ON -DKESTRUNE_BENCH=OFF \
  >/dev/null
# Only the programs labelled "threads" run here, so only they are built
# (ctest names any labelled program missing from this list).
cmake --build build-tsan -j "$jobs" --target host_tests waveout_tests integration_tests convert_tests \
  archive_play_tests soak_tests repeated_runs_tests module_thread_tests engine_player_tests \
  output_players_tests player_threads_tests renderer_tests

step "thread sanitizer tests"
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest -j "$jobs" --output-on-failure -L threads)

step "windows build"
scripts/build-windows.sh

step "windows tests under wine"
tests/windows/run-wine-tests.sh

step "sound device tests under wine (same daemon)"
tests/device/run-wine-device-tests.sh

end_stage
printf '\n=== all tests passed\n'
