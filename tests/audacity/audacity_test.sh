#!/bin/sh
# audacity_test.sh CHECK WIREVOICE KIND PLUGIN WORK: Audacity applies the
# plug-in (KIND vst2: the library; lv2: the bundle) to a 48 kHz and then a
# 44.1 kHz file in one session, and each output must equal our own render
# bit for bit. Exits 77 (skipped) when Audacity cannot run here.
set -u
check=$1 wirevoice=$2 kind=$3 plugin=$4 work=$5
here=$(dirname "$0")
rm -rf "$work"
mkdir -p "$work"
rates="48000 44100"  # two seconds of each
set --
for rate in $rates; do
    "$check" signal "$work/in-$rate.wav" $rate $((2 * rate)) || exit 1
    set -- "$@" "$work/in-$rate.wav" "$work/$kind-$rate.wav"
done
python3 "$here/audacity_apply.py" "$kind" "$plugin" "$work/scratch" "$@" >"$work/apply.log"
status=$?
cat "$work/apply.log"
[ $status -eq 0 ] || exit $status
# Our render as Audacity runs the plug-in: flush-to-zero set on its thread
# (--ftz). It applies a VST 2 effect on one thread for the whole session,
# whose noise sequence runs on from the files applied before, which silence
# of their length first stands in for (--preroll); an LV2 effect on a new
# thread each time, whose sequence starts afresh.
before=0 failed=0
for rate in $rates; do
    "$wirevoice" render --quiet --float --ftz --preroll $before "$work/in-$rate.wav" "$work/ours-$rate.wav" ||
        exit 1
    "$check" compare "$work/$kind-$rate.wav" "$work/ours-$rate.wav" || failed=1
    [ "$kind" = lv2 ] || before=$((before + 2 * rate))
done
[ $failed -eq 0 ] || exit 1

# What a user sees: the name, and the vendor each edition's answers give.
case $kind in
    vst2) listed="name 'Wirevoice', vendor ''" ;;   # no vendor string, as the VST 2 edition answers
    lv2) listed="name 'Wirevoice', vendor 'Wirevoice'" ;;  # the description's maintainer
esac
grep -q "listed as $listed," "$work/apply.log" || { echo "Audacity should list it as $listed"; exit 1; }
rm -rf "$work/scratch"
