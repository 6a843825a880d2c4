#!/bin/sh
# Times `wirevoice render` against sox running its six equivalent biquads
# (three high-pass and three low-pass sections of Q 0.71 at the same corners)
# on the same ten-minute stereo 32-bit float WAV, alternating the two, and
# prints the times and the ratio.
#
#   sh bench/compare_sox.sh [BUILD_DIR | PATH_TO_WIREVOICE] [REPETITIONS]
#
# The default is build/ beside this script's folder and 5 repetitions. Needs
# sox (Debian package sox: apt-get install sox). The files live in a
# temporary folder that is removed at the end.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
target=${1:-$here/build}
repetitions=${2:-5}
if [ -d "$target" ]; then wirevoice=$target/tools/wirevoice; else wirevoice=$target; fi
[ -x "$wirevoice" ] || { echo "compare_sox: no wirevoice program at $wirevoice; build it first" >&2; exit 1; }
command -v sox >/dev/null 2>&1 || { echo "compare_sox: needs sox (apt-get install sox)" >&2; exit 1; }
case $repetitions in '' | *[!0-9]* | 0) echo "compare_sox: REPETITIONS is a whole number of at least 1" >&2; exit 1 ;; esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# The corners the plug-in designs at 44100 Hz.
sox_effects="highpass 252 0.71q highpass 252 0.71q highpass 252 0.71q
             lowpass 4166.6665 0.71q lowpass 4166.6665 0.71q lowpass 4166.6665 0.71q"

echo "making a ten-minute stereo float WAV at 44100 Hz ..."
sox -n -r 44100 -c 2 -e floating-point -b 32 "$work/in.wav" synth 600 pinknoise vol 0.5

now() { date +%s.%N; }

# Seconds that one command took; its output file is removed first, so that
# both programs write a new file each time.
seconds() {
    out=$1
    shift
    rm -f "$out"
    start=$(now)
    "$@"
    end=$(now)
    echo "$start $end" | awk '{ printf "%.3f\n", $2 - $1 }'
}

sox_times= wirevoice_times=
i=0
while [ "$i" -lt "$repetitions" ]; do
    i=$((i + 1))
    # shellcheck disable=SC2086
    s=$(seconds "$work/sox.wav" sox -V1 "$work/in.wav" "$work/sox.wav" $sox_effects)
    w=$(seconds "$work/wirevoice.wav" "$wirevoice" render --quiet "$work/in.wav" "$work/wirevoice.wav")
    echo "run $i: sox $s s, wirevoice $w s"
    sox_times="$sox_times $s"
    wirevoice_times="$wirevoice_times $w"
done

median() { echo "$@" | tr ' ' '\n' | sed '/^$/d' | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
least() { echo "$@" | tr ' ' '\n' | sed '/^$/d' | sort -n | head -n 1; }

sox_median=$(median $sox_times)
wirevoice_median=$(median $wirevoice_times)
echo
echo "sox:       median $sox_median s, best $(least $sox_times) s"
echo "wirevoice: median $wirevoice_median s, best $(least $wirevoice_times) s"
echo "$sox_median $wirevoice_median" | awk '{ printf "wirevoice is %.2f times as fast as sox (medians)\n", $1 / $2 }'
