#!/bin/sh
# pipewire_test.sh CHECK WIREVOICE LV2_DIR CMAKE BUILD CONFIG_DIR WORK: each
# filter-chain configuration that `cmake --install` puts into CONFIG_DIR (below
# /usr, or absolute) is installed into WORK and loaded from there as it is
# into a private, headless PipeWire with WirePlumber (headless.conf:
# its own runtime folder, a dummy driver, a fixed quantum, no device). A file
# is played into it with pw-cat and the result recorded with pw-record, and
# the recording must equal `wirevoice render` bit for bit once PipeWire's
# habits are copied:
#  - the filter runs on PipeWire's data thread, with flush-to-zero off
#    (cpu.zero.denormals reaches the main thread only): no --ftz;
#  - the filter runs silence from the moment it is linked until the file
#    starts, which moves the noise sequence on by a frame each: exactly one
#    count of whole quanta of --preroll must give the recording;
#  - pw-cat does not deliver the file's last partial quantum: what was
#    delivered is compared.
# Then it prints the latency each configuration adds.
# Exits 77 (skipped) when PipeWire, WirePlumber or D-Bus is not installed.
set -u
check=$1 wirevoice=$2 lv2_dir=$3 cmake=$4 build=$5 config_dir=$6 work=$7
here=$(cd "$(dirname "$0")" && pwd)
quantum=1024 rate=48000
bound=20  # seconds, at most, for anything to get ready or to finish

for program in pipewire pw-cat pw-record pw-link wireplumber dbus-run-session; do
    command -v $program >/dev/null ||
        { echo "SKIP: $program is not installed (Debian: pipewire pipewire-bin wireplumber dbus)"; exit 77; }
done

rm -rf "$work"
mkdir -p "$work"
DESTDIR="$work/installed" "$cmake" --install "$build" --prefix /usr --component pipewire >/dev/null || exit 1
config_dir="$work/installed$config_dir"
"$check" signal "$work/in.wav" $rate 3 || exit 1
"$check" signal "$work/latency.wav" $rate 0.2 0.2 || exit 1
"$wirevoice" render --quiet --float --block $quantum "$work/in.wav" "$work/plain.wav" || exit 1

pids= session=
# Ends what this script started, by process id, the last started first. The
# D-Bus session ends by itself once WirePlumber has, and takes its bus with
# it; ended from outside, it would leave the bus running.
stop_all() {
    for pid in $pids; do
        if [ "$pid" = "$session" ]; then end "$pid"; else end "$pid" TERM; fi
    done
    pids=
}
# Sends the signal, if one is named, and gives the process 3 s to end
# before it is killed.
end() {
    [ $# -lt 2 ] || kill -$2 "$1" 2>/dev/null
    n=0
    while kill -0 "$1" 2>/dev/null && [ $n -lt 30 ]; do sleep 0.1; n=$((n + 1)); done
    kill -KILL "$1" 2>/dev/null
    wait "$1" 2>/dev/null
}
trap 'stop_all' EXIT
trap 'exit 1' INT TERM

# Waits until the command succeeds, at most $bound seconds.
wait_for() {
    n=0
    until "$@" >/dev/null 2>&1; do
        n=$((n + 1))
        [ $n -le $((bound * 10)) ] || return 1
        sleep 0.1
    done
}
linked() { pw-link -l | grep -q -- "$1"; }
# Links each pair of ports given, once both are there.
link_pairs() {
    while [ $# -ge 2 ]; do
        wait_for pw-link "$1" "$2" || { echo "could not link $1 to $2"; return 1; }
        shift 2
    done
}

# The latency that configuration $1 adds, for the record: one recording of
# four channels, the filter's output in the first two and what went into it
# in the other two, of a sound that starts after silence, so that every link
# is in place by then.
measure_latency() {
    pw-record -P '{ node.autoconnect = false node.name = test_meter }' --format f32 --rate $rate --channels 4 \
        "$dir/latency.wav" >"$dir/meter.log" 2>&1 &
    meter=$!
    pids="$meter $pids"
    case $1 in
        output) link_pairs test_speakers:monitor_FL test_meter:input_FL test_speakers:monitor_FR test_meter:input_FR ;;
        microphone) link_pairs wirevoice_microphone:capture_FL test_meter:input_FL \
                        wirevoice_microphone:capture_FR test_meter:input_FR \
                        test_microphone:capture_FL test_meter:input_RL test_microphone:capture_FR test_meter:input_RR ;;
    esac || return 1
    timeout -k 2 $bound pw-cat --playback -P '{ node.autoconnect = false node.name = test_player }' \
        --format f32 "$work/latency.wav" >"$dir/latency-play.log" 2>&1 &
    player=$!
    pids="$player $pids"
    case $1 in
        output) link_pairs test_player:output_FL wirevoice_output:playback_FL \
                    test_player:output_FR wirevoice_output:playback_FR \
                    test_player:output_FL test_meter:input_RL test_player:output_FR test_meter:input_RR ;;
        microphone) link_pairs test_player:output_FL test_microphone:input_FL \
                        test_player:output_FR test_microphone:input_FR ;;
    esac || return 1
    wait $player || return 1
    sleep 0.3
    end $meter INT
    "$check" latency "$dir/latency.wav"
}

# One configuration, loaded on its own: a second filter on the same data
# thread would draw from the same noise sequence.
run_config() {
    name=$1 config=$2
    dir=$work/$name
    mkdir -p "$dir/config/headless.conf.d" "$dir/runtime" "$dir/home"
    chmod 700 "$dir/runtime"
    cp "$here/headless.conf" "$dir/config/"
    cp "$config" "$dir/config/headless.conf.d/"
    # Everything the daemon, the session manager and the clients keep goes
    # in the test's folders, and only the bundle under test is on LV2_PATH.
    export XDG_RUNTIME_DIR="$dir/runtime" PIPEWIRE_RUNTIME_DIR="$dir/runtime" HOME="$dir/home" \
           XDG_CONFIG_HOME="$dir/home/.config" XDG_STATE_HOME="$dir/home/.state" \
           XDG_DATA_HOME="$dir/home/.local" LV2_PATH="$lv2_dir"
    unset PIPEWIRE_REMOTE DBUS_SESSION_BUS_ADDRESS
    started=$(date +%s)
    PIPEWIRE_CONFIG_DIR="$dir/config" pipewire -c headless.conf >"$dir/pipewire.log" 2>&1 &
    pids="$! $pids"
    wait_for pw-link -io || { cat "$dir/pipewire.log"; echo "$name: PipeWire did not start"; return 1; }
    # WirePlumber gives the filter's nodes their ports and links them; it
    # exits without a D-Bus session.
    dbus-run-session -- sh -c 'echo $$ >"$1"; exec wireplumber' sh "$dir/wireplumber.pid" \
        >"$dir/wireplumber.log" 2>&1 &
    session=$!
    pids="$session $pids"
    wait_for test -s "$dir/wireplumber.pid" && pids="$(cat "$dir/wireplumber.pid") $pids"

    case $name in
        output)
            # A player picks "Wirevoice output"; the filter plays into the
            # default output, whose monitor is recorded.
            wait_for linked "playback.wirevoice_output:output_FR" ||
                { cat "$dir/wireplumber.log"; echo "$name: the filter was not linked to the default output"; return 1; }
            pw-record --target test_speakers -P '{ stream.capture.sink = true }' --format f32 --rate $rate \
                --channels 2 "$dir/recorded.wav" >"$dir/record.log" 2>&1 &
            recorder=$!
            pids="$recorder $pids"
            wait_for linked "pw-record:input_FR" || { echo "$name: pw-record was not linked"; return 1; }
            timeout -k 2 $bound pw-cat --playback --target wirevoice_output --format f32 "$work/in.wav" \
                >"$dir/play.log" 2>&1 || { cat "$dir/play.log"; echo "$name: pw-cat failed"; return 1; } ;;
        microphone)
            # A recorder picks "Wirevoice microphone"; the filter takes the
            # default microphone, which the file is played into.
            pw-record --target wirevoice_microphone --format f32 --rate $rate --channels 2 \
                "$dir/recorded.wav" >"$dir/record.log" 2>&1 &
            recorder=$!
            pids="$recorder $pids"
            wait_for linked "pw-record:input_FR" || { cat "$dir/wireplumber.log"; echo "$name: pw-record was not linked"; return 1; }
            wait_for linked "capture.wirevoice_microphone:input_FR" ||
                { echo "$name: the filter was not linked to the default microphone"; return 1; }
            # WirePlumber links players to sinks only: this one is linked by hand.
            timeout -k 2 $bound pw-cat --playback -P '{ node.autoconnect = false node.name = test_player }' \
                --format f32 "$work/in.wav" >"$dir/play.log" 2>&1 &
            player=$!
            pids="$player $pids"
            wait_for pw-link test_player:output_FL test_microphone:input_FL &&
                pw-link test_player:output_FR test_microphone:input_FR ||
                { echo "$name: pw-cat could not be linked to the microphone"; return 1; }
            wait $player || { cat "$dir/play.log"; echo "$name: pw-cat failed"; return 1; } ;;
        *) echo "$name: this test knows no way to play into it and record it"; return 1 ;;
    esac
    # The filter's last quanta reach the recorder a cycle or two later.
    sleep 0.3
    end $recorder INT  # pw-record finishes its file on SIGINT
    elapsed=$(($(date +%s) - started + 1))
    # Not in a subshell: what it starts must be on the list that stop_all ends.
    if measure_latency $name >"$dir/latency.log" 2>&1; then
        latency=$(cat "$dir/latency.log")
    else
        latency="latency not told: $(cat "$dir/latency.log")"
    fi
    stop_all

    # Every count of silent quanta that PipeWire can have run in the time.
    matching= plain=
    for cycles in $(seq 0 $((elapsed * rate / quantum))); do
        "$wirevoice" render --quiet --float --block $quantum --preroll $((cycles * quantum)) \
            "$work/in.wav" "$dir/ours.wav" || return 1
        "$check" recording "$dir/recorded.wav" "$dir/ours.wav" $quantum >"$dir/compare.log" &&
            { matching="$matching $cycles"; cp "$dir/compare.log" "$dir/match.log"; }
    done
    plain=$("$check" recording "$dir/recorded.wav" "$work/plain.wav" $quantum)
    case $matching in
        " "*[!0-9]*) echo "$name: more than one count of silent quanta gives PipeWire's recording:$matching"; return 1 ;;
        " "*) cat "$dir/match.log"
              echo "$name: PipeWire ran$matching quanta of silence first; without them: ${plain#*: }"
              echo "$name: $latency" ;;
        *) echo "$name: no count of silent quanta up to $((elapsed * rate / quantum)) gives PipeWire's recording;" \
                "without them: ${plain#*: }"; return 1 ;;
    esac
}

# PipeWire runs in real time: on a machine busy enough for a client to miss
# its cycle, the recording has a gap or a repeated quantum and matches no
# count. A configuration gets up to three tries, each failed one told; wrong
# bits of ours fail all three.
tries=3
status=0
configs=$(ls "$config_dir"/wirevoice-*.conf) || { echo "nothing installed into $config_dir"; exit 1; }
for config in $configs; do
    name=$(basename "$config" .conf)
    try=1
    until run_config "${name#wirevoice-}" "$config"; do
        stop_all
        if [ $try -ge $tries ]; then status=1; break; fi
        echo "${name#wirevoice-}: try $try of $tries failed (above); trying again"
        try=$((try + 1))
        rm -rf "$work/${name#wirevoice-}"
    done
    stop_all
done
[ $status -ne 0 ] || rm -rf "$work"
exit $status
