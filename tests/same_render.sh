#!/bin/sh
# same_render.sh REFERENCE_BUILD REFERENCE_PLUGIN OTHER_PLUGIN RUNNER... OTHER_RENDER
# The other build's plug-in (a VST 2 library, a VST 3 bundle or module, or a
# CLAP module), driven by its own wirevoice-raw-render under the runner (Wine,
# qemu), writes the same output bits as the reference build's plug-in of the
# same edition (a native Linux build) driven by the reference build's
# wirevoice-raw-render, for the long varied test signal at several sample
# rates and in blocks of changing size.
set -eu
reference=$1 reference_plugin=$2 plugin=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
frames=240000
blocks="512 1 4096 333 64 2048 7"
failed=0
for rate in 44100 48000 22050 96000 8000 11025 192000 1000; do
    "$reference/tests/wirevoice-test-signal" "$frames" "$rate" in.f32
    # shellcheck disable=SC2086
    "$reference/tools/wirevoice-raw-render" "$reference_plugin" "$rate" in.f32 reference.f32 $blocks
    # shellcheck disable=SC2086
    "$@" "$plugin" "$rate" in.f32 other.f32 $blocks
    if cmp reference.f32 other.f32; then
        echo "same_render.sh: $rate Hz: $frames frames, the same bits"
    else
        failed=1
    fi
done
exit $failed
