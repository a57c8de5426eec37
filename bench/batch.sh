#!/usr/bin/env bash
# Throughput of qel_morvak_batch on a design of 10^6 points read from a file
# and written to /dev/null, against the floor (bench/batch_floor.cpp --floor:
# the standard library's conversions of the same numbers and one buffered
# write, nothing else), both in the same hyperfine run; then every point of
# the design checked in one process against a run of the template script,
# without and with -n (batch_floor --check).
#
#   bash bench/batch.sh          POINTS=200000 RUNS=5 bash bench/batch.sh
#
# Both are built as shipped (Release, hardened, static PIE) in
# build/bench/batch. Wall time is hyperfine's median; each command runs
# through a shell for its redirections, which costs both alike (about a
# millisecond, against some hundreds).
set -euo pipefail
cd "$(dirname "$0")/.."

POINTS=${POINTS:-1000000}
RUNS=${RUNS:-10}
SEED=${SEED:-1}
BUILD=build/bench/batch

source .ci/lib.sh
ensure_packages cmake ninja-build g++ hyperfine python3

echo "== building in $BUILD"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQEL_MORVAK_BENCH=ON >/dev/null
cmake --build "$BUILD" -j2 --target qel_morvak_batch qel_morvak_batch_floor >/dev/null

here=$PWD
batch=$here/$BUILD/src/qel_morvak_batch
floor=$here/$BUILD/bench/qel_morvak_batch_floor
design=$here/$BUILD/design-$POINTS.csv
"$floor" --design "$POINTS" "$SEED" >"$design"
echo "== design: $POINTS points of the unit square (seed $SEED), $(stat -c %s "$design") bytes"

# A comparison is only fair if both write the same bytes.
"$batch" <"$design" >"$BUILD/batch.out"
"$floor" --floor <"$design" >"$BUILD/floor.out"
cmp "$BUILD/batch.out" "$BUILD/floor.out" || fail "the floor does not write the batch program's rows"

json=$BUILD/hyperfine.json
hyperfine --runs "$RUNS" --warmup 2 --style basic --export-json "$json" \
  -n floor "$floor --floor < $design > /dev/null" \
  -n qel_morvak_batch "$batch < $design > /dev/null"
/usr/bin/python3 - "$json" "$POINTS" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
points = int(sys.argv[2])
floor = results["floor"]["median"]
# Processor time (user and system, mean) as well: on a loaded machine the
# wall time shows the load as much as the program.
cpu = {name: r["user"] + r["system"] for name, r in results.items()}
print("\n| Command | Median wall time | Points/s (wall) | x floor (wall) | Processor time | Points/s (processor) | x floor (processor) |")
print("|---|---:|---:|---:|---:|---:|---:|")
for name in ("floor", "qel_morvak_batch"):
    median = results[name]["median"]
    print(f"| {name} | {median * 1000:.0f} ms | {points / median:,.0f} | {median / floor:.2f} "
          f"| {cpu[name] * 1000:.0f} ms | {points / cpu[name]:,.0f} | {cpu[name] / cpu['floor']:.2f} |")
PY

echo "== every point against a run of the template script, in one process"
"$floor" --check <"$design"
