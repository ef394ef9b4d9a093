#!/usr/bin/env bash
# Runs Quorla with its readout window on a virtual screen of the given density, metering a tone
# played into a private PulseAudio server, and saves a screenshot of the screen and one of the
# readout window alone.
# With SUMMARY=1 in the environment it then stops the run and saves the screen with the summary
# box as docs/NAME-summary.png.
# Usage: bench/shell/screenshot-readout.sh DPI NAME [over] [safe] [path/to/quorla]
#   DPI 96 or 192; NAME: docs/NAME.png and docs/NAME-readout.png are written; "over" plays the
#   right channel at -0.5 dBFS (above the -1 dBTP limit); "safe" turns on the colours for
#   colour-blind eyes.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dpi=$1 name=$2 over=${3:-no} safe=${4:-no}
app=${5:-$root/build/default/quorla}
source "$root/bench/private-pulse.sh"

# Screen sides in whole millimetres at the density, so the server reports it exactly.
if [ "$dpi" = 192 ]; then screen=2880x1920; else screen=1440x960; fi
safecolours=false; [ "$safe" = safe ] && safecolours=true
mkdir -p "$XDG_DATA_HOME/Ostrel/Quorla"
cat >"$XDG_DATA_HOME/Ostrel/Quorla/preferences.json" <<JSON
{"version": "1.0.1", "FFmpeg": "$(command -v ffmpeg)", "FFprobe": "$(command -v ffprobe)",
 "target": "-23", "truepeak": "-1", "inputdevice": "Monitor of Null Output",
 "always_on_top": false, "mainPos": [24, 40, 828, 616],
 "readout": true, "readoutPos": [880, 40, 520, 400], "safecolours": $safecolours}
JSON

right=0.0707946
[ "$over" = over ] && right=0.9440609
ffmpeg -hide_banner -nostats -loglevel error -re -f lavfi \
  -i "aevalsrc=0.0707946*sin(2*PI*1000*t)|$right*sin(2*PI*1000*t):s=48000:d=120" \
  -f pulse -buffer_duration 20 -device testsink tone &
pids+=($!)

export APP=$app OUT=$root/docs NAME=$name WORK=$work SUMMARY=${SUMMARY:-0}
mkdir -p "$OUT"
xvfb-run -a -s "-screen 0 ${screen}x24 -dpi $dpi" bash -c '
  set -euo pipefail
  "$APP" >"$WORK/quorla.log" 2>&1 &
  app=$!
  wid=$(xdotool search --sync --name "^Quorla$" | head -1)
  readout=$(xdotool search --sync --name "^Quorla readout$" | head -1)
  sleep 1.5
  xdotool windowfocus --sync "$wid" key F5
  sleep 8
  import -window root "$OUT/$NAME.png"
  import -window "$readout" "$OUT/$NAME-readout.png"
  if [ "$SUMMARY" = 1 ]; then
    xdotool windowfocus --sync "$wid" key shift+F5
    box=$(xdotool search --sync --name "^Summary$" | head -1)
    sleep 1
    import -window root "$OUT/$NAME-summary.png"
    xdotool windowfocus --sync "$box" key Return
  fi
  pkill -TERM -P "$app" ffmpeg || true
  kill "$app"; wait "$app" || true
'
echo "saved $root/docs/$name.png and $root/docs/$name-readout.png"
