#!/usr/bin/env bash
# A recording that survives a killed program, under a virtual X server: start kv4410 against
# a replayed capture, press Connect, let it record, leave a marker with a note (Ctrl+M), kill
# it with SIGKILL, check the journal and the markers file it left, start it again, accept the
# restore with the keyboard, see the chart drawn with the marker's line, close the window, and
# check that the recording ended cleanly with exactly the journal's rows and its marker.
#   e2e_restore.sh BIN_DIR      (BIN_DIR holds kv4410 and libslabhidtouart.so)
set -euo pipefail
# The program keeps options.ini beside its copy in the work folder, whatever folder the
# environment names for it.
unset KV4410_SETTINGS_DIR
here=$(cd "$(dirname "$0")" && pwd)

if [[ -z ${KV4410_E2E_INNER:-} ]]; then
    bin=$(cd "$1" && pwd)
    for tool in xvfb-run xdotool import convert; do
        command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed" >&2; exit 1; }
    done
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    cp "$bin/kv4410" "$bin/libslabhidtouart.so" "$work/"
    # DC 20 V only, a frame every 40 ms at link speed.
    for i in $(seq 0 199); do
        v=$((1000 + 37 * i))
        printf 'frame 04 %02d.%03d\nzeros 30\n' $((v / 1000)) $((v % 1000))
    done | "$bin/framewriter" >"$work/capture.bin"
    printf '[Options]\nSamplePoints=100000\nSampleRate=1\nSkipRepeat=false\n' >"$work/options.ini"
    export KV4410_E2E_INNER=1 KV4410_E2E_WORK=$work XDG_DATA_HOME=$work/data
    timeout 150 xvfb-run -a -s "-screen 0 1280x800x24" bash "$0"
    exit $?
fi

# Inside the virtual X server.
work=$KV4410_E2E_WORK
folder="$XDG_DATA_HOME/Korvane/KV4410 1.00/recordings"
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
green() { convert "$1" -fill black +opaque 'rgb(0,128,64)' -fill white -opaque 'rgb(0,128,64)' \
    -format '%[fx:round(mean*w*h)]' info:; }
red() { convert "$1" -fill black +opaque 'rgb(255,0,0)' -fill white -opaque 'rgb(255,0,0)' \
    -format '%[fx:round(mean*w*h)]' info:; }

KV4410_SIM="replay:$work/capture.bin,loop" ./kv4410 &
pid=$!
wid=$(timeout 30 xdotool search --sync --onlyvisible --pid "$pid" | head -1)
[[ -n $wid ]] || fail "the window did not appear"
sleep 1
xdotool mousemove --window "$wid" 30 42 click 1
sleep 3
# A marker on the newest reading, its note typed into the question; then more readings.
xdotool windowfocus "$wid"
sleep 0.3
xdotool key ctrl+m
sleep 1
xdotool type "probe moved"
xdotool key Return
sleep 1
kill -9 "$pid"
wait "$pid" 2>/dev/null || true

shopt -s nullglob
journals=("$folder"/*.open.csv)
[[ ${#journals[@]} -eq 1 ]] || fail "expected one journal not ended cleanly: ${journals[*]:-none}"
journal=${journals[0]}
cp "$journal" "$work/killed.csv"
# Every complete row is a reading, indexed from 0; at most the last row is cut off.
rows=$(python3 - "$work/killed.csv" <<'PY'
import csv, io, sys
data = open(sys.argv[1], "rb").read()
complete = data[: data.rfind(b"\n") + 1].decode()
rows = list(csv.reader(io.StringIO(complete, newline="")))
assert rows[0] == ["time", "index", "code", "function", "range", "value_text", "value",
                   "unit", "status", "aux"], rows[0]
for i, row in enumerate(rows[1:]):
    assert len(row) == 10 and row[1] == str(i) and row[3] == "DC", row
print(len(rows) - 1)
PY
)
echo "journal after the kill: $rows readings"
[[ $rows -ge 20 ]] || fail "too few readings journaled: $rows"
# The marker went into the markers file beside the journal before the kill.
markers=${journal%.open.csv}.markers
[[ -f $markers ]] || fail "no markers file $markers"
cp "$markers" "$work/killed.markers"
python3 - "$work/killed.markers" "$rows" <<'PY' || fail "the marker is not in $(cat "$markers")"
import csv, sys
lines = list(csv.reader(open(sys.argv[1], newline="")))
assert lines[0] == ["op", "id", "index", "time", "kind", "note"], lines[0]
assert len(lines) == 2, lines
op, id_, index, time, kind, note = lines[1]
assert (op, id_, kind, note) == ("add", "1", "user", "probe moved"), lines[1]
assert 0 <= int(index) < int(sys.argv[2]), (index, sys.argv[2])
PY

# Start again: the question comes up before anything is recorded; Return answers "Yes".
KV4410_SIM="replay:$work/capture.bin,loop" ./kv4410 &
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
import -window root "$work/question.png"
xdotool windowfocus --sync "$box"
xdotool key Return
sleep 2
import -window root "$work/restored.png"
before=$(red "$work/question.png")
after=$(red "$work/restored.png")
echo "red pixels before the restore: $before, after: $after"
[[ $before -eq 0 && $after -gt 50 ]] || fail "the restored recording was not plotted"
marked=$(green "$work/restored.png")
echo "pixels of the user's markers before the restore: $(green "$work/question.png"), after: $marked"
[[ $(green "$work/question.png") -eq 0 && $marked -gt 50 ]] || fail "the marker was not drawn"

python3 "$here/wm_close.py" "$main"
status=0
wait "$pid" || status=$?
[[ $status -eq 0 ]] || fail "exit code $status"

# The restored recording went on in its own file and ended cleanly when the program did:
# the complete rows of the killed journal, byte for byte, and nothing else.
left=("$folder"/*.open.csv)
[[ ${#left[@]} -eq 0 ]] || fail "a journal is still not ended cleanly: ${left[*]}"
closed=${journal%.open.csv}.csv
[[ -f $closed ]] || fail "no recording $closed"
python3 - "$work/killed.csv" "$closed" <<'PY' || fail "the recording differs from the journal"
import sys
killed = open(sys.argv[1], "rb").read()
assert open(sys.argv[2], "rb").read() == killed[: killed.rfind(b"\n") + 1]
PY
cmp -s "$work/killed.markers" "$markers" || fail "the markers file changed: $(cat "$markers")"
echo "e2e restore: $rows readings and a marker journaled through SIGKILL, restored and ended cleanly"
