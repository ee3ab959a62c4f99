#!/usr/bin/env bash
# Runs the wave-out driver of the Windows build under wine against the same
# private PulseAudio daemon as the Linux device tests: through wine's default
# sound driver (PulseAudio) and through its ALSA driver alone (ALSA's default
# device, the daemon's null sink), then with no usable device at all.
#   tests/device/run-wine-device-tests.sh [BUILD_DIR]   (default build-win)
set -euo pipefail
cd "$(dirname "$0")/../.."
top=$(pwd)
build=${1:-build-win}
case $build in /*) ;; *) build="$top/$build" ;; esac
check="$build/tests/windows/kestrune_waveout_check.exe"

. tests/device/device-env.sh
command -v wine >/dev/null 2>&1 || device_env_fail "wine is not installed (scripts/setup-debian.sh installs it)"
# wine runs the 32-bit build, so its ALSA driver needs the 32-bit plugin.
require_sound_server i386-linux-gnu
[ -f "$check" ] || device_env_fail "$check is not built (scripts/build-windows.sh)"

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
stop_sound_server

for how in card no-server; do
  echo "wine device tests: without a device ($how)"
  run_without_device "$how" timeout 300 wine "$check" nodevice
done
echo "wine device tests passed"
