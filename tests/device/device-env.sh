#!/usr/bin/env bash
# Shared by the device test scripts (source it): checks that the test sound
# server can run, starts and stops it, and sets up a home in which there is no
# usable sound device at all.
# shellcheck source=../support/pulse-null-sink.sh
. "$(dirname "${BASH_SOURCE[0]}")/../support/pulse-null-sink.sh"

device_env_fail() {
  echo "device tests: $*" >&2
  exit 1
}

# The daemon and ALSA's PulseAudio plugin for each library architecture named
# (x86_64-linux-gnu, i386-linux-gnu, ...).
require_sound_server() {
  command -v pulseaudio >/dev/null 2>&1 ||
    device_env_fail "pulseaudio is not installed (scripts/setup-debian.sh installs it)"
  local arch
  for arch in "$@"; do
    [ -e "/usr/lib/$arch/alsa-lib/libasound_module_pcm_pulse.so" ] ||
      device_env_fail "ALSA's PulseAudio plugin for $arch is missing (libasound2-plugins; scripts/setup-debian.sh installs it)"
  done
}

# Starts the private daemon with its real-time null sink as ALSA's default
# device, and stops it when the script ends.
start_sound_server() {
  DEVICE_ENV_SAVED_HOME=$HOME
  start_pulse_null_sink || device_env_fail "the private PulseAudio daemon could not start (log above)"
  export KESTRUNE_SOUND_SERVER_PID=$PULSE_TEST_PID
  trap stop_pulse_null_sink EXIT
}

stop_sound_server() {
  stop_pulse_null_sink
  trap - EXIT
  export HOME=$DEVICE_ENV_SAVED_HOME
  unset KESTRUNE_SOUND_SERVER_PID
}

# Runs "$@" where no sound device can be found. With "card", ALSA's default
# device is a card that does not exist; with "no-server", it is the PulseAudio
# plugin but no daemon runs (and none may be started on demand).
run_without_device() {
  local how=$1
  shift
  local dir
  dir=$(mktemp -d)
  mkdir -p "$dir/run"
  chmod 700 "$dir/run"
  if [ "$how" = card ]; then
    printf 'pcm.!default { type hw card "KestruneNoSuchCard" }\nctl.!default { type hw card "KestruneNoSuchCard" }\n' >"$dir/.asoundrc"
  else
    printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' >"$dir/.asoundrc"
  fi
  printf 'autospawn = no\n' >"$dir/client.conf"
  local rc=0
  HOME="$dir" XDG_RUNTIME_DIR="$dir/run" PULSE_SERVER="unix:$dir/run/no-server" PULSE_CLIENTCONFIG="$dir/client.conf" \
    "$@" || rc=$?
  rm -rf "$dir"
  return $rc
}
