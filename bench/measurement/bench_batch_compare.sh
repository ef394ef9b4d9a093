#!/bin/sh
# Times `quorla measure` against loudgain and against two bare FFmpeg loops in parallel on the
# same files, alternating the contenders round by round, and prints each one's times, median
# wall time and the ratios, the program before beside the program now. Not a test: nothing is
# asserted.
#
#   bench_batch_compare.sh QUORLA [QUORLA_BEFORE] [ROUNDS]
#
# Sets: 100 stereo WAV files of 3 s, 40 of 60 s (each against loudgain and the two loops), one
# WAV of 10 minutes (against one bare FFmpeg run). With LONG=1 also the wall time and peak
# memory of `quorla measure` on a 10-hour FLAC file: the largest resident set of any one
# process (GNU time's "Maximum resident set size") and the highest sums of the resident and of
# the proportional sets of the program and its child processes (its measuring processes, or
# its FFmpeg runs), sampled every SAMPLE_S seconds (default 0.2).
# Files go to $BENCH_DIR (default: a temporary folder, removed at the end); files already there
# are used again. JOBS (default 2) is the --jobs given to both programs.
set -eu
quorla=$1
before=${2:-}
rounds=${3:-3}
jobs=${JOBS:-2}
sample=${SAMPLE_S:-0.2}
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

echo "cores: $(nproc) usable ($(taskset -pc $$ 2> /dev/null | sed 's/.*: //')), jobs $jobs, rounds $rounds"
echo "quorla now:    $quorla"
[ -z "$before" ] || echo "quorla before: $before"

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
ratio() { echo "scale=2; $1 / $2" | bc | sed 's/^\./0./'; }
# One contender's line: its name, its median and every round's time.
row() { # name, file of times
    printf '  %-26s median %7.2f s   rounds: %s\n' "$1" "$(median < "$2")" "$(tr '\n' ' ' < "$2")"
}
# The program's ratio to another contender, now and (when measured) before: how many times
# faster it is ("faster") or what share of the other's time it takes ("share").
ratios() { # label, set, faster or share, the other's file of times
    local other program line
    other=$(median < "$4")
    line="  $(printf '%-26s' "$1:") now"
    for program in quorla before; do
        [ -s "$dir/$2.$program" ] || continue
        [ "$program" = quorla ] || line="$line, before"
        if [ "$3" = faster ]; then
            line="$line $(ratio "$other" "$(median < "$dir/$2.$program")")x"
        else
            line="$line $(ratio "$(median < "$dir/$2.$program")" "$other")x"
        fi
    done
    echo "$line"
}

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
    case $set in short) echo "100 files of 3 s:" ;; minute) echo "40 files of 60 s:" ;; esac
    row "quorla now" "$dir/$set.quorla"
    [ ! -s "$dir/$set.before" ] || row "quorla before" "$dir/$set.before"
    [ ! -s "$dir/$set.loudgain" ] || row "loudgain" "$dir/$set.loudgain"
    row "two bare FFmpeg loops" "$dir/$set.loops"
    [ ! -s "$dir/$set.loudgain" ] || ratios "faster than loudgain" "$set" faster "$dir/$set.loudgain"
    ratios "faster than the two loops" "$set" faster "$dir/$set.loops"
done

: > "$dir/ten.quorla"; : > "$dir/ten.before"; : > "$dir/ten.bare"
r=1; while [ $r -le "$rounds" ]; do
    timed "$quorla" measure --jobs "$jobs" "$dir/ten/ten.wav" >> "$dir/ten.quorla"
    [ -z "$before" ] || timed "$before" measure --jobs "$jobs" "$dir/ten/ten.wav" >> "$dir/ten.before"
    timed bare "$dir/ten/ten.wav" >> "$dir/ten.bare"
    r=$((r + 1))
done
echo "one WAV of 10 minutes:"
row "quorla now" "$dir/ten.quorla"
[ ! -s "$dir/ten.before" ] || row "quorla before" "$dir/ten.before"
row "one bare FFmpeg run" "$dir/ten.bare"
ratios "share of one bare run" ten share "$dir/ten.bare"

# The highest sums (kB) over process $1 and its children while it lives, of their resident sets
# (which count the pages of the shared libraries once in every process), of their proportional
# sets (which share those pages out between the processes that map them, other programs'
# included) and of their private pages (their own: heap, relocated library data).
tree_memory() {
    rss=0; pss=0; own=0
    while kill -0 "$1" 2> /dev/null; do
        sums=$(for p in "$1" $(ps -o pid= --ppid "$1" 2> /dev/null); do
                cat "/proc/$p/smaps_rollup" 2> /dev/null
            done | awk '/^Rss:/ { r += $2 } /^Pss:/ { p += $2 } /^Private_(Clean|Dirty):/ { o += $2 }
                        END { print r + 0, p + 0, o + 0 }')
        set -- "$1" $sums
        [ "$2" -le "$rss" ] || rss=$2
        [ "$3" -le "$pss" ] || pss=$3
        [ "$4" -le "$own" ] || own=$4
        set -- "$1"
        sleep "$sample"
    done
    echo "$rss $pss $own"
}

if [ "${LONG:-0}" = 1 ]; then
    long="$dir/ten-hours.flac"
    [ -f "$long" ] || ffmpeg -hide_banner -loglevel error -y -f lavfi \
        -i "sine=f=440:r=48000:d=36000,pan=stereo|c0=c0|c1=c0" -c:a flac "$long"
    echo "one FLAC of 10 hours ($(du -m "$long" | cut -f1) MB):"
    for program in "$quorla" $before; do
        [ "$program" = "$quorla" ] && name="quorla now" || name="quorla before"
        t0=$(now)
        /usr/bin/time -v "$program" measure --jobs "$jobs" "$long" 2> "$dir/rss" > "$dir/long.out" &
        timer=$!
        # GNU time's child: the program itself.
        pid=""
        while [ -z "$pid" ] && kill -0 "$timer" 2> /dev/null; do
            pid=$(ps -o pid= --ppid "$timer" | head -n 1 | tr -d ' ')
            [ -n "$pid" ] || sleep 0.05
        done
        memory=$( [ -z "$pid" ] && echo "0 0 0" || tree_memory "$pid")
        wait "$timer" || true
        t1=$(now)
        largest=$(awk -F': ' '/Maximum resident/ { print $2 }' "$dir/rss")
        printf '  %-26s %7.1f s\n' "$name" "$(echo "$t1 - $t0" | bc)"
        printf '    peak RSS of the largest single process %s kB; of the program and its children\n' "$largest"
        printf '    together %s kB resident, %s kB proportional, %s kB private\n' ${memory}
        sed 's/^/    record: /' "$dir/long.out" | cut -c1-160
    done
fi
