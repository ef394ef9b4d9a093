#!/bin/sh
# Times `quorla measure` against loudgain and against two bare FFmpeg loops in parallel on the
# same files, alternating the contenders round by round, and prints each one's median wall time
# and the ratios. Not a test: nothing is asserted.
#
#   bench_batch_compare.sh QUORLA [QUORLA_BEFORE] [ROUNDS]
#
# Sets: 100 stereo WAV files of 3 s, 40 of 60 s (each against loudgain and the two loops), one
# WAV of 10 minutes (against one bare FFmpeg run). With LONG=1 also the peak resident memory of
# `quorla measure` on a 10-hour FLAC file (GNU time's "Maximum resident set size").
# Files go to $BENCH_DIR (default: a temporary folder, removed at the end).
set -eu
quorla=$1
before=${2:-}
rounds=${3:-3}
jobs=${JOBS:-2}
dir=${BENCH_DIR:-$(mktemp -d)}
[ -n "${BENCH_DIR:-}" ] || trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/short" "$dir/minute" "$dir/ten"

make() { # seconds, path
    [ -f "$2" ] || ffmpeg -hide_banner -loglevel error -y -f lavfi \
        -i "anoisesrc=c=pink:r=48000:a=0.3:d=$1,pan=stereo|c0=c0|c1=0.6*c0" -c:a pcm_s16le "$2"
}
i=1; while [ $i -le 100 ]; do make 3 "$dir/short/f$i.wav"; i=$((i + 1)); done
i=1; while [ $i -le 40 ]; do make 60 "$dir/minute/f$i.wav"; i=$((i + 1)); done
make 600 "$dir/ten/ten.wav"

now() { date +%s.%N; }
# Seconds one command took.
timed() {
    t0=$(now); "$@" > /dev/null 2>&1 || true; t1=$(now)
    echo "$t1 - $t0" | bc
}
bare() { # one file
    ffmpeg -hide_banner -nostats -nostdin -i "$1" -filter_complex ebur128=peak=true -f null - \
        > /dev/null 2>&1
}
loops() { # folder: two loops over its files in parallel
    ls "$1"/*.wav | awk 'NR % 2 == 1' | while read -r f; do bare "$f"; done &
    ls "$1"/*.wav | awk 'NR % 2 == 0' | while read -r f; do bare "$f"; done
    wait
}
median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

for set in short minute; do
    : > "$dir/$set.quorla"; : > "$dir/$set.before"; : > "$dir/$set.loudgain"; : > "$dir/$set.loops"
    r=1; while [ $r -le "$rounds" ]; do
        timed "$quorla" measure --jobs "$jobs" "$dir/$set" >> "$dir/$set.quorla"
        [ -z "$before" ] || timed "$before" measure --jobs "$jobs" "$dir/$set" >> "$dir/$set.before"
        if command -v loudgain > /dev/null; then
            timed loudgain -q "$dir/$set"/*.wav >> "$dir/$set.loudgain"
        fi
        timed loops "$dir/$set" >> "$dir/$set.loops"
        r=$((r + 1))
    done
    q=$(median < "$dir/$set.quorla"); l=$(median < "$dir/$set.loops")
    echo "$set: quorla ${q}s, two bare FFmpeg loops ${l}s (quorla $(echo "scale=2; $l / $q" | bc)x faster)"
    if [ -s "$dir/$set.before" ]; then
        b=$(median < "$dir/$set.before")
        echo "$set: quorla before ${b}s ($(echo "scale=2; $b / $q" | bc)x as long as now)"
    fi
    if [ -s "$dir/$set.loudgain" ]; then
        g=$(median < "$dir/$set.loudgain")
        echo "$set: loudgain ${g}s (quorla $(echo "scale=2; $g / $q" | bc)x faster)"
    fi
done

: > "$dir/ten.quorla"; : > "$dir/ten.before"; : > "$dir/ten.bare"
r=1; while [ $r -le "$rounds" ]; do
    timed "$quorla" measure --jobs "$jobs" "$dir/ten/ten.wav" >> "$dir/ten.quorla"
    [ -z "$before" ] || timed "$before" measure --jobs "$jobs" "$dir/ten/ten.wav" >> "$dir/ten.before"
    timed bare "$dir/ten/ten.wav" >> "$dir/ten.bare"
    r=$((r + 1))
done
q=$(median < "$dir/ten.quorla"); f=$(median < "$dir/ten.bare")
echo "10 minutes: quorla ${q}s, one bare FFmpeg run ${f}s (quorla $(echo "scale=2; $q / $f" | bc)x of it)"
if [ -s "$dir/ten.before" ]; then
    b=$(median < "$dir/ten.before")
    echo "10 minutes: quorla before ${b}s ($(echo "scale=2; $b / $f" | bc)x of one bare run)"
fi

if [ "${LONG:-0}" = 1 ]; then
    long="$dir/ten-hours.flac"
    [ -f "$long" ] || ffmpeg -hide_banner -loglevel error -y -f lavfi \
        -i "sine=f=440:r=48000:d=36000,pan=stereo|c0=c0|c1=c0" -c:a flac "$long"
    for program in "$quorla" $before; do
        /usr/bin/time -v "$program" measure --jobs "$jobs" "$long" 2> "$dir/rss" > /dev/null || true
        echo "10 hours: $program peak RSS $(awk -F': ' '/Maximum resident/ { print $2 }' "$dir/rss") kB"
    done
fi
