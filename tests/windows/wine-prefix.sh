#!/bin/sh
# wine-prefix.sh start|stop 64|32
# start: boots a fresh Wine prefix at $WINEPREFIX (whatever was there is
# removed) and leaves its server running until stop, so that the programs of
# one test run share one booted prefix. The prefix starts no debugger on a
# crash. stop: ends the server and every process in the prefix.
set -eu
usage() { echo "usage: wine-prefix.sh start|stop 64|32" >&2; exit 2; }
[ $# -eq 2 ] || usage
bits=$2
. "$(dirname "$0")/wine-env.sh"
server=/usr/lib/wine/wineserver64
[ -x "$server" ] || server=/usr/lib/wine/wineserver32

case $1 in
start)
    "$server" -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    # The server and the prefix's services outlive this script: they must not
    # hold on to its output, or ctest would wait for them.
    log=$WINEPREFIX/boot.log
    WINEARCH=$arch "$server" -p </dev/null >"$log" 2>&1
    if ! WINEARCH=$arch timeout 300 "$loader" wineboot -i </dev/null >>"$log" 2>&1; then
        cat "$log" >&2
        echo "wine-prefix.sh: wineboot failed" >&2
        exit 1
    fi
    for key in 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
               'HKLM\Software\Wow6432Node\Microsoft\Windows NT\CurrentVersion\AeDebug'; do
        timeout 60 "$loader" reg delete "$key" /v Debugger /f </dev/null >>"$log" 2>&1 || true
    done
    echo "wine-prefix.sh: $arch prefix booted at $WINEPREFIX"
    ;;
stop)
    "$server" -k 2>/dev/null || true
    echo "wine-prefix.sh: server of $WINEPREFIX stopped"
    ;;
*) usage ;;
esac
