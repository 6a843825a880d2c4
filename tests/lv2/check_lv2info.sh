#!/bin/sh
# check_lv2info.sh LV2INFO URI LV2_DIR: lv2info finds the plug-in in LV2_DIR,
# reads its description without a complaint and lists Wirevoice with its
# class, its maintainer and exactly its four audio ports and no control.
set -eu
lv2info=$1 uri=$2 dir=$3
err=$(mktemp)
core=$(mktemp -d)
trap 'rm -f "$err"; rm -rf "$core"' EXIT
# The class's name comes from the LV2 core vocabulary: its bundle alone beside
# the plug-in, as hosts find it in /usr/lib/lv2.
for lib in "${LV2_SCHEMA_DIR:-}" /usr/lib/lv2 /usr/lib/*/lv2 /usr/local/lib/lv2; do
    if [ -n "$lib" ] && [ -f "$lib/core.lv2/lv2core.ttl" ]; then
        ln -s "$lib/core.lv2" "$core/core.lv2"
        break
    fi
done
[ -e "$core/core.lv2" ] || { echo "the LV2 core vocabulary (lv2-dev) is not installed"; exit 1; }
out=$(LV2_PATH=$dir:$core "$lv2info" "$uri" 2>"$err") || { cat "$err"; echo "lv2info failed"; exit 1; }
fail() { printf '%s\n' "$out"; cat "$err"; echo "$1"; exit 1; }
[ ! -s "$err" ] || fail "lv2info complained"

line() { printf '%s\n' "$out" | grep -E "^[[:space:]]*$1" >/dev/null || fail "no line: $1"; }
line "Name: +Wirevoice$"
line "Class: +Bandpass Filter Plugin$"
line "Author: +Wirevoice$"
line "Bundle: +file://.*/wirevoice.lv2/$"
line "Optional Features: +http://lv2plug.in/ns/lv2core#hardRTCapable$"
line "Has latency: +no$"
if printf '%s\n' "$out" | grep -q "Required Features"; then fail "it requires a feature"; fi

# One line per port and type: index, symbol, type.
ports=$(printf '%s\n' "$out" | awk '
    /^[[:space:]]*Port [0-9]+:/ { port = $2; sub(":", "", port); n = 0; next }
    port == "" { next }
    /^[[:space:]]*Type:/ { types[n++] = $2; next }
    /^[[:space:]]*http/ && n > 0 && !symbol { types[n++] = $1; next }
    /^[[:space:]]*Symbol:/ { for (i = 0; i < n; i++) { t = types[i]; sub(".*#", "", t); print port, $2, t }; n = 0 }
' | sort)
expected="0 in_left AudioPort
0 in_left InputPort
1 in_right AudioPort
1 in_right InputPort
2 out_left AudioPort
2 out_left OutputPort
3 out_right AudioPort
3 out_right OutputPort"
[ "$ports" = "$expected" ] || fail "ports differ: got
$ports"
echo "lv2info lists Wirevoice with its four audio ports"
