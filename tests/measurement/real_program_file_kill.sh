#!/usr/bin/env bash
# The real program, measuring a long file through its window (Ctrl+O, the file's path typed
# into the file dialog) on a virtual screen, is killed outright: every FFmpeg it started for the
# file goes with it.
# Usage: real_program_file_kill.sh path/to/quorla
set -euo pipefail
app=$1
work=$(mktemp -d)
cleanup() { rm -rf "$work"; }
trap cleanup EXIT

export XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config
export PULSE_SERVER=unix:$work/no-sound-server
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$XDG_DATA_HOME/Ostrel/Quorla"
cat >"$XDG_DATA_HOME/Ostrel/Quorla/preferences.json" <<JSON
{"version": "1.0.1", "FFmpeg": "$(command -v ffmpeg)", "FFprobe": "$(command -v ffprobe)",
 "always_on_top": false, "mainPos": [48, 57, 828, 616]}
JSON
# Half an hour of quiet noise: long enough to be cut off, quick to make.
ffmpeg -hide_banner -loglevel error -f lavfi -i "anoisesrc=a=0.01:r=48000:d=1800" -ac 2 \
  -compression_level 0 "$work/long.flac"

# A FIFO nothing writes to: FFmpeg waits on it for ever unless it dies with the program.
mkfifo "$work/stream"

export APP=$app WORK=$work
xvfb-run -a -s "-screen 0 1000x760x24" bash -c '
  set -euo pipefail
  # Starts the program, measures the file through its window, kills the program once FFmpeg
  # runs, and checks within a second that FFmpeg is gone (the file alone takes longer).
  # The id of the window named $1 once it is shown; a loaded machine (or a sanitizer build)
  # can take long over it, so the limit is generous, and running out says which window.
  window() {
    local id
    if ! id=$(timeout 120 xdotool search --sync --name "$1" | head -1) || [ -z "$id" ]; then
      echo "no window \"$1\" within 120 s" >&2; cat "$WORK/quorla.log" >&2; return 1
    fi
    echo "$id"
  }
  measure_and_kill() {
    QT_QPA_PLATFORM=xcb "$APP" >"$WORK/quorla.log" 2>&1 &
    app=$!
    wid=$(window "^Quorla$")
    # Past the analyser check (its version probe prints its answer), which a slow build or a
    # loaded machine can take seconds over.
    for _ in $(seq 600); do
      grep -q "version in the answer" "$WORK/quorla.log" 2>/dev/null && break
      sleep 0.05
    done
    sleep 0.5
    xdotool windowfocus --sync "$wid" key --clearmodifiers ctrl+o
    dialog=$(window "^Measure a file$")
    # The file dialog can drop what was typed while it still loads its folder, or its
    # completer can take the Return: while it stays open with no FFmpeg started, the name is
    # typed over again.
    children=
    open_dialog() { xwininfo -id "$dialog" 2>/dev/null | grep -q IsViewable; }
    for _ in $(seq 5); do
      open_dialog || break
      xdotool windowfocus --sync "$dialog" key --clearmodifiers ctrl+a || break
      xdotool windowfocus --sync "$dialog" type --delay 10 "$1" || break
      xdotool windowfocus --sync "$dialog" key --clearmodifiers Return || break
      for _ in $(seq 200); do
        children=$(pgrep -P "$app" -x ffmpeg | tr "\n" " " || true)
        [ -n "$children" ] || ! open_dialog && break
        sleep 0.05
      done
      [ -n "$children" ] && break
    done
    for _ in $(seq 1200); do
      [ -n "$children" ] && break
      children=$(pgrep -P "$app" -x ffmpeg | tr "\n" " " || true)
      sleep 0.05
    done
    if [ -z "$children" ]; then
      echo "$1: no FFmpeg was started"; cat "$WORK/quorla.log"; kill -9 "$app"; return 1
    fi
    kill -9 "$app"
    wait "$app" 2>/dev/null || true
    running() { # a zombie waiting for its reaper counts as gone
      for c in $children; do
        [ -e "/proc/$c" ] && ! grep -q "^[0-9]* (.*) Z" "/proc/$c/stat" 2>/dev/null && echo "$c"
      done
      true
    }
    for _ in $(seq 20); do [ -z "$(running)" ] && break; sleep 0.05; done
    left=$(running)
    if [ -n "$left" ]; then
      echo "$1: FFmpeg left running after the program was killed: $left"; kill -9 $left
      return 1
    fi
    echo "$1: FFmpeg ($children) ended with the program"
  }
  measure_and_kill "$WORK/long.flac"
  measure_and_kill "$WORK/stream"
'
