#!/bin/sh
# media_test.sh HOST CHECK WIREVOICE LV2_DIR WORK [RAW_RENDER PLUGIN]: the
# media pipeline HOST (ffmpeg or gstreamer) runs a float WAV file at 48 and at
# 44.1 kHz through the LV2 bundle in LV2_DIR, and each output must equal
# `wirevoice render` at the host's block size, bit for bit. With ffmpeg and
# RAW_RENDER (wirevoice-raw-render) and the PLUGIN it runs, also the raw
# files' round trip that the tool's note gives: to raw float and back with
# ffmpeg, the render between, must give the same bits. Exits 77 (skipped)
# when the host or its LV2 support is not installed.
set -u
host=$1 check=$2 wirevoice=$3 lv2_dir=$4 work=$5 raw_render=${6:-} raw_plugin=${7:-}
uri=urn:wirevoice:stereo
seconds=60  # at most, for one run of the host

rm -rf "$work"
mkdir -p "$work"
# Only the bundle under test: an installed Wirevoice must not stand in for it.
export LV2_PATH="$lv2_dir"

skip() { echo "SKIP: $*"; exit 77; }
case $host in
    ffmpeg)
        command -v ffmpeg >/dev/null || skip "ffmpeg is not installed (Debian: ffmpeg)"
        ffmpeg -hide_banner -filters 2>/dev/null | grep -q ' lv2 ' ||
            skip "this ffmpeg has no lv2 filter"
        # ffmpeg's main thread runs the filter, with flush-to-zero off, in
        # the WAV reader's packets of 4096 bytes. The URI's colons are
        # escaped and quoted: ffmpeg splits filter options on ':'.
        cases="48000:512 44100:512"
        run() { timeout -k 5 $seconds ffmpeg -nostdin -hide_banner -v error -y -i "$1" -af "lv2=p='urn\:wirevoice\:stereo'" \
                    -c:a pcm_f32le "$2"; } ;;
    gstreamer)
        command -v gst-launch-1.0 >/dev/null || skip "gst-launch-1.0 is not installed (Debian: gstreamer1.0-tools)"
        # A registry of our own, so that the scan sees LV2_PATH as it is now.
        export GST_REGISTRY="$work/registry.bin"
        timeout $seconds gst-inspect-1.0 lv2 >/dev/null 2>&1 ||
            skip "GStreamer's LV2 element is not installed (Debian: gstreamer1.0-plugins-bad)"
        timeout $seconds gst-inspect-1.0 urn-wirevoice-stereo >"$work/inspect.log" 2>&1 ||
            { cat "$work/inspect.log"; echo "GStreamer's LV2 element did not find $uri in $lv2_dir"; exit 1; }
        # The element runs in the streaming thread, flush-to-zero off, in
        # blocks of 40 ms.
        cases="48000:1920 44100:1764"
        run() { timeout -k 5 $seconds gst-launch-1.0 -q filesrc location="$1" ! wavparse ! audioconvert ! urn-wirevoice-stereo ! \
                    audioconvert ! audio/x-raw,format=F32LE ! wavenc ! filesink location="$2"; } ;;
    *) echo "media_test.sh: unknown host $host"; exit 2 ;;
esac

status=0
for c in $cases; do
    rate=${c%:*} block=${c#*:}
    "$check" signal "$work/in-$rate.wav" $rate 4 || exit 1
    "$wirevoice" render --quiet --float --block $block "$work/in-$rate.wav" "$work/ours-$rate.wav" || exit 1
    run "$work/in-$rate.wav" "$work/$host-$rate.wav" >"$work/$host-$rate.log" 2>&1
    ran=$?
    if [ $ran -ne 0 ]; then
        cat "$work/$host-$rate.log"
        [ $ran -eq 124 ] && echo "$host was stopped after $seconds s"
        echo "$host failed at $rate Hz (status $ran)"
        status=1
        continue
    fi
    echo "$host at $rate Hz, against wirevoice render --block $block:"
    "$check" compare "$work/$host-$rate.wav" "$work/ours-$rate.wav" || status=1
done
if [ "$host" = ffmpeg ] && [ -n "$raw_render" ]; then
    echo "raw float files made and read back by ffmpeg, rendered by wirevoice-raw-render:"
    timeout -k 5 $seconds ffmpeg -nostdin -v error -y -i "$work/in-48000.wav" -f f32le -c:a pcm_f32le "$work/in.f32" &&
        "$raw_render" "$raw_plugin" 48000 "$work/in.f32" "$work/out.f32" 512 &&
        timeout -k 5 $seconds ffmpeg -nostdin -v error -y -f f32le -ar 48000 -ac 2 -i "$work/out.f32" \
            -c:a pcm_f32le "$work/raw-48000.wav" &&
        "$check" compare "$work/raw-48000.wav" "$work/ours-48000.wav" || status=1
fi
[ $status -ne 0 ] || rm -rf "$work"
exit $status
