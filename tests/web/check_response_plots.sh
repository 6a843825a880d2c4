#!/bin/sh
# The response plots beside the page (web/response-RATE.svg) are the ones the
# wirevoice program draws for those rates:
#     check_response_plots.sh WIREVOICE WEB_SOURCE_DIR
# To draw them anew: wirevoice response --rate RATE --svg web/response-RATE.svg
set -eu
program=$1
web=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
for plot in "$web"/response-*.svg; do
    rate=${plot##*/response-}
    rate=${rate%.svg}
    "$program" response --rate "$rate" --svg "$scratch/plot.svg" >/dev/null
    if cmp -s "$scratch/plot.svg" "$plot"; then
        echo "ok   $plot"
    else
        echo "FAIL $plot is not what 'wirevoice response --rate $rate --svg' draws"
        status=1
    fi
done
exit $status
