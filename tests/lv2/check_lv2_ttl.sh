#!/bin/sh
# check_lv2_ttl.sh BUNDLE_DIR: every Turtle file of the bundle parses on its
# own (serdi), and together they use only terms that the LV2 core, port-group
# and schema vocabularies of Debian's lv2-dev define, with values in their
# ranges (sord_validate).
set -eu
bundle=$1

schemas=
for dir in "${LV2_SCHEMA_DIR:-}" /usr/lib/lv2 /usr/lib/*/lv2 /usr/local/lib/lv2 /usr/share/lv2; do
    if [ -n "$dir" ] && [ -f "$dir/core.lv2/lv2core.ttl" ] && [ -f "$dir/schemas.lv2/rdfs.ttl" ]; then
        schemas=$dir
        break
    fi
done
[ -n "$schemas" ] || { echo "the LV2 vocabularies (lv2-dev) are not installed"; exit 1; }

for ttl in "$bundle"/*.ttl; do
    serdi -i turtle -o ntriples "$ttl" >/dev/null || { echo "$ttl does not parse"; exit 1; }
done
sord_validate "$schemas"/core.lv2/*.ttl "$schemas"/port-groups.lv2/*.ttl \
    "$schemas"/schemas.lv2/*.ttl "$bundle"/*.ttl
