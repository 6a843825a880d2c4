#!/bin/sh
# wine-run.sh 64|32 [--gtest] PROGRAM.exe [ARG...]
# Runs a program of a Windows build under Wine in the prefix $WINEPREFIX,
# which wine-prefix.sh booted, and exits with its status. A crash fails (see
# wine-env.sh), and a program still running after $WIREVOICE_WINE_TIMEOUT
# seconds (default 600) is killed. With --gtest the run passes only if the
# program also printed GoogleTest's closing "[  PASSED  ]" line and no
# "[  FAILED  ]" line.
set -eu
bits=${1:-}
shift
. "$(dirname "$0")/wine-env.sh"
gtest=false
if [ "${1:-}" = --gtest ]; then gtest=true; shift; fi
limit=${WIREVOICE_WINE_TIMEOUT:-600}

if ! $gtest; then
    exec timeout -k 10 "$limit" "$loader" "$@"
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
timeout -k 10 "$limit" "$loader" "$@" >"$log" 2>&1 || status=$?
cat "$log"
if [ "$status" -ne 0 ]; then
    echo "wine-run.sh: $1 ended with status $status" >&2
    exit "$status"
fi
if grep -q '^\[  FAILED  \]' "$log" || ! grep -q '^\[  PASSED  \]' "$log"; then
    echo "wine-run.sh: $1 did not report that every test passed" >&2
    exit 1
fi
