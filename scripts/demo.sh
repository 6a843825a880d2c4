#!/bin/sh
# The main job: installs what it needs, builds everything in build/ and
# prints both filter designs for a sample rate (default 44100 Hz).
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)"
build/tools/wirevoice-design "${1:-44100}"
