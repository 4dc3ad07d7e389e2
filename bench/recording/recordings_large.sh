#!/usr/bin/env bash
# kv4410-cli recordings on a folder with one large journal not ended cleanly (default
# 10,000,000 readings, about 680 MB): prints the time and the peak memory of the listing,
# measured with /usr/bin/time -v, best of RUNS runs (default 3), the file in the page cache.
#   bench/recording/recordings_large.sh [BUILD_DIR] [READINGS] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
readings=${2:-10000000}
runs=${3:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

journal="$work/2026-12-13_10-00-00.000_DC.open.csv"
"$build/bin/make_recording" "$readings" "$journal"
cat "$journal" >/dev/null # read once: the runs measure the listing, not the disk
echo "journal: $readings readings, $(stat -c %s "$journal") bytes"

best_s='' best_kb=''
for run in $(seq "$runs"); do
    /usr/bin/time -v -o "$work/time" "$build/bin/kv4410-cli" recordings "$work" >"$work/out"
    s=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); v = 0
        for (i = 1; i <= n; i++) v = v * 60 + t[i]; print v }' "$work/time")
    kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time")
    cpu=$(awk -F': ' '/User time/ { u = $2 } /System time/ { s = $2 } END { print u + s }' \
        "$work/time")
    echo "run $run: $s s wall, $cpu s CPU, peak RSS $((kb / 1024)) MB"
    if [[ -z $best_s ]] || awk -v a="$s" -v b="$best_s" 'BEGIN { exit !(a < b) }'; then
        best_s=$s
    fi
    if [[ -z $best_kb ]] || ((kb > best_kb)); then best_kb=$kb; fi
done
echo "listing: $(cat "$work/out")"
echo "best time $best_s s (target 2 s), largest peak RSS $((best_kb / 1024)) MB (target 50 MB)"
