# Sourced by wine-run.sh and wine-prefix.sh with the word size in $bits: the
# Wine loader for it, and the environment every Wine process of the tests
# gets. Wine's debugger is kept from starting on a crash (with it attached
# the status of a crashed 64-bit program can come back as 0), nothing offers
# to install Wine's .NET (Mono) or browser engine (Gecko), and the menu
# builder, which would write menus, desktop entries and file associations
# into the user's ~/.config and ~/.local, does not run. Wine's own folders
# in /tmp go into the prefix.
case ${bits:-} in
    64) loader=/usr/lib/wine/wine64 arch=win64 ;;
    32) loader=/usr/lib/wine/wine arch=win32 ;;
    *) echo "the word size must be 64 or 32, not '${bits:-}'" >&2; exit 2 ;;
esac
: "${WINEPREFIX:?set WINEPREFIX to the Wine prefix of the tests}"
export WINEPREFIX
# The server's lock and socket folder, and every temporary file of Wine and
# of these scripts, inside the prefix instead of /tmp.
export TMPDIR="$WINEPREFIX/tmp"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winedbg.exe=d;winemenubuilder.exe=d;mscoree=;mshtml="
