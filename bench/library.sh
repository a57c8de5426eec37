#!/usr/bin/env bash
# The C library's throughput on 10^6 random points, every way side by side
# in one run (bench/library_bench.cpp): qel_morvak_evaluate_many through the
# shared library, a loop calling the model's own function, the model's
# arithmetic as a plain C loop and as packed SSE2 doubles, and writing the
# 48 bytes of results a point alone (the memory's limit). Each way runs
# REPETITIONS times, interleaved; the table gives the medians, and each
# way's processor time against the memory limit's and the model loop's.
#
#   bash bench/library.sh          REPETITIONS=5 bash bench/library.sh
#
# Built as shipped (Release, hardened) in build/bench/library, with Google
# Benchmark (Debian: libbenchmark-dev).
set -euo pipefail
cd "$(dirname "$0")/.."

REPETITIONS=${REPETITIONS:-15}
BUILD=build/bench/library

source .ci/lib.sh
ensure_packages cmake ninja-build g++ libbenchmark-dev python3

echo "== building in $BUILD"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQEL_MORVAK_BENCH=ON >/dev/null
cmake --build "$BUILD" -j2 --target qel_morvak_library_bench >/dev/null

json=$BUILD/library_bench.json
"$BUILD/bench/qel_morvak_library_bench" --benchmark_repetitions="$REPETITIONS" \
  --benchmark_enable_random_interleaving=true --benchmark_min_time=0.2 \
  --benchmark_out="$json" --benchmark_out_format=json >/dev/null
/usr/bin/python3 - "$json" <<'PY'
import json, statistics, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") == "iteration":
        runs.setdefault(b["run_name"], []).append(b)
def median(name, key):
    return statistics.median(r[key] for r in runs[name])
rows = [("`qel_morvak_evaluate_many` (shared library)", "library/qel_morvak_evaluate_many"),
        ("a loop calling the model's `solve_point`", "model/solve_point_loop"),
        ("plain C loop of the model's arithmetic", "limit/plain_c_loop"),
        ("SSE2 loop (`sqrtpd`, `divpd`, no FMA)", "limit/sse2_loop"),
        ("writing 48 bytes a point (the memory limit)", "limit/write_48_bytes")]
# Processor time as well as wall time: on a loaded machine the wall time
# shows the load as much as the code.
limit = median("limit/write_48_bytes", "cpu_time")
model = median("model/solve_point_loop", "cpu_time")
print(f"\n{len(runs['limit/write_48_bytes'])} runs of each way, interleaved; medians, 10^6 points a run")
print("| Way | Wall time | Processor time | Points a processor-second | x memory limit | x model loop |")
print("|---|---:|---:|---:|---:|---:|")
for title, name in rows:
    if name not in runs:
        continue
    wall = median(name, "real_time")
    cpu = median(name, "cpu_time")
    print(f"| {title} | {wall:.2f} ms | {cpu:.2f} ms | {1e3 / cpu:.0f} M | "
          f"{cpu / limit:.2f} | {cpu / model:.2f} |")
PY
