#!/usr/bin/env bash
# The window's start with a large journal not ended cleanly (default 10,000,000 readings):
# the time from the start of kv4410 to its restore question, and the program's peak memory
# then (VmHWM), under a virtual X server. Then "Yes": the time until the readings are shown
# and the peak memory after. The program runs from a copy in a temporary folder, with its
# own data folder.
#   bench/recording/restore_question.sh [BUILD_DIR] [READINGS] [yes]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
readings=${2:-10000000}
answer=${3:-no}

if [[ -z ${KV4410_BENCH_INNER:-} ]]; then
    for tool in xvfb-run xdotool; do
        command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
    done
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    cp "$build/bin/kv4410" "$build/bin/libslabhidtouart.so" "$work/"
    folder="$work/data/Korvane/KV4410 1.00/recordings"
    mkdir -p "$folder"
    "$build/bin/make_recording" "$readings" "$folder/2026-12-13_10-00-00.000_DC.open.csv"
    cat "$folder"/* >/dev/null # in the page cache: the start is measured, not the disk
    printf '[Options]\nSamplePoints=100000000\nSampleRate=500\nSkipRepeat=false\n' \
        >"$work/options.ini"
    export KV4410_BENCH_INNER=1 KV4410_BENCH_WORK=$work KV4410_BENCH_ANSWER=$answer
    export XDG_DATA_HOME=$work/data
    xvfb-run -a -s "-screen 0 1280x800x24" bash "$0"
    exit $?
fi

work=$KV4410_BENCH_WORK
cd "$work"
start=$(date +%s.%N)
./kv4410 &
pid=$!
box=''
while [[ -z $box ]]; do
    sleep 0.05
    for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
        width=$(xdotool getwindowgeometry --shell "$w" | sed -n 's/^WIDTH=//p')
        ((width < 900)) && box=$w
    done
done
asked=$(date +%s.%N)
hwm=$(awk '/VmHWM/ { print $2 }' "/proc/$pid/status")
echo "question after $(echo "$asked - $start" | bc) s, peak memory $((hwm / 1024)) MB"
if [[ $KV4410_BENCH_ANSWER == yes ]]; then
    xdotool windowfocus --sync "$box" key Return
    # Shown: the program is idle again (its CPU time stops growing).
    last=-1
    while :; do
        sleep 0.5
        now=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
        [[ $now == "$last" ]] && break
        last=$now
    done
    shown=$(date +%s.%N)
    hwm=$(awk '/VmHWM/ { print $2 }' "/proc/$pid/status")
    echo "readings shown after $(echo "$shown - $asked - 0.5" | bc) s more, peak memory $((hwm / 1024)) MB"
fi
kill "$pid"
wait "$pid" 2>/dev/null || true
