#!/bin/sh
# no_fused_multiply_add.sh OBJDUMP LIBRARY...: the arm64 signal path has no
# fused multiply-add. GCC contracts a*b+c into one by default on arm64, which
# rounds once where the effect rounds twice; -ffp-contract=off must keep it
# from doing so.
set -eu
objdump=$1; shift
failed=0
for lib in "$@"; do
    found=$("$objdump" -d --no-show-raw-insn "$lib" |
        grep -E '^ *[0-9a-f]+:[[:space:]]+(fn?madd|fn?msub|fmla|fmls)[[:space:]]' || true)
    if [ -n "$found" ]; then
        echo "fused multiply-add in $lib:"
        echo "$found" | head -20
        failed=1
    else
        echo "no fused multiply-add in $lib"
    fi
done
exit $failed
