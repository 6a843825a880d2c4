#!/bin/sh
# same_render.sh LINUX_BUILD LINUX_PLUGIN WINDOWS_PLUGIN RUNNER... WINDOWS_RENDER.exe
# The Windows plug-in (a VST 2 DLL, or a VST 3 bundle or module), driven by the
# Windows build's wirevoice-raw-render under the runner, writes the same output
# bits as the Linux build's plug-in of the same edition driven by its own
# wirevoice-raw-render, for the long varied test signal at several sample
# rates and in blocks of changing size.
set -eu
linux=$1 linux_plugin=$2 dll=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
frames=240000
blocks="512 1 4096 333 64 2048 7"
failed=0
for rate in 44100 48000 22050 96000 8000 11025 192000 1000; do
    "$linux/tests/wirevoice-test-signal" "$frames" "$rate" in.f32
    # shellcheck disable=SC2086
    "$linux/tools/wirevoice-raw-render" "$linux_plugin" "$rate" in.f32 linux.f32 $blocks
    # shellcheck disable=SC2086
    "$@" "$dll" "$rate" in.f32 windows.f32 $blocks
    if cmp linux.f32 windows.f32; then
        echo "same_render.sh: $rate Hz: $frames frames, the same bits"
    else
        failed=1
    fi
done
exit $failed
