#!/bin/sh
# same_designs.sh LINUX_DESIGN_BITS RUNNER... WINDOWS_DESIGN_BITS.exe
# Both filter designs over the sweep of rates have the same bits in the Linux
# build and in the Windows build (run through the runner); on a difference
# the first differing lines of both are shown.
set -eu
linux=$1; shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$linux" "$work/linux.txt"
cd "$work"
"$@" windows.txt
rates=$(grep -vc '^#' linux.txt)
if cmp -s linux.txt windows.txt; then
    echo "same_designs.sh: the designs for all $rates rates have the same bits"
    exit 0
fi
echo "same_designs.sh: designs differ for $(diff linux.txt windows.txt | grep -c '^<') of $rates rates; the first:" >&2
diff linux.txt windows.txt | head -20 >&2
exit 1
