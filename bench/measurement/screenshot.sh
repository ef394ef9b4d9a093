#!/usr/bin/env bash
# Runs Quorla on a virtual screen, metering a tone played into a private PulseAudio server, and
# saves two screenshots: docs/screenshot.png (a 1 kHz tone at -23 dBFS, target -23 LUFS) and
# docs/screenshot-over.png (the right channel at -0.5 dBFS, above the -1 dBFS limit, with the
# integration paused by Ctrl+P just before).
# Usage: bench/measurement/screenshot.sh [path/to/quorla]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
app=${1:-$root/build/default/quorla}
source "$root/bench/private-pulse.sh"

mkdir -p "$XDG_DATA_HOME/Ostrel/Quorla"
ffmpeg=$(command -v ffmpeg)
cat >"$XDG_DATA_HOME/Ostrel/Quorla/preferences.json" <<JSON
{"version": "1.0.1", "FFmpeg": "$ffmpeg", "FFprobe": "$(command -v ffprobe)",
 "target": "-23", "truepeak": "-1", "inputdevice": "Monitor of Null Output",
 "always_on_top": false, "mainPos": [48, 57, 828, 616]}
JSON

tone() { # left and right peak amplitude
  ffmpeg -hide_banner -nostats -loglevel error -re -f lavfi \
    -i "aevalsrc=$1*sin(2*PI*1000*t)|$2*sin(2*PI*1000*t):s=48000:d=120" \
    -f pulse -buffer_duration 20 -device testsink tone &
  pids+=($!)
}

export APP=$app OUT=$root/docs WORK=$work
mkdir -p "$OUT"
tone 0.0707946 0.0707946
tone_pid=${pids[-1]}

xvfb-run -a -s "-screen 0 1000x760x24" bash -c '
  set -euo pipefail
  "$APP" >"$WORK/quorla.log" 2>&1 &
  app=$!
  wid=$(xdotool search --sync --name "^Quorla$" | head -1)
  sleep 1.5
  # The Start button: 61 x 21 pixels at 570,110 in the central widget, which sits below the
  # menu bar (22 to 30 pixels high).
  xdotool mousemove --window "$wid" 600 146 click 1
  sleep 10
  import -window root "$OUT/screenshot.png"
  xdotool windowfocus --sync "$wid" key --clearmodifiers ctrl+p
  echo over > "$WORK/over"
  while [ ! -e "$WORK/over-playing" ]; do sleep 0.1; done
  sleep 4
  import -window root "$OUT/screenshot-over.png"
  pkill -TERM -P "$app" ffmpeg || true
  kill "$app"; wait "$app" || true
' &
xvfb=$!
while [ ! -e "$work/over" ]; do sleep 0.2; kill -0 $xvfb 2>/dev/null || break; done
kill "$tone_pid" 2>/dev/null || true
tone 0.0707946 0.9440609
touch "$work/over-playing"
wait $xvfb
echo "saved $root/docs/screenshot.png and $root/docs/screenshot-over.png"
