#!/bin/sh
# The main job: installs what it needs, builds everything in build/, makes the
# demo voice, renders it through the plug-in and draws the filters' response.
# Everything it writes goes to build/demo/.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)"

demo=build/demo
mkdir -p "$demo"
build/tools/wirevoice-demo-voice "$demo/voice.wav"
build/tools/wirevoice render "$demo/voice.wav" "$demo/voice-wirevoice.wav"
build/tools/wirevoice response --svg "$demo/response.svg"
echo
echo "demo voice:          $demo/voice.wav"
echo "through Wirevoice:   $demo/voice-wirevoice.wav"
echo "response plot:       $demo/response.svg"
