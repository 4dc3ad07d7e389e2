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

/usr/bin/python3 - "$work/capture.bin" "$size_mb" <<'PY'
import random, sys
random.seed(4410)
def frame(code, digits, point, status):
    b = [0xAC, code, (digits[3] << 4) | digits[4], (digits[1] << 4) | digits[2], digits[0], point, status]
    b.append(sum(b) & 0x7F)
    return b
block = bytearray()
while len(block) < 1 << 20:
    f = frame(random.randint(0, 0x2D), [random.randint(0, 9) for _ in range(5)],
              random.randint(0, 5), 0x80 if random.random() < 0.1 else 0)
    p = random.random()
    if p < 0.02:
        f[7] ^= 1
    elif p < 0.04:
        block += bytes(random.randint(0, 0x7F) for _ in range(5))
    elif p < 0.05:
        block.append(0xAC)
    block += bytes(f)
with open(sys.argv[1], "wb") as out:
    for _ in range(int(sys.argv[2])):
        out.write(block)
PY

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
