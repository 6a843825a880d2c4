#!/bin/sh
# wine-prefix.sh start|stop 64|32
# start: makes sure a booted Wine prefix is at $WINEPREFIX and leaves its
# server running until stop, so that the programs of one test run share
# it. A prefix booted before by this script for the same Wine and word size
# is used again; else whatever is there is removed and a fresh one booted,
# which starts no debugger on a crash, and whose copies of Wine's own DLLs
# become links to them (the copies are most of a prefix: 1.3 GB of 64-bit
# one). stop: ends the server and every process in the prefix and removes
# the prefix's temporary folder (see wine-env.sh).
set -eu
usage() { echo "usage: wine-prefix.sh start|stop 64|32" >&2; exit 2; }
[ $# -eq 2 ] || usage
bits=$2
. "$(dirname "$0")/wine-env.sh"
server=/usr/lib/wine/wineserver64
[ -x "$server" ] || server=/usr/lib/wine/wineserver32
stamp=$WINEPREFIX/.wirevoice-prefix
wanted="$("$loader" --version 2>/dev/null) $arch links-1"

# Replaces each file below the folder that is a copy of the DLL or program of
# the same name in Wine's own folder for these programs by a link to it.
link_copies() {
    folder=$1 own=$2
    [ -d "$folder" ] && [ -d "$own" ] || return 0
    find "$folder" -type f \( -name '*.dll' -o -name '*.exe' -o -name '*.drv' -o -name '*.sys' \
        -o -name '*.ocx' -o -name '*.cpl' -o -name '*.acm' -o -name '*.ax' -o -name '*.tlb' \) |
    while read -r file; do
        original=$own/${file##*/}
        if [ -f "$original" ] && cmp -s "$file" "$original"; then ln -sf "$original" "$file"; fi
    done
}

case $1 in
start)
    "$server" -k 2>/dev/null || true
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
        mkdir -p "$TMPDIR"
        WINEARCH=$arch "$server" -p </dev/null >/dev/null 2>&1
        echo "wine-prefix.sh: the $arch prefix at $WINEPREFIX is used again ($(du -sm "$WINEPREFIX" | cut -f1) MB)"
        exit 0
    fi
    echo "wine-prefix.sh: booting a fresh $arch prefix at $WINEPREFIX"
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX" "$TMPDIR"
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
    windows=$WINEPREFIX/drive_c/windows
    if [ "$arch" = win64 ]; then
        link_copies "$windows/system32" /usr/lib/x86_64-linux-gnu/wine/x86_64-windows
        link_copies "$windows/syswow64" /usr/lib/i386-linux-gnu/wine/i386-windows
    else
        link_copies "$windows/system32" /usr/lib/i386-linux-gnu/wine/i386-windows
    fi
    echo "$wanted" >"$stamp"
    echo "wine-prefix.sh: $arch prefix booted at $WINEPREFIX ($(du -sm "$WINEPREFIX" | cut -f1) MB)"
    ;;
stop)
    "$server" -k 2>/dev/null || true
    rm -rf "$TMPDIR"  # the server's lock and socket folder among it
    echo "wine-prefix.sh: server of $WINEPREFIX stopped"
    ;;
*) usage ;;
esac
