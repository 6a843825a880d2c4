#!/bin/sh
# same_designs.sh REFERENCE_DESIGN_BITS RUNNER... OTHER_DESIGN_BITS
# Both filter designs over the sweep of rates have the same bits in the
# reference build (a native Linux one) and in the other build (a cross build,
# run through the runner: Wine, qemu); on a difference the first differing
# lines of both are shown.
set -eu
reference=$1; shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$reference" "$work/reference.txt"
cd "$work"
"$@" other.txt
rates=$(grep -vc '^#' reference.txt)
if cmp -s reference.txt other.txt; then
    echo "same_designs.sh: the designs for all $rates rates have the same bits"
    exit 0
fi
echo "same_designs.sh: designs differ for $(diff reference.txt other.txt | grep -c '^<') of $rates rates; the first:" >&2
diff reference.txt other.txt | head -20 >&2
exit 1
