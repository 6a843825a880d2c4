#!/bin/bash
# Qtractor, the real CLAP host, with the built module:
#   qtractor_test.sh scan MODULE.clap WORK_DIR [NOT_A_MODULE.clap]
#     its out-of-process scanner lists the module, 2:2 audio channels, no
#     note ports, no parameters, and no error; a file that is no CLAP module
#     gets no line (the check can fail).
#   qtractor_test.sh run MODULE.clap WORK_DIR JACK_PLAY_RECORD SEQ_STAND_IN.so COMPARE
#     Qtractor itself, under Xvfb on a private dummy JACK server, opens a
#     session with the module on a monitored audio track; our JACK client
#     plays exact samples into its input bus and records its output, and
#     COMPARE holds the recording against our render.
# Everything goes into WORK_DIR (a scratch home and configuration among it);
# nothing touches a default JACK or X server. Every process is bounded in
# time and ended by its id, newest first. Exits 77 (skipped) with the reason
# when a program it needs is missing.
set -u
mode=$1 module=$(readlink -f "$2") work=$3
scanner=/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan
rm -rf "$work" && mkdir -p "$work/home/.config/rncbc.org" "$work/session" || exit 1
skip() { echo "SKIP: $*"; exit 77; }
need() { for p in "$@"; do command -v "$p" > /dev/null 2>&1 || [ -x "$p" ] || skip "$p is missing (scripts/packages/qtractor.txt)"; done; }

scan() {  # one request per line on stdin, one answer per plug-in on stdout; the status is always 0
    printf 'CLAP:%s\n' "$@" | env -i PATH=/usr/bin:/bin HOME="$work/home" timeout -k 5 30 "$scanner"
}

if [ "$mode" = scan ]; then
    need "$scanner" timeout
    scan "$module" > "$work/scan.out" 2> "$work/scan.err"
    cat "$work/scan.out" "$work/scan.err"
    fail=0
    # The last field is a hash that changes with every run.
    if grep -Eqx "CLAP\|Wirevoice\|2:2\|0:0\|0:0\|[A-Z,]*\|$module\|0\|0x[0-9a-f]+" "$work/scan.out"; then
        echo "PASS the scanner lists Wirevoice with 2:2 audio channels, no note ports and no parameters"
    else
        echo "FAIL the scanner's line for $module is not the expected one"; fail=1
    fi
    if grep -q "error" "$work/scan.out" "$work/scan.err"; then echo "FAIL the scanner reported an error"; fail=1; fi
    if [ $# -ge 4 ]; then
        other=$(readlink -f "$4")
        if [ -n "$(scan "$other" 2>/dev/null)" ]; then
            echo "FAIL the scanner listed $other, which is no CLAP module: the check above shows nothing"; fail=1
        else
            echo "PASS the scanner lists nothing for a file that is no CLAP module"
        fi
    fi
    exit $fail
fi

play_record=$4 stand_in=$5 compare=$6
need qtractor Xvfb jackd jack_wait jack_lsp timeout "$play_record" "$compare"
server=wirevoice$$
export JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER=$server
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill -TERM "${pids[i]}" 2> /dev/null
        # Qtractor ignores TERM while a modal error box is open.
        for _ in $(seq 50); do kill -0 "${pids[i]}" 2> /dev/null || break; sleep 0.2; done
        kill -KILL "${pids[i]}" 2> /dev/null
        wait "${pids[i]}" 2> /dev/null
    done
}
trap cleanup EXIT

# A free display of our own.
display=
for n in $(seq $((100 + $$ % 300)) 499); do
    [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || { display=$n; break; }
done
[ -n "$display" ] || { echo "FAIL no free X display"; exit 1; }
timeout -k 5 600 Xvfb :$display -screen 0 1280x1024x24 -nolisten tcp > "$work/xvfb.log" 2>&1 & pids+=($!)
for _ in $(seq 100); do [ -S /tmp/.X11-unix/X$display ] && break; sleep 0.1; done
[ -S /tmp/.X11-unix/X$display ] || { echo "FAIL Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
# Synchronous, with a long client timeout: a slow cycle under load waits
# instead of dropping Qtractor from the graph.
timeout -k 5 600 jackd --no-realtime -S -t 10000 -n $server -d dummy -r 48000 -p 1024 > "$work/jackd.log" 2>&1 & pids+=($!)
timeout -k 2 15 jack_wait -s $server -w -t 10 > /dev/null 2>&1 || { echo "FAIL jackd did not start"; cat "$work/jackd.log"; exit 1; }

cat > "$work/home/.config/rncbc.org/Qtractor.conf" <<CONF
[AutoSave]
Enabled=false
[Default]
SessionBackup=false
[Options]
Display\\StdoutCapture=false
[Plugins]
ClapPaths=$(dirname "$module")
CONF
# One audio track on the duplex Master bus, its input monitored (so live
# input runs through it), unity gain, centre, the module on it.
cat > "$work/session/check.qtr" <<QTR
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE qtractorSession>
<session version="Qtractor 0.9.31" name="check">
 <properties><directory>$work/session</directory><sample-rate>48000</sample-rate></properties>
 <devices><audio-engine>
  <audio-bus name="Master" mode="duplex"><monitor>0</monitor><channels>2</channels><auto-connect>0</auto-connect></audio-bus>
 </audio-engine></devices>
 <tracks>
  <track name="FX" type="audio">
   <properties><input-bus>Master</input-bus><output-bus>Master</output-bus></properties>
   <state><mute>0</mute><solo>0</solo><record>0</record><monitor>1</monitor><gain>1</gain><panning>0</panning></state>
   <plugins>
    <plugin type="CLAP"><filename>$module</filename><index>0</index><label>Wirevoice</label><activated>1</activated></plugin>
   </plugins>
  </track>
 </tracks>
</session>
QTR

# Without /dev/snd/seq Qtractor starts no engine: a do-nothing sequencer stands in.
preload=
[ -e /dev/snd/seq ] || preload=$stand_in
started=$(date +%s.%N)
env -i PATH=/usr/bin:/bin HOME="$work/home" DISPLAY=:$display JACK_NO_START_SERVER=1 \
    JACK_DEFAULT_SERVER=$server LD_PRELOAD=$preload \
    timeout -k 10 300 qtractor "$work/session/check.qtr" > "$work/qtractor.out" 2>&1 & pids+=($!)
for _ in $(seq 150); do jack_lsp -s $server 2> /dev/null | grep -qx 'Qtractor:Master/out_2' && break; sleep 0.2; done
if ! jack_lsp -s $server 2> /dev/null | grep -qx 'Qtractor:Master/out_2'; then
    echo "FAIL Qtractor did not start its engine"; cat "$work/qtractor.out"; exit 1
fi
echo "PASS Qtractor started with the session"

"$compare" signal "$work/signal.f32" || exit 1
timeout -k 5 120 "$play_record" $server "$work/signal.f32" "$work/recorded.f32" \
    Qtractor:Master/in_1 Qtractor:Master/in_2 Qtractor:Master/out_1 Qtractor:Master/out_2 8192 \
    || { echo "FAIL our JACK client could not play and record"; exit 1; }
# The silent cycles Qtractor can have run before the signal: at most those
# since it was started, with room to spare.
elapsed=$(awk -v s="$started" -v e="$(date +%s.%N)" 'BEGIN { printf "%d", (e - s) * 48000 / 1024 + 200 }')
fail=0
"$compare" check "$work/signal.f32" "$work/recorded.f32" "$module" "$elapsed" || fail=1

if grep -E "CLAP plugin not found|Bad plug-in index|Could not (create|initialize)|Incompatible CLAP version" \
        "$work/qtractor.out"; then
    echo "FAIL Qtractor reported a plug-in error"; fail=1
else
    echo "PASS Qtractor reported no plug-in error"
fi
exit $fail
