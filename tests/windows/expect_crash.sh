#!/bin/sh
# expect_crash.sh RUNNER... PROGRAM [ARG...]: passes if crash_probe, run
# through the runner, got as far as the faulting call and then crashed: it
# ends soon, with a failing status that is not the runner's time-out, and
# without printing "survived".
set -eu
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
WIREVOICE_WINE_TIMEOUT=60 "$@" >"$out" 2>&1 || status=$?
cat "$out"
case $status in
    0) echo "expect_crash.sh: the crash was reported as success" >&2; exit 1 ;;
    124|137) echo "expect_crash.sh: the crashed program hung until killed" >&2; exit 1 ;;
esac
if ! grep -q 'calling processReplacing' "$out"; then
    echo "expect_crash.sh: the program did not get to the faulting call" >&2
    exit 1
fi
if grep -q survived "$out"; then
    echo "expect_crash.sh: the program did not crash" >&2
    exit 1
fi
echo "expect_crash.sh: the crash failed the run with status $status, as it should"
