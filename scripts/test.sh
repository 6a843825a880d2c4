#!/bin/sh
# The whole test suite: installs what it needs, builds everything in build/
# (and the sanitizer and fuzzing builds in build-sanitize/ and build-fuzz/)
# and runs every test.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$jobs"
# The browser edition (build/web: the page, the glue and the module), built
# before the tests of build/, which run it under Node against the plug-in.
cmake --preset web >/dev/null
cmake --build --preset web -j "$jobs"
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

# Hostile hosts: the plug-in and its host-level tests once more with ASan and
# UBSan, then a bounded run of the host-call fuzzer (clang's libFuzzer).
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWIREVOICE_SANITIZE=ON \
    -DWIREVOICE_BENCH=OFF >/dev/null
cmake --build build-sanitize -j "$jobs" --target plugin_tests vst3_tests
ctest --test-dir build-sanitize -L host -j "$jobs" --output-on-failure
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 \
    -DCMAKE_CXX_COMPILER=clang++-14 -DWIREVOICE_FUZZ=ON -DWIREVOICE_TESTS=OFF \
    -DWIREVOICE_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target wirevoice_fuzz wirevoice_vst3_fuzz
ctest --test-dir build-fuzz -j 2 --output-on-failure
