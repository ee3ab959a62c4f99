#!/usr/bin/env bash
# Starts a private PulseAudio daemon with only a null sink, which consumes
# audio in real time, and points ALSA's default device at it. Source this
# file; it exports HOME, XDG_RUNTIME_DIR and PULSE_SERVER for the daemon and
# defines stop_pulse_null_sink to end it.
#   . tests/support/pulse-null-sink.sh && start_pulse_null_sink
start_pulse_null_sink() {
  PULSE_TEST_HOME=$(mktemp -d)
  export HOME="$PULSE_TEST_HOME"
  export XDG_RUNTIME_DIR="$PULSE_TEST_HOME/run"
  mkdir -p "$XDG_RUNTIME_DIR" "$HOME/.config/pulse"
  chmod 700 "$XDG_RUNTIME_DIR"
  cat >"$HOME/.asoundrc" <<'ASOUND'
pcm.!default { type pulse }
ctl.!default { type pulse }
ASOUND
  cat >"$HOME/.config/pulse/null.pa" <<'PA'
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=kestrune_null rate=44100
set-default-sink kestrune_null
PA
  pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit=no --use-pid-file=no \
    --system=no -n -F "$HOME/.config/pulse/null.pa" --log-target=file:"$HOME/pulse.log" &
  PULSE_TEST_PID=$!
  export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
  for _ in $(seq 1 100); do
    [ -S "$XDG_RUNTIME_DIR/pulse/native" ] && return 0
    sleep 0.1
  done
  echo "pulseaudio did not start:" >&2
  cat "$HOME/pulse.log" >&2 || true
  return 1
}

stop_pulse_null_sink() {
  if [ -n "${PULSE_TEST_PID:-}" ]; then
    kill "$PULSE_TEST_PID" 2>/dev/null || true
    wait "$PULSE_TEST_PID" 2>/dev/null || true
  fi
  [ -n "${PULSE_TEST_HOME:-}" ] && rm -rf "$PULSE_TEST_HOME"
  PULSE_TEST_PID=
}
