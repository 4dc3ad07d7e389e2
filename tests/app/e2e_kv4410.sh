#!/usr/bin/env bash
# The program as a user drives it, under a virtual X server: start kv4410 against the
# simulated meter, check its identity, press Connect on the tool bar, let it record,
# close the window the way a window manager asks, then check the exit code, the chart
# and options.ini.
#   e2e_kv4410.sh BIN_DIR      (BIN_DIR holds kv4410 and libslabhidtouart.so)
set -euo pipefail
# The program keeps options.ini beside its copy in the work folder, whatever folder the
# environment names for it.
unset KV4410_SETTINGS_DIR
here=$(cd "$(dirname "$0")" && pwd)

if [[ -z ${KV4410_E2E_INNER:-} ]]; then
    bin=$(cd "$1" && pwd)
    for tool in xvfb-run xdotool xprop import python3; do
        command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed" >&2; exit 1; }
    done
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    # The program keeps options.ini beside itself and its recordings in the data folder:
    # give it folders of its own.
    cp "$bin/kv4410" "$bin/libslabhidtouart.so" "$work/"
    printf '[Options]\nSamplePoints=100000\nSampleRate=1\nSkipRepeat=false\n' >"$work/options.ini"
    export KV4410_E2E_INNER=1 KV4410_E2E_WORK=$work XDG_DATA_HOME=$work/data
    timeout 120 xvfb-run -a -s "-screen 0 1280x800x24" bash "$0"
    exit $?
fi

# Inside the virtual X server.
work=$KV4410_E2E_WORK
cd "$work"
# The simulated meter stays on one function (DC 20 V), so the record is never cleared;
# a frame every 40 ms, so that each poll brings at most about one reading.
KV4410_SIM="demo,period=40" ./kv4410 &
pid=$!
wid=$(timeout 30 xdotool search --sync --onlyvisible --pid "$pid" | head -1)
[[ -n $wid ]] || { echo "FAIL: the window did not appear" >&2; exit 1; }
# Mapped is not yet painted: wait until the window shows its tool bar icons.
for _ in $(seq 100); do
    import -window root "$work/before.png"
    [[ $(convert "$work/before.png" -format '%[fx:standard_deviation>0.05]' info:) == 1 ]] && break
    sleep 0.1
done
# The identity set at start: the application name (the class of WM_CLASS), the
# application icon on the window, and a title that names the program.
wm_class=$(xprop -id "$wid" WM_CLASS)
[[ $wm_class == *'"KV4410 1.00"' ]] || { echo "FAIL: application name: $wm_class" >&2; exit 1; }
xprop -id "$wid" _NET_WM_ICON | grep -q 'Icon (32 x 32)' ||
    { echo "FAIL: the window has no 32x32 application icon" >&2; exit 1; }
title=$(xprop -id "$wid" _NET_WM_NAME)
[[ $title == '_NET_WM_NAME(UTF8_STRING) = "KV4410"' ]] || { echo "FAIL: title: $title" >&2; exit 1; }
# The Connect button is the first one of the main tool bar, below the menu bar.
xdotool mousemove --window "$wid" 30 42 click 1
# The recording draws the chart's red series, which the picture before Connect lacks:
# wait for it, however slow the machine.
red() { convert "$1" -fill black +opaque 'rgb(255,0,0)' -fill white -opaque 'rgb(255,0,0)' \
    -format '%[fx:round(mean*w*h)]' info:; }
for _ in $(seq 300); do
    import -window root "$work/after.png"
    (($(red "$work/after.png") > 50)) && break
    sleep 0.1
done
# Connected, the title names the meter too.
title=$(xprop -id "$wid" _NET_WM_NAME)
[[ $title == '_NET_WM_NAME(UTF8_STRING) = "KVSIM0001 — KV4410"' ]] ||
    { echo "FAIL: title while connected: $title" >&2; exit 1; }
python3 "$here/wm_close.py" "$wid"

status=0
wait "$pid" || status=$?
[[ $status -eq 0 ]] || { echo "FAIL: exit code $status" >&2; exit 1; }

before=$(red "$work/before.png")
after=$(red "$work/after.png")
echo "red pixels before Connect: $before, after: $after"
[[ $before -eq 0 && $after -gt 50 ]] || { echo "FAIL: nothing was plotted" >&2; exit 1; }

# All six keys, the recording options as they were, a geometry of the closed window.
keys=$(sed -n 's/^\([A-Za-z]*\)=.*/\1/p' options.ini | sort | tr '\n' ' ')
[[ $keys == "Geometry LeftState MainState SamplePoints SampleRate SkipRepeat " ]] ||
    { echo "FAIL: options.ini keys: $keys" >&2; cat options.ini >&2; exit 1; }
grep -qx '\[Options\]' options.ini || { echo "FAIL: no [Options] group" >&2; exit 1; }
grep -qx 'SamplePoints=100000' options.ini && grep -qx 'SampleRate=1' options.ini &&
    grep -qx 'SkipRepeat=false' options.ini ||
    { echo "FAIL: recording options not kept" >&2; cat options.ini >&2; exit 1; }
grep -q '^Geometry=@ByteArray(.\+)$' options.ini ||
    { echo "FAIL: no geometry" >&2; cat options.ini >&2; exit 1; }
echo "e2e: exit code 0, chart drawn, options.ini complete"
