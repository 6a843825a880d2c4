#!/bin/sh
# Files per second of `wirevoice render --out-dir` on a batch of 200
# ten-second stereo 16-bit WAV files at 44100 Hz, with -j 1, 2, 4, 8 and the
# machine's core count, the best of a few runs each, and the load of the
# machine before and after (other work on it only ever slows a run down).
#
#   sh bench/batch_render.sh [BUILD_DIR | PATH_TO_WIREVOICE] [REPETITIONS]
#
# The default is build/ beside this script's folder and 3 repetitions. Needs
# sox (apt-get install sox) to make the files, which live in a temporary
# folder that is removed at the end (about 710 MB while it runs); TMPDIR
# chooses where (TMPDIR=/dev/shm: in memory, where the disk sets no pace).
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
target=${1:-$here/build}
repetitions=${2:-3}
if [ -d "$target" ]; then wirevoice=$target/tools/wirevoice; else wirevoice=$target; fi
[ -x "$wirevoice" ] || { echo "batch_render: no wirevoice program at $wirevoice; build it first" >&2; exit 1; }
command -v sox >/dev/null 2>&1 || { echo "batch_render: needs sox (apt-get install sox)" >&2; exit 1; }
case $repetitions in '' | *[!0-9]* | 0) echo "batch_render: REPETITIONS is a whole number of at least 1" >&2; exit 1 ;; esac
files=200
cores=$(nproc)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
echo "batch_render: making $files ten-second stereo 16-bit WAV files in $work ..."
mkdir "$work/in"
sox -n -r 44100 -c 2 -b 16 "$work/one.wav" synth 10 pinknoise vol 0.5
i=0
while [ $i -lt $files ]; do
    cp "$work/one.wav" "$work/in/take-$i.wav"
    i=$((i + 1))
done

now() { date +%s.%N; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

echo "batch_render: load average (1, 5, 15 min) before: $(load), $cores cores"
printf '%-6s %-10s %-12s %-10s %s\n' jobs "best (s)" "files per s" "speed-up" "of linear"
base=
for jobs in 1 2 4 8 $cores; do
    best=
    r=0
    while [ $r -lt "$repetitions" ]; do
        rm -rf "$work/out"
        start=$(now)
        "$wirevoice" render --quiet -j "$jobs" --out-dir "$work/out" "$work/in"
        took=$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')
        if [ -z "$best" ] || awk -v t="$took" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$took; fi
        r=$((r + 1))
    done
    [ -n "$base" ] || base=$best
    awk -v j="$jobs" -v t="$best" -v n="$files" -v b="$base" \
        'BEGIN { printf "%-6s %-10.2f %-12.1f %-10.2f %.2f\n", j, t, n / t, b / t, b / t / j }'
done
echo "batch_render: load average after: $(load)"
