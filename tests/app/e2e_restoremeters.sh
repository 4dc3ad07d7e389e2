#!/usr/bin/env bash
# Three meters' recordings survive a killed program, each as its own meter, under a virtual X
# server: kv4410 remembers two meters beside the first (three simulated bridges, each
# replaying readings of a range of its own); Connect opens the three, they record, the
# program is killed with SIGKILL. Each meter left a journal of its own readings. Started
# again, the restore is accepted: the table exported with Save holds each meter's journaled
# readings under that meter and no other; Connect opens the three again, each going on in its
# own journal; closed, each recording is its killed journal followed by its own new readings.
#   e2e_restoremeters.sh BIN_DIR  (BIN_DIR holds kv4410, libslabhidtouart.so and framewriter)
set -euo pipefail
# The program keeps options.ini beside its copy in the work folder, whatever folder the
# environment names for it.
unset KV4410_SETTINGS_DIR
here=$(cd "$(dirname "$0")" && pwd)

if [[ -z ${KV4410_E2E_INNER:-} ]]; then
    bin=$(cd "$1" && pwd)
    for tool in xvfb-run xdotool python3; do
        command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed" >&2; exit 1; }
    done
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    cp "$bin/kv4410" "$bin/libslabhidtouart.so" "$work/"
    # DC 20 V only, a frame every 40 ms at link speed; KVA from 1 V, KVB from 6 V, KVC from
    # 11 V, each below the next one's range.
    bridges=()
    m=0
    for serial in KVA KVB KVC; do
        for i in $(seq 0 199); do
            v=$(((5 * m + 1) * 1000 + 7 * i))
            printf 'frame 04 %02d.%03d\nzeros 30\n' $((v / 1000)) $((v % 1000))
        done | "$bin/framewriter" >"$work/$serial.bin"
        bridges+=("replay:$work/$serial.bin,loop,serial=$serial,path=/dev/${serial,,}")
        m=$((m + 1))
    done
    printf '[Options]\nSamplePoints=100000\nSampleRate=1\nSkipRepeat=false\nLastBridge=KVA\n%s\n' \
        'Meters=KVB, KVC' >"$work/options.ini"
    sim=$(IFS=';' && echo "${bridges[*]}")
    export KV4410_E2E_INNER=1 KV4410_E2E_WORK=$work XDG_DATA_HOME=$work/data KV4410_SIM=$sim
    timeout 200 xvfb-run -a -s "-screen 0 1280x800x24" bash "$0"
    exit $?
fi

# Inside the virtual X server.
work=$KV4410_E2E_WORK
folder="$XDG_DATA_HOME/Korvane/KV4410 1.00/recordings"
cd "$work"
shopt -s nullglob
fail() { echo "FAIL: $*" >&2; exit 1; }
pid=
trap '[[ -z $pid ]] || kill -9 "$pid" 2>/dev/null || true' EXIT # a check failed while it ran
windows() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l; }
waitWindows() { # waitWindows N WHAT: until the program shows N windows
    for _ in $(seq 100); do
        (($(windows) == $1)) && return
        sleep 0.1
    done
    fail "$2"
}
focusDialog() { # gives the keyboard to the program's window beside the main one
    local w
    for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
        [[ $w == "$main" ]] || xdotool windowfocus --sync "$w"
    done
}
connect() { # presses Connect; Return picks the meter marked in the menu of bridges (KVA)
    xdotool mousemove --window "$main" 30 42 click 1
    waitWindows 2 "no menu of bridges"
    sleep 0.5
    xdotool key Return
    waitWindows 1 "the menu of bridges did not close"
}
# The three meters' journals with more than `$1` rows each.
journaling() {
    local journals=("$folder"/*.open.csv) j
    ((${#journals[@]} == 3)) || return 1
    for j in "${journals[@]}"; do
        (($(wc -l <"$j") > $1)) || return 1
    done
}
# Checks one run's journals (`$1`: killed or closed, `$2`: their glob): each holds the
# readings of its own meter only, indexed from 0; prints "SERIAL ROWS PATH" for each.
meters() {
    python3 - "$@" <<'PY'
import csv, glob, io, os, re, sys
ranges = {"KVA": (1, 3), "KVB": (6, 8), "KVC": (11, 13)}
found = {}
for path in sorted(glob.glob(sys.argv[2])):
    # Every journal names its meter: "..._FUNCTION_SERIAL.open.csv".
    named = re.fullmatch(r".*_([^_]+?)(\.open)?\.csv", os.path.basename(path))
    assert named, path
    data = open(path, "rb").read()
    if sys.argv[1] == "killed":  # at most the last row was cut off by the kill
        data = data[: data.rfind(b"\n") + 1]
    table = list(csv.reader(io.StringIO(data.decode(), newline="")))
    head, rows = table[0], table[1:]
    assert head[:10] == ["time", "index", "code", "function", "range", "value_text", "value",
                         "unit", "status", "aux"], (path, head)
    serial = named.group(1)
    if "serial" in head:  # the column, where there is one, says the same
        assert {row[head.index("serial")] for row in rows} == {serial}, path
    assert serial in ranges and serial not in found, (path, serial)
    low, high = ranges[serial]
    for i, row in enumerate(rows):
        assert row[1] == str(i), (path, i, row)
        assert low <= float(row[6]) < high, (path, "a reading of another meter", row)
    found[serial] = (path, len(rows))
assert sorted(found) == sorted(ranges), found
for serial, (path, count) in sorted(found.items()):
    print(serial, count, path)
PY
}

./kv4410 2>>"$work/stderr" &
pid=$!
main=$(timeout 30 xdotool search --sync --onlyvisible --pid "$pid" | head -1)
[[ -n $main ]] || fail "the window did not appear"
sleep 1
connect
for _ in $(seq 300); do
    journaling 20 && break
    sleep 0.1
done
journaling 20 || fail "the three meters are not journaling: $(ls "$folder")"
kill -9 "$pid"
wait "$pid" 2>/dev/null || true
pid=

killed=$(meters killed "$folder/*.open.csv") || fail "the journals left by the kill"
echo "journals after the kill:"
echo "$killed"
mkdir "$work/killed"
while read -r serial _ path; do
    cp "$path" "$work/killed/$serial.csv"
done <<<"$killed"

# Start again: the question comes up; Return answers "Yes" (each into its meter).
./kv4410 2>>"$work/stderr" &
pid=$!
main='' box=''
for _ in $(seq 60); do
    sleep 0.5
    for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
        width=$(xdotool getwindowgeometry --shell "$w" | sed -n 's/^WIDTH=//p')
        if ((width >= 900)); then main=$w; else box=$w; fi
    done
    [[ -n $main && -n $box ]] && break
done
sleep 1
[[ -n $main && -n $box ]] || fail "no restore question beside the window"
xdotool windowfocus --sync "$box"
xdotool key Return
waitWindows 1 "the restore question did not close"
sleep 1

# Save: the restored meters' table, each meter in columns of its own.
xdotool windowfocus --sync "$main"
xdotool key ctrl+s
waitWindows 2 "no file dialog"
sleep 1
focusDialog
xdotool type --delay 20 "$work/restored.csv"
xdotool key Return
for _ in $(seq 100); do
    [[ -f $work/restored.csv ]] && break
    sleep 0.1
done
[[ -f $work/restored.csv ]] || fail "the table was not saved"
waitWindows 2 "no word of the saved file"
sleep 0.5
focusDialog
xdotool key Return # "File saved successfully."
waitWindows 1 "the saved message did not close"
python3 - "$work/restored.csv" "$work/killed" <<'PY' || fail "the saved table: $(head -c 1500 "$work/restored.csv")"
import csv, sys
table = list(csv.reader(open(sys.argv[1], newline="")))
head, rows = table[0], table[1:]
assert head[0] == "time", head
# The first meter is named by its journal's readings: KVA's are there under its name or as
# the window's own meter; each added meter under its serial.
columns = {}
for c, name in enumerate(head[1:], 1):
    meter = name.split(" ")[0]
    assert meter not in columns, ("two columns of one meter", head)
    columns[meter] = c
assert len(columns) == 3 and {"KVB", "KVC"} <= set(columns), head
for meter, c in columns.items():
    serial = meter if meter in ("KVB", "KVC") else "KVA"
    killed = list(csv.reader(open(f"{sys.argv[2]}/{serial}.csv", newline="")))[1:]
    values = [float(row[c]) for row in rows if row[c] != ""]
    assert values == [float(row[6]) for row in killed], (meter, len(values), len(killed))
print("saved:", ", ".join(f"{m} {head[c]!r}" for m, c in sorted(columns.items())))
PY

# Connect: the first meter opens and the restored ones with it, each in its own journal.
connect
sleep 4
python3 "$here/wm_close.py" "$main"
status=0
wait "$pid" || status=$?
pid=
[[ $status -eq 0 ]] || fail "exit code $status"

left=("$folder"/*.open.csv)
[[ ${#left[@]} -eq 0 ]] || fail "a journal is still not ended cleanly: ${left[*]}"
closed=$(meters closed "$folder/*.csv") || fail "the closed recordings"
echo "recordings after the restore:"
echo "$closed"
while read -r serial _ path; do
    python3 - "$work/killed/$serial.csv" "$path" <<'PY' || fail "$serial's recording $path"
import sys
killed = open(sys.argv[1], "rb").read()
killed = killed[: killed.rfind(b"\n") + 1]
closed = open(sys.argv[2], "rb").read()
assert closed.startswith(killed), "does not start with the journal of the killed run"
assert closed.count(b"\n") > killed.count(b"\n") + 10, "went on with too few readings"
PY
done <<<"$closed"
echo "e2e restore of three meters: each meter's journal restored into that meter and went on"
