#!/bin/sh
# audacity_test.sh CHECK KIND PLUGIN WORK: Audacity applies the plug-in (KIND
# vst2: the library; lv2: the bundle) to a 48 kHz and then a 44.1 kHz file in
# one session, and each output must equal our own render bit for bit. Exits
# 77 (skipped) when Audacity cannot run here.
set -u
check=$1 kind=$2 plugin=$3 work=$4
here=$(dirname "$0")
rm -rf "$work"
mkdir -p "$work"
set -- 
for rate in 48000 44100; do
    "$check" signal "$work/in-$rate.wav" $rate $rate || exit 1
    set -- "$@" "$work/in-$rate.wav" "$work/$kind-$rate.wav"
done
python3 "$here/audacity_apply.py" "$kind" "$plugin" "$work/scratch" "$@" >"$work/apply.log"
status=$?
cat "$work/apply.log"
[ $status -eq 0 ] || exit $status
"$check" compare "$@" || exit 1

# What a user sees: the name, and the vendor each edition's answers give.
case $kind in
    vst2) listed="name 'Wirevoice', vendor ''" ;;   # no vendor string, as the VST 2 edition answers
    lv2) listed="name 'Wirevoice', vendor 'Wirevoice'" ;;  # the description's maintainer
esac
grep -q "listed as $listed," "$work/apply.log" || { echo "Audacity should list it as $listed"; exit 1; }
rm -rf "$work/scratch"
