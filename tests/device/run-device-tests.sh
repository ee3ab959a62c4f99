#!/usr/bin/env bash
# Runs the sound-device tests of the Linux build against a real device without
# hardware: a private PulseAudio daemon whose null sink plays in real time is
# ALSA's default device. Then, with a fresh daemon that the test ends while it
# plays, the tests of a device that goes away; and with no daemon, the tests
# that need no usable device: ALSA's default pointed at a card that does not
# exist, and at the PulseAudio plugin with no daemon behind it.
#   tests/device/run-device-tests.sh [BINARY [FILTER [NO_DEVICE_FILTER]]]
# BINARY: a GoogleTest program; FILTER: the tests run against the daemon;
# NO_DEVICE_FILTER: the tests of a device that goes away and without a device
# ("-" for neither). Without arguments: the wave-out driver's tests
# (build/tests/output/waveout_device_tests: WaveOutDevice.*, WaveOutServerGone.*,
# WaveOutNoDevice.*), then a host steering the player through the library
# (build/tests/integration/device_session_tests: DeviceSession.*,
# DeviceSessionNoDevice.*).
set -euo pipefail
cd "$(dirname "$0")/../.."
top=$(pwd)
. tests/device/device-env.sh
require_sound_server "$(gcc -print-multiarch 2>/dev/null || echo x86_64-linux-gnu)"

# run_binary BINARY FILTER SERVER_GONE_FILTER NO_DEVICE_FILTER ("-": none)
run_binary() {
  local bin=$1 filter=$2 gone_filter=$3 no_device_filter=$4
  case $bin in /*) ;; *) bin="$top/$bin" ;; esac
  [ -x "$bin" ] || device_env_fail "$bin is not built"

  echo "device tests: $(basename "$bin") against the real-time null sink"
  start_sound_server
  KESTRUNE_DEVICE_TEST=pulse timeout 300 "$bin" --gtest_filter="$filter"
  stop_sound_server

  if [ "$gone_filter" != - ]; then
    echo "device tests: $(basename "$bin") while the sound server goes away (the test kills it: the shell says \"Killed\")"
    start_sound_server
    KESTRUNE_DEVICE_TEST=server-gone timeout 300 "$bin" --gtest_filter="$gone_filter"
    stop_sound_server
  fi
  if [ "$no_device_filter" != - ]; then
    for how in card no-server; do
      echo "device tests: $(basename "$bin") without a device ($how)"
      KESTRUNE_DEVICE_TEST=none run_without_device "$how" timeout 120 "$bin" --gtest_filter="$no_device_filter"
    done
  fi
}

if [ $# -eq 0 ]; then
  run_binary build/tests/output/waveout_device_tests 'WaveOutDevice.*' 'WaveOutServerGone.*' 'WaveOutNoDevice.*'
  run_binary build/tests/integration/device_session_tests 'DeviceSession.*' - 'DeviceSessionNoDevice.*'
else
  no_device_filter=${3:-WaveOutNoDevice.*}
  gone_filter=-
  [ "$no_device_filter" != - ] && gone_filter=${3:-WaveOutServerGone.*}
  run_binary "$1" "${2:-WaveOutDevice.*}" "$gone_filter" "$no_device_filter"
fi
echo "device tests passed"
