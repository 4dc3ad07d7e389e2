#!/usr/bin/env bash
# The systemd user units as systemd reads them, and the template's command line run as
# systemd would run it for one meter (specifiers and "$$" resolved here the way systemd
# resolves them), over simulated bridges:
#  - both units verify (systemd-analyze, where installed);
#  - kv4410-record@SERIAL records the bridge of that serial, not the first one, into
#    ~/kv4410-logs/kv4410-SERIAL-DAY.csv, and ends cleanly on SIGTERM;
#  - the destinations of the environment file reach kv4410-cli as --mqtt and --influx.
#   systemd_units_test.sh BIN_DIR SOURCE_DIR
set -euo pipefail
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
bin=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
units=$src/packaging/systemd
template="$units/kv4410-record@.service"
work=$(mktemp -d /tmp/kv4410-units.XXXXXX)
trap 'rm -rf "$work"' EXIT

if command -v systemd-analyze >/dev/null; then
    mkdir -m 700 "$work/runtime"
    cp "$template" "$work/kv4410-record@KVSIM0001.service"
    cp "$units/kv4410-record.service" "$work/"
    for unit in "$work/kv4410-record@KVSIM0001.service" "$work/kv4410-record.service"; do
        XDG_RUNTIME_DIR=$work/runtime systemd-analyze verify --user "$unit" ||
            fail "$(basename "$unit") does not verify"
    done
fi

# The ExecStart= line of the template, its continuation lines joined.
exec_start=$(sed -n '/^ExecStart=/,/[^\\]$/p' "$template" | sed 's/\\$//' | tr -d '\n')
exec_start=${exec_start#ExecStart=}
[[ -n $exec_start ]] || fail "no ExecStart= in the template"

# Starts the template for the bridge `serial` (HOME is $work/home) in the background, with
# the environment given after it; its process id in `pid`, its standard error in $work/err.
run_unit() {
    local serial=$1
    shift
    local instance
    instance=$(systemd-escape "$serial" 2>/dev/null || printf '%s' "$serial")
    local line=$exec_start
    line=${line//%%/$'\001'}
    line=${line//%h/$work/home}
    line=${line//%i/$instance}
    line=${line//%I/\'$serial\'}
    line=${line//\$\$/\$}
    line=${line//$'\001'/%}
    mkdir -p "$work/home/kv4410-logs"
    (cd "$work" && exec env HOME="$work/home" PATH="$bin:$PATH" QT_QPA_PLATFORM=offscreen "$@" \
        sh -c "exec $line" >"$work/out" 2>"$work/err") &
    pid=$!
}

# The first bridge sends nothing: readings come only from the bridge of the instance.
sim="silent,serial=KV-FIRST;demo,period=30,serial=KV-7"
run_unit KV-7 KV4410_SIM="$sim"
sleep 3
kill -TERM "$pid"
code=0
wait "$pid" || code=$?
[[ $code -eq 0 ]] || fail "the recording ended with $code: $(cat "$work/err")"
file="$work/home/kv4410-logs/kv4410-$(systemd-escape KV-7)-$(date +%F).csv"
[[ -f $file ]] || fail "no file $file: $(ls "$work/home/kv4410-logs")"
rows=$(($(wc -l <"$file") - 1))
((rows >= 3)) || fail "only $rows readings in $file"
grep -q "readings" "$work/err" || fail "no summary: $(cat "$work/err")"

# The serial of the instance, not the first bridge: a recording of a serial that no bridge
# has waits for it.
run_unit KV-NONE KV4410_SIM="$sim"
sleep 2
grep -q "no bridge KV-NONE found" "$work/err" || fail "KV-NONE: $(cat "$work/err")"
kill -TERM "$pid"
wait "$pid" || true

# The destinations of the environment file go to kv4410-cli; these are refused at once.
run_unit KV-7 KV4410_SIM="$sim" KV4410_MQTT_URL=mqtt://127.0.0.1
code=0
wait "$pid" || code=$?
[[ $code -eq 2 ]] && grep -q "bad MQTT URL" "$work/err" || fail "--mqtt: $code $(cat "$work/err")"
run_unit KV-7 KV4410_SIM="$sim" KV4410_INFLUX_URL=http://127.0.0.1/write
code=0
wait "$pid" || code=$?
[[ $code -eq 2 ]] && grep -q "bad InfluxDB URL" "$work/err" ||
    fail "--influx: $code $(cat "$work/err")"
echo "systemd units: OK"
