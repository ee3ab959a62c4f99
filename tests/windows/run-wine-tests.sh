#!/usr/bin/env bash
# Runs the Windows build under wine with a private prefix: the test host's
# self test of the exported API, then the same command lines through the
# Windows and the Linux builds, whose reports must agree.
set -euo pipefail
cd "$(dirname "$0")/../.."
top=$(pwd)
export WINEPREFIX="$top/build-win/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"

win_host="$top/build-win/tests/windows/kestrune_testhost.exe"
lin_host="$top/build/tests/windows/kestrune_testhost"

song_win="Z:$(printf '%s' "$top/examples/demo.mid" | tr / '\\')"
echo "wine: API self test"
(cd build-win/tests/windows && timeout 300 wine "$win_host" selftest "$song_win")

for t in tests/windows/cases/*.sh; do
  [ -f "$t" ] || continue
  echo "wine: $(basename "$t")"
  WIN_HOST="$win_host" LIN_HOST="$lin_host" TOP="$top" bash "$t"
done
echo "wine tests passed"
