#!/bin/sh
# The main job: installs what it needs (the compiler, CMake and libsndfile:
# scripts/packages/demo.txt), builds the plug-in and the wirevoice program in
# build/, makes the demo voice, renders it through the plug-in and draws the
# filters' response. Everything it writes goes to build/demo/.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh scripts/packages/demo.txt
jobs=$(nproc 2>/dev/null || echo 2)

# The test suite and the benchmark need more packages than the demo: sh
# scripts/test.sh installs them and builds them too. The LV2 edition is built
# when its headers are there.
start=$(date +%s)
echo "demo: building the plug-in and the wirevoice program in build/ ($jobs jobs)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DWIREVOICE_TESTS=OFF -DWIREVOICE_BENCH=OFF \
    -DWIREVOICE_LV2=AUTO >/dev/null
cmake --build build -j "$jobs"
echo "demo: built in $(($(date +%s) - start)) s"

demo=build/demo
mkdir -p "$demo"
build/tools/wirevoice-demo-voice "$demo/voice.wav"
build/tools/wirevoice render "$demo/voice.wav" "$demo/voice-wirevoice.wav"
build/tools/wirevoice response --svg "$demo/response.svg"
echo
echo "demo voice:          $demo/voice.wav"
echo "through Wirevoice:   $demo/voice-wirevoice.wav"
echo "response plot:       $demo/response.svg"
