#!/usr/bin/env bash
# The program ends on the signals that ask it to as it does on "Exit", under a virtual X
# server: SIGTERM while it records (the recording ends cleanly, options.ini is written),
# SIGHUP with the options dialog open, SIGINT while the restore question is open. Each time
# the exit code is 0 and options.ini holds the window's geometry again.
#   e2e_signals.sh BIN_DIR      (BIN_DIR holds kv4410 and libslabhidtouart.so)
set -euo pipefail
# The program keeps options.ini beside its copy in the work folder, whatever folder the
# environment names for it.
unset KV4410_SETTINGS_DIR

if [[ -z ${KV4410_E2E_INNER:-} ]]; then
    bin=$(cd "$1" && pwd)
    for tool in xvfb-run xdotool; do
        command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed" >&2; exit 1; }
    done
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    cp "$bin/kv4410" "$bin/libslabhidtouart.so" "$work/"
    export KV4410_E2E_INNER=1 KV4410_E2E_WORK=$work XDG_DATA_HOME=$work/data
    timeout 150 xvfb-run -a -s "-screen 0 1280x800x24" bash "$0"
    exit $?
fi

# Inside the virtual X server.
work=$KV4410_E2E_WORK
folder="$XDG_DATA_HOME/Korvane/KV4410 1.00/recordings"
cd "$work"
shopt -s nullglob
fail() { echo "FAIL: $*" >&2; exit 1; }

# options.ini with the recording options only: the program writes all six keys at its end.
seed() { printf '[Options]\nSamplePoints=100000\nSampleRate=1\nSkipRepeat=false\n' >options.ini; }
start() { # start: the program with a demo meter; sets pid and wid (the main window)
    KV4410_SIM="demo,period=40" ./kv4410 2>>"$work/stderr" &
    pid=$!
    wid=$(timeout 30 xdotool search --sync --onlyvisible --pid "$pid" | head -1)
    [[ -n $wid ]] || fail "the window did not appear"
    sleep 1
}
windows() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l; }
dialog() { # dialog WHAT: waits for a second window of the program beside the main one
    for _ in $(seq 50); do
        (($(windows) >= 2)) && return
        sleep 0.1
    done
    fail "$1 did not open"
}
connect() { # presses Connect and waits for a journal with a few rows
    xdotool mousemove --window "$wid" 30 42 click 1
    for _ in $(seq 100); do
        local journals=("$folder"/*.open.csv)
        ((${#journals[@]} == 1)) && (($(wc -l <"${journals[0]}") > 5)) && return
        sleep 0.1
    done
    fail "nothing journaled"
}
finish() { # finish WHAT: the program ends by itself within 20 s with exit code 0
    for _ in $(seq 200); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && { kill -9 "$pid"; fail "$1: the program did not end"; }
    status=0
    wait "$pid" || status=$?
    [[ $status -eq 0 ]] || { cat "$work/stderr" >&2; fail "$1: exit code $status"; }
    grep -q '^Geometry=@ByteArray(.\+)$' options.ini || fail "$1: options.ini not written"
    grep -qx 'SamplePoints=100000' options.ini || fail "$1: options.ini lost its options"
    echo "$1: exit code 0, options.ini written"
}

# SIGTERM while recording: the journal is ended and renamed as on "Exit".
seed
start
connect
journaled=("$folder"/*.open.csv)
before=$(($(wc -l <"${journaled[0]}") - 1))
kill -TERM "$pid"
finish "SIGTERM while recording"
left=("$folder"/*.open.csv)
[[ ${#left[@]} -eq 0 ]] || fail "the recording was not ended: ${left[*]}"
ended=("$folder"/*.csv)
[[ ${#ended[@]} -eq 1 ]] || fail "expected one recording: ${ended[*]:-none}"
rows=$(($(wc -l <"${ended[0]}") - 1))
((rows >= before)) || fail "the recording holds $rows rows, $before before the signal"
echo "the recording $(basename "${ended[0]}") ended cleanly with $rows readings"

# SIGHUP with the options dialog open (the gear, beside Connect): the dialog goes too.
seed
start
xdotool mousemove --window "$wid" 70 42 click 1
dialog "the options dialog"
kill -HUP "$pid"
finish "SIGHUP with the options dialog open"

# SIGINT while the restore question is open, after a recording was killed.
seed
start
connect
kill -9 "$pid"
wait "$pid" 2>/dev/null || true
seed
start
dialog "the restore question"
kill -INT "$pid"
finish "SIGINT during the restore question"
journals=("$folder"/*.csv)
((${#journals[@]} == 2)) || fail "a recording went missing: ${journals[*]}"
