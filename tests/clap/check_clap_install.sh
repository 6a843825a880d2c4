#!/bin/sh
# check_clap_install.sh BUILD_DIR WIREVOICE...: `cmake --install --component
# clap` into a new prefix puts exactly the module into lib/clap, and the
# wirevoice program (run as WIREVOICE..., under an emulator for a cross
# build) loads the installed module and finds the plug-in in it.
set -eu
build=$1
shift
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --component clap --prefix "$prefix" >/dev/null

files=$(cd "$prefix" && find . -type f | sort)
[ "$files" = "./lib/clap/Wirevoice.clap" ] || { echo "installed:"; echo "$files"; exit 1; }
"$@" probe --plugin "$prefix/lib/clap/Wirevoice.clap" | grep -q '^  id: *"org.wirevoice.stereo"$' ||
    { echo "wirevoice probe does not find the installed plug-in"; exit 1; }
cmp "$build/clap/Wirevoice.clap" "$prefix/lib/clap/Wirevoice.clap"
echo "the module installs into lib/clap and loads from there"
