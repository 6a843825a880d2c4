#!/bin/sh
# The whole test suite: installs what it needs, builds everything in build/
# (and the sanitizer and fuzzing builds in build-sanitize/ and build-fuzz/)
# and runs every test, phase by phase. A phase that fails does not stop the
# ones after it (a phase that needs it is not run); the last lines give each
# phase's outcome and name the failed ones, and the exit status is 1 if any
# failed.
set -u
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
outcomes=$(mktemp)
trap 'rm -f "$outcomes"' EXIT

# phase NAME "WHAT IT DOES" "PHASES IT NEEDS" COMMAND [ARGS]: runs the command
# under set -e in a subshell, unless a phase it needs did not pass, and
# records how it ended, with its time.
phase() {
    name=$1 title=$2 needs=$3
    shift 3
    for need in $needs; do
        if ! grep -q "^$need: passed" "$outcomes"; then
            echo "== test.sh: $name: not run, as $need did not pass"
            echo "$name: not run, as $need did not pass" >>"$outcomes"
            return 0
        fi
    done
    echo "== test.sh: $name: $title"
    start=$(date +%s)
    # Not "if (set -e; ...)": a condition's commands run without set -e.
    (set -e; "$@")
    if [ $? -eq 0 ]; then outcome="passed in"; else outcome="failed after"; fi
    echo "$name: $outcome $(($(date +%s) - start)) s" | tee -a "$outcomes" | sed 's/^/== test.sh: /'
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
# tests_in DIR CTEST-ARGS: ctest, then the skip reasons, failed tests or not.
tests_in() {
    dir=$1
    shift
    status=0
    ctest "$@" || status=$?
    skip_reasons "$dir"
    return "$status"
}

phase packages "the Debian packages of scripts/packages/" "" sh scripts/install-deps.sh

# build/, and the browser edition (build/web: the page, the glue and the
# module), which the tests of build/ run under Node against the plug-in.
build() {
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DWIREVOICE_TESTS=ON -DWIREVOICE_BENCH=ON \
        -DWIREVOICE_LV2=ON >/dev/null
    cmake --build build -j "$jobs"
    cmake --preset web >/dev/null
    cmake --build --preset web -j "$jobs"
}
phase build "building everything in build/ and the browser edition" packages build
phase tests "the tests of build/ (the Debian package among them)" build \
    tests_in build --test-dir build -j "$jobs" --output-on-failure

# The Windows plug-ins, cross-built from the same sources into build/windows-*
# and tested under Wine, against the Linux build above too.
windows() {
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1" -j "$jobs"
    tests_in "build/$1" --preset "$1" -j "$jobs"
}
for preset in windows-x64 windows-x86; do
    phase "$preset" "cross-building, then its tests under Wine (a first run boots the Wine prefix build/$preset/wineprefix, about 10 s)" \
        build windows "$preset"
done

# Linux on 64-bit ARM, cross-built into build/linux-arm64 and tested under
# qemu-user, against the x86-64 build above too.
arm64() {
    cmake --preset linux-arm64 >/dev/null
    cmake --build --preset linux-arm64 -j "$jobs"
    tests_in build/linux-arm64 --preset linux-arm64 -j "$jobs"
}
phase linux-arm64 "cross-building, then its tests under qemu-aarch64" build arm64

# The release archive of every build above.
phase release "the release archive" build cmake --build build --target release

# Hostile hosts: the plug-in and its host-level tests once more with ASan and
# UBSan, then a bounded run of the host-call fuzzer (clang's libFuzzer).
sanitize() {
    cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWIREVOICE_SANITIZE=ON \
        -DWIREVOICE_BENCH=OFF >/dev/null
    cmake --build build-sanitize -j "$jobs" --target plugin_tests vst3_tests clap_tests edition_tests
    tests_in build-sanitize --test-dir build-sanitize -L host -j "$jobs" --output-on-failure
}
phase sanitize "the sanitizer build (build-sanitize/) and its host-level tests" packages sanitize
fuzz_build() {
    cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 \
        -DCMAKE_CXX_COMPILER=clang++-14 -DWIREVOICE_FUZZ=ON -DWIREVOICE_TESTS=OFF \
        -DWIREVOICE_BENCH=OFF >/dev/null
    cmake --build build-fuzz -j "$jobs" --target wirevoice_fuzz wirevoice_vst3_fuzz wirevoice_clap_fuzz \
        wirevoice_files_fuzz
}
phase fuzz-build "the fuzzing build (build-fuzz/, clang)" packages fuzz_build
fuzz() {
    status=0
    tests_in build-fuzz --test-dir build-fuzz -j 4 --output-on-failure || status=$?
    grep -h -o 'Done [0-9]* runs in [0-9]* second(s)' build-fuzz/Testing/Temporary/LastTest.log |
        sed 's/^/== test.sh: a fuzzer: /' || true
    return "$status"
}
phase fuzz "fuzzing the host calls of the editions and the program's file reading for a minute, side by side" fuzz-build fuzz

echo "== test.sh: the phases:"
sed 's/^/== test.sh:   /' "$outcomes"
named() { grep ": $1" "$outcomes" | cut -d: -f1 | tr '\n' ' ' | sed 's/ $//'; }
failed=$(named failed) not_run=$(named "not run")
if [ -z "$failed" ]; then
    echo "== test.sh: every phase passed"
else
    echo "== test.sh: FAILED: $failed${not_run:+ (not run: $not_run)}"
    exit 1
fi
