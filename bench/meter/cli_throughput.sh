#!/usr/bin/env bash
# Decodes a generated capture of SIZE_MB megabytes (default 100) with
# kv4410-cli and prints its time, throughput and peak memory.
#   bench/meter/cli_throughput.sh [BUILD_DIR] [SIZE_MB]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
size_mb=${2:-100}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One mebibyte of varied frames with about 5 % noise (bad checksums, garbage bursts, false sync
# bytes), described in lines for the frame encoder, then repeated SIZE_MB times.
/usr/bin/python3 - <<'PY' | "$build/bin/framewriter" >"$work/block.bin"
import random
random.seed(4410)
n = 0
while n < 1 << 20:
    digits = "".join(str(random.randint(0, 9)) for _ in range(5))
    point = random.randint(0, 5)
    display = digits if point == 0 else digits[:5 - point] + "." + digits[5 - point:]
    sign = "-" if random.random() < 0.1 else ""
    line = "frame %02x %s%s" % (random.randint(0, 0x2D), sign, display)
    p = random.random()
    if p < 0.02:
        line += " badsum"
    elif p < 0.04:
        print("raw " + "".join("%02x" % random.randint(0, 0x7F) for _ in range(5)))
        n += 5
    elif p < 0.05:
        print("raw ac")
        n += 1
    print(line)
    n += 8
PY
for _ in $(seq "$size_mb"); do cat "$work/block.bin"; done >"$work/capture.bin"

bytes=$(stat -c %s "$work/capture.bin")
/usr/bin/time -f '%e %M' -o "$work/time" "$build/bin/kv4410-cli" decode "$work/capture.bin" \
    >"$work/out.csv" 2>"$work/err"
read -r seconds rss_kb <"$work/time"
rows=$(($(wc -l <"$work/out.csv") - 1))
echo "capture: $bytes bytes; $(tail -n 1 "$work/err")"
echo "csv rows: $rows"
awk -v s="$seconds" -v b="$bytes" -v r="$rows" -v m="$rss_kb" 'BEGIN {
    printf "time: %.2f s, %.1f MB/s, %.2f million readings/s, peak RSS %.1f MB\n",
           s, b / 1e6 / s, r / 1e6 / s, m / 1024 }'
