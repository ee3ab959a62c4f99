#!/usr/bin/env bash
# Runs the wave-out driver of the Windows build under wine against the same
# private PulseAudio daemon as the Linux device tests: through wine's default
# sound driver (PulseAudio) and through its ALSA driver alone (ALSA's default
# device, the daemon's null sink), then with no usable device at all. Then a
# host that loads kestrune.dll by name steers the player on the device (the
# scenarios of tests/integration/device_scenarios.h), and once without a device.
#   tests/device/run-wine-device-tests.sh [BUILD_DIR]   (default build-win)
set -euo pipefail
cd "$(dirname "$0")/../.."
top=$(pwd)
build=${1:-build-win}
case $build in /*) ;; *) build="$top/$build" ;; esac
check="$build/tests/windows/kestrune_waveout_check.exe"
host="$build/tests/windows/kestrune_device_host.exe"

. tests/device/device-env.sh
command -v wine >/dev/null 2>&1 || device_env_fail "wine is not installed (scripts/setup-debian.sh installs it)"
# wine runs the 32-bit build, so its ALSA driver needs the 32-bit plugin.
require_sound_server i386-linux-gnu
[ -f "$check" ] || device_env_fail "$check is not built (scripts/build-windows.sh)"
[ -f "$host" ] || device_env_fail "$host is not built (scripts/build-windows.sh)"
[ -f "$build/tests/windows/kestrune.dll" ] || device_env_fail "kestrune.dll is not next to the test programs (scripts/build-windows.sh)"
winpath() { printf 'Z:%s' "$(printf '%s' "$1" | tr / '\\')"; }
songs="$build/device-songs"
rm -rf "$songs" && mkdir -p "$songs"
config=$(winpath "$build/cli/KESTRUNE.CFG")
run_host() { timeout 300 wine "$host" "$config" "$(winpath "$songs")" "$@"; }

export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
base_overrides="mscoree,mshtml="
export WINEDLLOVERRIDES="$base_overrides"
mkdir -p "$WINEPREFIX"
cd "$(dirname "$check")"
run_check() { timeout 300 wine "$check" "$@"; }

start_sound_server
echo "wine device tests: default sound driver, real-time null sink"
run_check play
run_check discard
echo "wine device tests: ALSA driver, ALSA default device = the null sink"
WINEDLLOVERRIDES="$base_overrides;winepulse.drv=d" run_check play 44100
echo "wine device tests: a host steering the player through kestrune.dll (default sound driver)"
run_host all
echo "wine device tests: kestrune.exe with a WRD script through the console tracer"
bash "$top/tests/device/wine-wrd-console.sh" "$build"
stop_sound_server

for how in card no-server; do
  echo "wine device tests: without a device ($how)"
  run_without_device "$how" timeout 300 wine "$check" nodevice
done
echo "wine device tests: a run through kestrune.dll without a device"
run_without_device card timeout 300 wine "$host" "$config" "$(winpath "$songs")" nodevice
echo "wine device tests passed"
