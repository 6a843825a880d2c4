#!/bin/sh
# The whole test suite: installs what it needs, builds everything in build/
# and runs every test.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure

# The Windows plug-ins, cross-built from the same sources into build/windows-*
# and tested under Wine, against the Linux build above too; then the release
# archive of all three.
for preset in windows-x64 windows-x86; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs"
done
cmake --build build --target release
