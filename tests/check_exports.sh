#!/bin/sh
# check_exports.sh LIBRARY NAME...: the library's dynamic symbol table defines
# exactly the given names.
set -eu
lib=$1; shift
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort | tr '\n' ' ')
expected=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
if [ "$actual" != "$expected" ]; then
    echo "$lib exports: $actual"
    echo "expected:      $expected"
    exit 1
fi
echo "$lib exports exactly: $actual"
