#!/usr/bin/env bash
# kv4410-cli join of two recordings of READINGS readings each (default 1,000,000, about
# 67 MB each, a reading every half second, the second 137 ms after the first): prints the
# time and the peak memory of the join into a file with -o, measured with /usr/bin/time -v,
# best of RUNS runs (default 3), the files in the page cache.
#   bench/recording/join_large.sh [BUILD_DIR] [READINGS] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
readings=${2:-1000000}
runs=${3:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/bin/make_recording" "$readings" "$work/volts.csv"
"$build/bin/make_recording" "$readings" "$work/amps.csv" 137
cat "$work/volts.csv" "$work/amps.csv" >/dev/null # read once: the runs measure the join
echo "recordings: 2 x $readings readings, $(stat -c %s "$work/volts.csv") bytes each"

best_s='' best_kb=''
for run in $(seq "$runs"); do
    /usr/bin/time -v -o "$work/time" "$build/bin/kv4410-cli" join -o "$work/joined.csv" \
        "$work/volts.csv" "$work/amps.csv" 2>"$work/err"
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
echo "join: $(cat "$work/err")"
echo "table: $(stat -c %s "$work/joined.csv") bytes, $(head -n 2 "$work/joined.csv" | tail -n 1)"
echo "best time $best_s s, largest peak RSS $((best_kb / 1024)) MB"
