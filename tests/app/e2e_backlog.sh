#!/usr/bin/env bash
# Readings the window could not publish survive a killed program, under a virtual X server,
# with Debian's real mosquitto on loopback: kv4410 records a replayed capture with publishing
# to a broker that is down, and is killed with SIGKILL; the broker starts; the program starts
# again, the restore question is answered and Connect pressed. Every reading journaled before
# the kill reaches the broker, in order, with its own id, before any reading of the new
# recording; a repeat comes only with the id and the message it had. The readings recorded
# after the start arrive too, and the program ends with exit code 0. What waits for the
# broker is sent whatever the answer: "yes" goes on in the restored recording, "no" ends it
# as it was and records afresh.
#   e2e_backlog.sh BIN_DIR yes|no (BIN_DIR holds kv4410, libslabhidtouart.so and framewriter)
# Exit code 77 (skipped) when mosquitto or its clients are not installed.
set -euo pipefail
# The program keeps options.ini beside its copy in the work folder, whatever folder the
# environment names for it; the store of what waits for a destination is the program's own,
# in its data folder.
unset KV4410_SETTINGS_DIR KV4410_PUBLISH_STORE KV4410_PUBLISH_STORE_LIMIT
here=$(cd "$(dirname "$0")" && pwd)

if [[ -z ${KV4410_E2E_INNER:-} ]]; then
    bin=$(cd "$1" && pwd)
    [[ ${2:-} == yes || ${2:-} == no ]] || { echo "usage: $0 BIN_DIR yes|no" >&2; exit 2; }
    for tool in xvfb-run xdotool python3; do
        command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed" >&2; exit 1; }
    done
    broker=$(PATH=$PATH:/usr/sbin:/usr/local/sbin command -v mosquitto || true)
    if [[ -z $broker ]] || ! command -v mosquitto_sub >/dev/null ||
        ! command -v mosquitto_pub >/dev/null; then
        echo "SKIP: mosquitto or mosquitto-clients is not installed"
        exit 77
    fi
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    cp "$bin/kv4410" "$bin/libslabhidtouart.so" "$work/"
    # DC 20 V only, a frame every 40 ms at link speed.
    for i in $(seq 0 199); do
        v=$((1000 + 37 * i))
        printf 'frame 04 %02d.%03d\nzeros 30\n' $((v / 1000)) $((v % 1000))
    done | "$bin/framewriter" >"$work/capture.bin"
    # A port on loopback where nothing listens yet: the broker is down.
    port=$(python3 -c 'import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])')
    printf '[Options]\nSamplePoints=100000\nSampleRate=1\nSkipRepeat=false\n' >"$work/options.ini"
    printf '[Publish]\nEnabled=true\nBrokerUrl=mqtt://127.0.0.1:%s\nPrefix=lab\n' "$port" \
        >>"$work/options.ini"
    printf 'listener %s 127.0.0.1\nallow_anonymous true\n' "$port" >"$work/mosquitto.conf"
    export KV4410_E2E_INNER=1 KV4410_E2E_WORK=$work XDG_DATA_HOME=$work/data
    export KV4410_E2E_PORT=$port KV4410_E2E_BROKER=$broker KV4410_E2E_ANSWER=$2
    timeout 170 xvfb-run -a -s "-screen 0 1280x800x24" bash "$0"
    exit $?
fi

# Inside the virtual X server.
work=$KV4410_E2E_WORK
port=$KV4410_E2E_PORT
folder="$XDG_DATA_HOME/Korvane/KV4410 1.00/recordings"
store="$XDG_DATA_HOME/Korvane/KV4410 1.00/publish"
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
servers=()
pid=
cleanup() { # the servers, and the program if a check failed while it ran
    local p
    [[ -z $pid ]] || kill -9 "$pid" 2>/dev/null || true
    for p in "${servers[@]}"; do
        kill "$p" 2>/dev/null || true
        wait "$p" 2>/dev/null || true
    done
}
trap cleanup EXIT

KV4410_SIM="replay:$work/capture.bin,loop" ./kv4410 2>>"$work/stderr" &
pid=$!
wid=$(timeout 30 xdotool search --sync --onlyvisible --pid "$pid" | head -1)
[[ -n $wid ]] || fail "the window did not appear"
sleep 1
# Connect, the first button of the main tool bar.
xdotool mousemove --window "$wid" 30 42 click 1
sleep 4
kill -9 "$pid"
wait "$pid" 2>/dev/null || true
pid=

shopt -s nullglob
journals=("$folder"/*.open.csv)
[[ ${#journals[@]} -eq 1 ]] || fail "expected one journal not ended cleanly: ${journals[*]:-none}"
journal=${journals[0]}
cp "$journal" "$work/killed.csv"
rows=$(python3 - "$work/killed.csv" <<'PY'
import csv, io, sys
data = open(sys.argv[1], "rb").read()
rows = list(csv.reader(io.StringIO(data[: data.rfind(b"\n") + 1].decode(), newline="")))
print(len(rows) - 1)
PY
)
echo "journal after the kill: $rows readings"
[[ $rows -ge 20 ]] || fail "too few readings journaled: $rows"
# What the broker did not take waits in the program's store.
stored=("$store"/mqtt-*)
[[ ${#stored[@]} -eq 1 ]] || fail "no store of the broker's readings in $store"

# The broker starts, and a subscriber to everything the program sends it.
"$KV4410_E2E_BROKER" -c "$work/mosquitto.conf" 2>"$work/mosquitto.log" &
servers+=($!)
for _ in $(seq 100); do
    (echo >"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
done
mosquitto_sub -h 127.0.0.1 -p "$port" -q 1 -v -t 'lab/#' >"$work/received" 2>&1 &
servers+=($!)
for _ in $(seq 100); do
    mosquitto_pub -h 127.0.0.1 -p "$port" -q 1 -t lab/probe -m ready 2>/dev/null || true
    grep -qx 'lab/probe ready' "$work/received" && break
    sleep 0.1
done
grep -qx 'lab/probe ready' "$work/received" || fail "the subscriber did not subscribe"

# Start again: Return answers "Yes" to the restore question, Escape "No"; then Connect.
KV4410_SIM="replay:$work/capture.bin,loop" ./kv4410 2>>"$work/stderr" &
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
if [[ $KV4410_E2E_ANSWER == yes ]]; then xdotool key Return; else xdotool key Escape; fi
sleep 1
xdotool mousemove --window "$main" 30 42 click 1
# The backlog goes first; wait until the new recording's readings come after it.
readings() { grep -c '^lab/[^/ ]*/reading ' "$work/received" || true; }
for _ in $(seq 300); do
    (($(readings) >= rows + 20)) && break
    sleep 0.1
done
python3 "$here/wm_close.py" "$main"
status=0
wait "$pid" || status=$?
pid=
[[ $status -eq 0 ]] || fail "exit code $status"
sleep 1 # the subscriber writes what came last

left=("$folder"/*.open.csv)
[[ ${#left[@]} -eq 0 ]] || fail "a journal is still not ended cleanly: ${left[*]}"
closed=${journal%.open.csv}.csv
[[ -f $closed ]] || fail "no recording $closed"
# "No": the killed recording ended as it was; the new one is the other file.
fresh=$closed
if [[ $KV4410_E2E_ANSWER == no ]]; then
    others=("$folder"/*.csv)
    [[ ${#others[@]} -eq 2 ]] || fail "expected the killed and a new recording: ${others[*]}"
    fresh=${others[0]}
    [[ $fresh != "$closed" ]] || fresh=${others[1]}
fi
python3 - "$work/killed.csv" "$closed" "$fresh" "$work/received" <<'PY' || fail "the broker's messages: $(head -c 2000 "$work/received")"
import csv, io, json, sys

def rows(path):
    data = open(path, "rb").read()
    text = data[: data.rfind(b"\n") + 1].decode()
    table = list(csv.reader(io.StringIO(text, newline="")))
    head = table[0]
    return [dict(zip(head, row)) for row in table[1:]]

killed = rows(sys.argv[1])
closed = rows(sys.argv[2])
assert closed[: len(killed)] == killed, "the recording does not start with the killed journal"
if sys.argv[3] == sys.argv[2]:
    # Restored: the recording went on in its file, the killed rows then the new ones.
    after = closed[len(killed):]
else:
    assert closed == killed, "the recording not restored changed"
    after = rows(sys.argv[3])
assert after, "nothing was recorded after the start"

messages = []
for line in open(sys.argv[4], encoding="utf-8"):
    topic, _, payload = line.rstrip("\n").partition(" ")
    if topic.startswith("lab/") and topic.endswith("/reading"):
        messages.append((topic, json.loads(payload)))
topics = {topic for topic, _ in messages}
assert len(topics) == 1, topics

# Each id once; a repeat is the same message again.
seen = {}
order = []
for _, message in messages:
    key = message["id"]
    if key in seen:
        assert seen[key] == message, ("a repeat that differs", seen[key], message)
        continue
    seen[key] = message
    order.append(message)
recordings = []
for message in order:
    serial, recording, index = message["id"].split("/")
    assert int(index) == message["index"], message
    if not recordings or recordings[-1][0] != recording:
        assert recording not in [r for r, _ in recordings], ("recordings interleaved", recording)
        recordings.append((recording, []))
    recordings[-1][1].append(message)
assert len(recordings) == 2, [r for r, _ in recordings]

fields = ("time", "index", "value_text")
def same(message, row):
    return all(str(message[f]) == row[f] for f in fields)

# The killed run's: every journaled reading, in order, from the first (and perhaps a few it
# had taken but not yet journaled at the kill).
backlog = recordings[0][1]
assert [m["index"] for m in backlog] == list(range(len(backlog))), "the backlog is not in order"
assert len(backlog) >= len(killed), (len(backlog), len(killed))
for message, row in zip(backlog, killed):
    assert same(message, row), (message, row)
# The new recording's: the rows recorded after the start, in order, none missing.
fresh = recordings[1][1]
assert len(fresh) == len(after), (len(fresh), len(after))
for message, row in zip(fresh, after):
    assert same(message, row), (message, row)
print(f"{len(backlog)} readings of the killed run and {len(fresh)} new ones on the broker")
PY
# Delivered: nothing of the killed run waits in the store any more.
python3 - "$store" <<'PY' || fail "records still wait in the store"
import os, sys
left = [os.path.join(d, f) for d, _, files in os.walk(sys.argv[1]) for f in files
        if f.startswith("seg-")]
assert not left, left
PY
echo "e2e backlog: $rows readings journaled while the broker was down reached it after SIGKILL"
