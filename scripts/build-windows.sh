#!/usr/bin/env bash
# Cross-builds the 32-bit Windows DLL, kestrune.exe, render_song.exe and the test host in build-win/.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 6 ] && jobs=6
# The static libraries the DLL links, cross-built from Debian's source packages.
scripts/cross-build-deps.sh
cmake -S . -B build-win -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake >/dev/null
cmake --build build-win -j "$jobs"
# Windows finds a DLL next to the program that loads it.
cp build-win/src/kestrune.dll build-win/cli/
cp build-win/src/kestrune.dll build-win/tests/windows/
cp build-win/src/kestrune.dll build-win/examples/
