#!/bin/sh
# check_lv2_install.sh BUILD_DIR URI RUN...: `cmake --install --component lv2`
# into a new prefix lays out exactly the bundle in lib/lv2, where a host finds
# it (lv2info) and runs it: RUN... does, with LV2_PATH naming the prefix's
# lib/lv2 and WIREVOICE_LV2_LIBRARY the installed module (lv2bench, or a cross
# build's own LV2 host test).
set -eu
build=$1 uri=$2
shift 2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --component lv2 --prefix "$prefix" >/dev/null

files=$(cd "$prefix" && find . -type f | sort)
expected="./lib/lv2/wirevoice.lv2/manifest.ttl
./lib/lv2/wirevoice.lv2/wirevoice.so
./lib/lv2/wirevoice.lv2/wirevoice.ttl"
[ "$files" = "$expected" ] || { echo "installed:"; echo "$files"; exit 1; }

LV2_PATH=$prefix/lib/lv2 lv2info "$uri" | grep -q "Bundle: *file://.*/lib/lv2/wirevoice.lv2/$" ||
    { echo "lv2info does not find the installed bundle"; exit 1; }
LV2_PATH=$prefix/lib/lv2 WIREVOICE_LV2_LIBRARY=$prefix/lib/lv2/wirevoice.lv2/wirevoice.so \
    "$@" >"$prefix/run.txt" 2>&1 && grep -q -e " $uri\$" -e "PASSED  \] 1 test" "$prefix/run.txt" ||
    { cat "$prefix/run.txt"; echo "$1 does not run the installed bundle"; exit 1; }
echo "the bundle installs into lib/lv2 and runs from there"
