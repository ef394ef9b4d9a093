# Sourced by the screenshot scripts: a work folder removed at exit, and a private PulseAudio
# server in it with a null sink "testsink" (its monitor is the capture device), PULSE_SERVER
# pointing at it. Processes added to `pids` are ended at exit too.
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR=$work/run XDG_DATA_HOME=$work/data
mkdir -m 700 "$XDG_RUNTIME_DIR"
pulseaudio --daemonize=no --exit-idle-time=-1 -n \
  --load="module-native-protocol-unix socket=$XDG_RUNTIME_DIR/native auth-anonymous=1" \
  --load="module-null-sink sink_name=testsink rate=48000 channels=2" >"$work/pulse.log" 2>&1 &
pids+=($!)
export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/native
for _ in $(seq 100); do pactl list short sources 2>/dev/null | grep -q testsink.monitor && break; sleep 0.1; done
