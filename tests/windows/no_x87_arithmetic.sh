#!/bin/sh
# no_x87_arithmetic.sh OBJDUMP LIBRARY.a: the 32-bit signal path computes on
# SSE2 alone. The i386 calling convention returns a float or double in the
# x87 register st(0), so loads and stores there are expected; arithmetic is not.
set -eu
objdump=$1 lib=$2
found=$("$objdump" -d --no-show-raw-insn "$lib" |
    grep -E '^ *[0-9a-f]+:[[:space:]]+f(i?add|i?sub|i?subr|i?mul|i?div|i?divr|sqrt|sin|cos|sincos|prem1?|rndint|scale|patan|ptan|yl2x|yl2xp1|2xm1|ldcw|nstcw|stcw)p?[lsqt]?[[:space:]]' || true)
if [ -n "$found" ]; then
    echo "x87 arithmetic in $lib:"
    echo "$found" | head -20
    exit 1
fi
echo "no x87 arithmetic in $lib"
