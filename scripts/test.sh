#!/bin/sh
# The whole test suite: installs what it needs, builds everything in build/
# (and the sanitizer and fuzzing builds in build-sanitize/ and build-fuzz/)
# and runs every test.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)

# A line when a phase starts, and one with its time when it ends.
phase_start=0
phase() {
    [ "$phase_start" -eq 0 ] || echo "== test.sh: done in $(($(date +%s) - phase_start)) s"
    phase_start=$(date +%s)
    [ $# -eq 0 ] || echo "== test.sh: $*"
}
# ctest lists the tests it skipped but not why: the reasons, from its log.
skip_reasons() {
    log=$1/Testing/Temporary/LastTest.log
    [ -f "$log" ] || return 0
    # GoogleTest's "FILE:LINE: Skipped" and the reason below it; a script's
    # "SKIP: reason" line.
    awk '/^[0-9]+\/[0-9]+ Test: /{name=$3} reason==1{print "== skipped: " name ": " $0; reason=0}
         /: Skipped$/{reason=1} /^SKIP: /{print "== skipped: " name ": " substr($0, 7)}' "$log"
}

phase "building everything in build/ and running its tests (the Debian package among them)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DWIREVOICE_TESTS=ON -DWIREVOICE_BENCH=ON \
    -DWIREVOICE_LV2=ON >/dev/null
cmake --build build -j "$jobs"
# The browser edition (build/web: the page, the glue and the module), built
# before the tests of build/, which run it under Node against the plug-in.
cmake --preset web >/dev/null
cmake --build --preset web -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure
skip_reasons build

# The Windows plug-ins, cross-built from the same sources into build/windows-*
# and tested under Wine, against the Linux build above too.
for preset in windows-x64 windows-x86; do
    phase "$preset: cross-building, then its tests under Wine (a first run boots the Wine prefix build/$preset/wineprefix, about 10 s)"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs"
    skip_reasons "build/$preset"
done

# Linux on 64-bit ARM, cross-built into build/linux-arm64 and tested under
# qemu-user, against the x86-64 build above too.
phase "linux-arm64: cross-building, then its tests under qemu-aarch64"
cmake --preset linux-arm64 >/dev/null
cmake --build --preset linux-arm64 -j "$jobs"
ctest --preset linux-arm64 -j "$jobs"
skip_reasons build/linux-arm64

# The release archive of every build above.
phase "the release archive"
cmake --build build --target release

# Hostile hosts: the plug-in and its host-level tests once more with ASan and
# UBSan, then a bounded run of the host-call fuzzer (clang's libFuzzer).
phase "the sanitizer build (build-sanitize/) and its host-level tests"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWIREVOICE_SANITIZE=ON \
    -DWIREVOICE_BENCH=OFF >/dev/null
cmake --build build-sanitize -j "$jobs" --target plugin_tests vst3_tests clap_tests edition_tests
ctest --test-dir build-sanitize -L host -j "$jobs" --output-on-failure
skip_reasons build-sanitize
phase "the fuzzing build (build-fuzz/, clang)"
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 \
    -DCMAKE_CXX_COMPILER=clang++-14 -DWIREVOICE_FUZZ=ON -DWIREVOICE_TESTS=OFF \
    -DWIREVOICE_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target wirevoice_fuzz wirevoice_vst3_fuzz wirevoice_clap_fuzz
cmake --build build-fuzz -j "$jobs" --target wirevoice_files_fuzz
phase "fuzzing the host calls of the editions and the program's file reading for a minute, side by side"
ctest --test-dir build-fuzz -j 4 --output-on-failure
grep -h -o 'Done [0-9]* runs in [0-9]* second(s)' build-fuzz/Testing/Temporary/LastTest.log |
    sed 's/^/== test.sh: a fuzzer: /' || true
skip_reasons build-fuzz
phase
echo "== test.sh: every test passed"
