#!/usr/bin/env bash
# Runs the sound-device tests of the Linux build against a real device without
# hardware: a private PulseAudio daemon whose null sink plays in real time is
# ALSA's default device. Then, with a fresh daemon that the test ends while it
# plays, the tests of a device that goes away; and with no daemon, the tests
# that need no usable device: ALSA's default pointed at a card that does not
# exist, and at the PulseAudio plugin with no daemon behind it.
#   tests/device/run-device-tests.sh [BINARY [FILTER [NO_DEVICE_FILTER]]]
# BINARY: a GoogleTest program (default build/tests/output/waveout_device_tests);
# FILTER: the tests run against the daemon (default WaveOutDevice.*);
# NO_DEVICE_FILTER: the tests of a device that goes away and without a device
# (default WaveOutServerGone.* and WaveOutNoDevice.*; "-" for neither).
set -euo pipefail
cd "$(dirname "$0")/../.."
top=$(pwd)
bin=${1:-build/tests/output/waveout_device_tests}
filter=${2:-WaveOutDevice.*}
no_device_filter=${3:-WaveOutNoDevice.*}
case $bin in /*) ;; *) bin="$top/$bin" ;; esac

. tests/device/device-env.sh
require_sound_server "$(gcc -print-multiarch 2>/dev/null || echo x86_64-linux-gnu)"
[ -x "$bin" ] || device_env_fail "$bin is not built"

echo "device tests: $(basename "$bin") against the real-time null sink"
start_sound_server
KESTRUNE_DEVICE_TEST=pulse timeout 300 "$bin" --gtest_filter="$filter"
stop_sound_server

if [ "$no_device_filter" != - ]; then
  echo "device tests: $(basename "$bin") while the sound server goes away (the test kills it: the shell says \"Killed\")"
  start_sound_server
  KESTRUNE_DEVICE_TEST=server-gone timeout 300 "$bin" --gtest_filter="${3:-WaveOutServerGone.*}"
  stop_sound_server
  for how in card no-server; do
    echo "device tests: $(basename "$bin") without a device ($how)"
    KESTRUNE_DEVICE_TEST=none run_without_device "$how" timeout 120 "$bin" --gtest_filter="$no_device_filter"
  done
fi
echo "device tests passed"
