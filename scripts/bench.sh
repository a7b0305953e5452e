#!/usr/bin/env bash
# Builds the data-core benchmark suite in Release, runs it and prints one table:
#   operation, size, median (wall and thread CPU), plain-SQL baseline, ratio, growth.
# Growth is the exponent k of time ~ rows^k between two sizes, from the CPU medians (the wall
# times suffer from other work on the machine): about 1 is linear, about 0 flat.
#
# Usage: scripts/bench.sh [--small] [benchmark arguments, e.g. --benchmark_filter=Bill]
#   --small   skip the ten-times sizes (KESTO_BENCH_SMALL=1): minutes instead of a quarter hour.
# KESTO_BENCH_BUILD overrides the build folder (build/bench).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTO_BENCH_BUILD:-$root/build/bench}

args=()
for a in "$@"; do
  if [ "$a" = "--small" ]; then export KESTO_BENCH_SMALL=1; else args+=("$a"); fi
done

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTO_TESTS=OFF \
  -DKESTO_BENCH=ON >/dev/null
cmake --build "$build" --target data_core_bench >&2

result=$(mktemp /tmp/kesto-bench-XXXXXX.json)
trap 'rm -f "$result"' EXIT
# Progress goes to stderr; the JSON result feeds the table.
"$build/bench/data_core_bench" --benchmark_out="$result" --benchmark_out_format=json \
  ${args[@]+"${args[@]}"} >&2

python3 - "$result" <<'PY'
import json, math, sys, collections

runs = json.load(open(sys.argv[1]))["benchmarks"]
ops = collections.OrderedDict()
for r in runs:
    if r.get("run_type") == "aggregate":
        continue
    name = r["name"].split("/")
    op = "/".join(name[:2])
    ops.setdefault(op, []).append(r)

nominal = {"Notes": 10000, "Todo": 10000, "Bill": 100000, "Clock": 3}
print(f"{'operation':<22} {'size':>8} {'median ms':>10} {'cpu ms':>8} {'base ms':>8} "
      f"{'base cpu':>8} {'ratio':>6} {'growth':>7} {'base gr':>7} {'rows':>7} {'b.rows':>7}  aims")
misses = []
for op, rs in ops.items():
    rs.sort(key=lambda r: r["size"])
    prev = None
    for r in rs:
        size = int(r["size"])
        growth, base_growth = "", ""
        if prev and prev["op_cpu_ms"] > 0 and r["op_cpu_ms"] > 0:
            k = math.log(r["op_cpu_ms"] / prev["op_cpu_ms"]) / math.log(size / prev["size"])
            growth = f"{k:.2f}"
        if prev and prev["base_cpu_ms"] > 0 and r["base_cpu_ms"] > 0:
            k = math.log(r["base_cpu_ms"] / prev["base_cpu_ms"]) / math.log(size / prev["size"])
            base_growth = f"{k:.2f}"
        notes = []
        is_nominal = size == nominal.get(op.split("/")[0])
        if is_nominal and r["op_ms"] > 16:
            notes.append("median>16ms" + (" (cpu ok)" if r["op_cpu_ms"] <= 16 else ""))
        ratio = r["ratio_cpu"] if r["base_cpu_ms"] > 0 else r["ratio"]
        if ratio > 5:
            notes.append("ratio>5")
        # Faster than linear, and faster than the plain SQL over the same rows grows (a store
        # outgrowing its page cache slows both alike).
        if growth and float(growth) > 1.25 and (not base_growth or float(growth) > float(base_growth) + 0.2):
            notes.append("superlinear")
        elif growth and float(growth) > 1.25:
            notes.append("(base grows alike)")
        if [n for n in notes if not n.startswith("(")]:
            misses.append(f"{op}/{size}: " + ", ".join(notes))
        print(f"{op:<22} {size:>8} {r['op_ms']:>10.3f} {r['op_cpu_ms']:>8.3f} {r['base_ms']:>8.3f} "
              f"{r['base_cpu_ms']:>8.3f} {ratio:>6.2f} {growth:>7} {base_growth:>7} "
              f"{int(r['rows']):>7} {int(r['base_rows']):>7}  {' '.join(notes)}")
        prev = r
print()
print("ratio: operation CPU median / baseline CPU median; growth, base gr: exponent k of")
print("time ~ rows^k against the previous size, for the operation and for its baseline;")
print("rows, b.rows: records the operation returned and rows the baseline read")
print("misses:" if misses else "every aim met")
for m in misses:
    print("  " + m)
PY
