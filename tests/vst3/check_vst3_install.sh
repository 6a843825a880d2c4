#!/bin/sh
# check_vst3_install.sh BUILD_DIR ARCH_DIR WIREVOICE...: `cmake --install
# --component vst3` into a new prefix lays out exactly the bundle in lib/vst3,
# its module in Contents/ARCH_DIR, and the wirevoice program (run as
# WIREVOICE..., under an emulator for a cross build) loads the installed
# bundle and renders through it.
set -eu
build=$1 arch_dir=$2
shift 2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --component vst3 --prefix "$prefix" >/dev/null

files=$(cd "$prefix" && find . -type f | sort)
expected="./lib/vst3/Wirevoice.vst3/Contents/Resources/moduleinfo.json
./lib/vst3/Wirevoice.vst3/Contents/$arch_dir/Wirevoice.so"
[ "$files" = "$expected" ] || { echo "installed:"; echo "$files"; exit 1; }
cmp "$build/vst3/Wirevoice.vst3/Contents/Resources/moduleinfo.json" \
    "$prefix/lib/vst3/Wirevoice.vst3/Contents/Resources/moduleinfo.json"

"$@" probe --plugin "$prefix/lib/vst3/Wirevoice.vst3" | grep -q '^  category:       "Audio Module Class"$' ||
    { echo "wirevoice probe does not find the installed class"; exit 1; }
echo "the bundle installs into lib/vst3 and loads from there"
