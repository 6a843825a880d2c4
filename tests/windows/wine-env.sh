# Sourced by wine-run.sh and wine-prefix.sh with the word size in $bits: the
# Wine loader for it, and the environment every Wine process of the tests
# gets. Wine's debugger is kept from starting on a crash (with it attached
# the status of a crashed 64-bit program can come back as 0), and nothing
# offers to install Wine's .NET or browser engine.
case ${bits:-} in
    64) loader=/usr/lib/wine/wine64 arch=win64 ;;
    32) loader=/usr/lib/wine/wine arch=win32 ;;
    *) echo "the word size must be 64 or 32, not '${bits:-}'" >&2; exit 2 ;;
esac
: "${WINEPREFIX:?set WINEPREFIX to the tests' Wine prefix}"
export WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=;mshtml="
