#!/bin/sh
# check_lv2_install.sh BUILD_DIR URI: `cmake --install --component lv2` into a
# new prefix lays out exactly the bundle in lib/lv2, where a host finds it and
# runs it.
set -eu
build=$1 uri=$2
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
LV2_PATH=$prefix/lib/lv2 lv2bench -n 4096 "$uri" | grep -q " $uri\$" ||
    { echo "lv2bench does not run the installed bundle"; exit 1; }
echo "the bundle installs into lib/lv2 and runs from there"
