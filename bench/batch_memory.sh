#!/usr/bin/env bash
# Peak resident memory of qel_morvak_batch (as shipped: Release, hardened,
# static PIE, built in build/bench/batch as bench/batch.sh builds it) on
# inputs that would grow a program that keeps what it reads:
#   - a design of 10^6 random points, read from a file;
#   - 10^7 random points, streamed through a pipe;
#   - one line of no point, 1 MiB long;
#   - 10^6 empty lines.
# Each is run RUNS times; the table gives the least and the most of GNU
# time's "maximum resident set size" (/usr/bin/time, Debian package "time"),
# beside cat's on the same input, for scale.
#
#   bash bench/batch_memory.sh          RUNS=3 bash bench/batch_memory.sh
set -euo pipefail
cd "$(dirname "$0")/.."

RUNS=${RUNS:-5}
BUILD=build/bench/batch

source .ci/lib.sh
ensure_packages cmake ninja-build g++ time python3

echo "== building in $BUILD"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQEL_MORVAK_BENCH=ON >/dev/null
cmake --build "$BUILD" -j2 --target qel_morvak_batch qel_morvak_batch_floor >/dev/null
batch=$PWD/$BUILD/src/qel_morvak_batch
floor=$PWD/$BUILD/bench/qel_morvak_batch_floor
work=$(mktemp -d /tmp/qel-morvak-memory.XXXXXX)
trap 'rm -rf "$work"' EXIT

"$floor" --design 1000000 1 >"$work/design.csv"
{ echo x1,x2; head -c 1048576 /dev/zero | tr '\0' 7; echo; } >"$work/long-line.csv"
{ echo x1,x2; head -c 1000000 /dev/zero | tr '\0' '\n'; } >"$work/empty-lines.csv"

# peak PROGRAM INPUT: the least and the most peak, in KiB, of RUNS runs of
# PROGRAM reading INPUT (a file, or "stream": 10^7 random points from the
# design generator through a pipe, whose memory is its own process's).
peak()
{
  local run kib=()
  for ((run = 0; run < RUNS; run++)); do
    if [[ $2 == stream ]]; then
      "$floor" --design 10000000 "$((run + 1))" | /usr/bin/time -f %M -o "$work/peak" "$1" >/dev/null 2>&1 || true
    else
      /usr/bin/time -f %M -o "$work/peak" "$1" <"$2" >/dev/null 2>&1 || true
    fi
    kib+=("$(tail -n 1 "$work/peak")")
  done
  printf '%s\n' "${kib[@]}" | sort -n | sed -n '1p;$p' | paste -sd' '
}

echo
echo "| Input | qel_morvak_batch, peak (KiB) | cat, peak (KiB) |"
echo "|---|---:|---:|"
for input in "10^6 points from a file|$work/design.csv" "10^7 points through a pipe|stream" \
             "a 1 MiB line of no point|$work/long-line.csv" "10^6 empty lines|$work/empty-lines.csv"; do
  read -r low high <<<"$(peak "$batch" "${input#*|}")"
  read -r cat_low cat_high <<<"$(peak "$(command -v cat)" "${input#*|}")"
  echo "| ${input%%|*} | $low to $high | $cat_low to $cat_high |"
done
