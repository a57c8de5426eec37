#!/usr/bin/env bash
# Cost of one whole run, exec to exit, on examples/template.txt, against the
# floor (bench/floor.c: a C program that only writes the same report), and of
# a dynamically linked build of the program.
#
#   bash bench/startup.sh            RUNS=500 bash bench/startup.sh
#
# The program and the floor are built twice, each pair linked alike: hardened
# as shipped (static PIE, see cmake/hardening.cmake), and static without PIE
# or any hardening (QEL_MORVAK_HARDEN=OFF). A static PIE relocates itself at
# start-up, so each program is compared with the floor linked the same way.
#
# Instructions are callgrind's "Collected" totals, which repeat exactly for a
# given environment. glibc's static start-up reads every environment variable
# (__tunables_init costs some 600 instructions per variable), so the counts are
# taken twice: with this shell's environment, as a caller would run the
# program, and with an empty one, where the floor is lowest and the ratio
# highest. Wall time is hyperfine's median over many runs without a shell,
# all commands in the same hyperfine run, the floors first.
set -euo pipefail
cd "$(dirname "$0")/.."

RUNS=${RUNS:-2000}
WARMUP=${WARMUP:-50}
BUILD=build/bench
SCRIPT=examples/template.txt

source .ci/lib.sh
ensure_packages cmake ninja-build g++ gcc libc6-dev valgrind hyperfine binutils

echo "== building in $BUILD"
configure()
{
  local dir=$1
  shift
  cmake -S . -B "$BUILD/$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "$@" >/dev/null
}
configure static -DQEL_MORVAK_BENCH=ON -DQEL_MORVAK_STATIC=ON -DQEL_MORVAK_HARDEN=ON
cmake --build "$BUILD/static" -j2 --target qel_morvak qel_morvak_floor >/dev/null
configure static-plain -DQEL_MORVAK_BENCH=ON -DQEL_MORVAK_STATIC=ON -DQEL_MORVAK_HARDEN=OFF
cmake --build "$BUILD/static-plain" -j2 --target qel_morvak qel_morvak_floor >/dev/null
configure dynamic -DQEL_MORVAK_BENCH=OFF -DQEL_MORVAK_STATIC=OFF -DQEL_MORVAK_HARDEN=ON
cmake --build "$BUILD/dynamic" -j2 --target qel_morvak >/dev/null

here=$PWD
script=$here/$SCRIPT
# Each entry: name, command, and the index of the floor it is compared with.
names=(floor qel_morvak floor-plain qel_morvak-plain qel_morvak-dynamic)
commands=("$here/$BUILD/static/bench/qel_morvak_floor"
          "$here/$BUILD/static/src/qel_morvak $script"
          "$here/$BUILD/static-plain/bench/qel_morvak_floor"
          "$here/$BUILD/static-plain/src/qel_morvak $script"
          "$here/$BUILD/dynamic/src/qel_morvak $script")
floors=(0 0 2 2 0)
# How each must be linked: static PIE, static non-PIE, or dynamic PIE.
links=(static-pie static-pie static static dynamic-pie)

# A comparison is only fair if every command does the same work.
"${commands[0]}" >"$BUILD/floor.out"
for command in "${commands[@]:1}"; do
  # shellcheck disable=SC2086  # a command is a program and its argument
  $command | cmp -s - "$BUILD/floor.out" || {
    echo "error: '$command' does not print the floor's report" >&2
    exit 1
  }
done

# Prints static-pie, static or dynamic-pie (or something else) for a program.
link_of()
{
  local type interp
  type=$(readelf -h "$1" | sed -n 's/^ *Type: *\([A-Z]*\).*/\1/p')
  interp=$(readelf -lW "$1" | grep -c INTERP || true)
  case "$type/$interp" in
    DYN/0) echo static-pie ;;
    EXEC/0) echo static ;;
    DYN/*) echo dynamic-pie ;;
    *) echo "dynamic, $type" ;;
  esac
}
for i in "${!commands[@]}"; do
  program=${commands[i]%% *}
  if [[ $(link_of "$program") != "${links[i]}" ]]; then
    echo "error: $program is linked $(link_of "$program"), expected ${links[i]}" >&2
    exit 1
  fi
done

callgrind=("$(command -v valgrind)" --tool=callgrind --callgrind-out-file=/dev/null)

# Runs its arguments as a command and prints callgrind's total.
collected()
{
  "$@" 2>&1 >/dev/null | sed -n 's/^==[0-9]*== Collected : //p'
}

# Prints one table of counts, each with its ratio to its floor's.
count_table()
{
  local title=$1
  shift  # the rest sets the environment, before valgrind: it must count the program, not env
  local counts=() i f
  for command in "${commands[@]}"; do
    # shellcheck disable=SC2086  # a command is a program and its argument
    counts+=("$(collected "$@" "${callgrind[@]}" $command)")
  done
  echo
  echo "instructions, $title"
  for i in "${!names[@]}"; do
    f=${floors[i]}
    awk -v name="${names[i]}" -v link="${links[i]}" -v count="${counts[i]}" -v floor="${counts[f]}" \
      -v floor_name="${names[f]}" \
      'BEGIN { printf "  %-20s %-12s %10d  %6.2fx %-12s %+9d\n", name, link, count, count / floor, floor_name, count - floor }'
  done
  ratios+=("$(awk -v c="${counts[1]}" -v f="${counts[0]}" 'BEGIN { printf "%.2f", c / f }')")
  ratios+=("$(awk -v c="${counts[3]}" -v f="${counts[2]}" 'BEGIN { printf "%.2f", c / f }')")
}

ratios=()
echo
echo "== callgrind (Collected: instructions from exec to exit; ratio and cost above the floor linked alike)"
count_table "this shell's environment ($(env -0 | tr -cd '\0' | wc -c) variables)" env
count_table "empty environment" env -i

echo
echo "== hyperfine: $RUNS runs each after $WARMUP warm-up runs, no shell"
hyperfine_args=()
for i in "${!names[@]}"; do
  hyperfine_args+=(-n "${names[i]}" "${commands[i]}")
done
hyperfine -N --style basic --warmup "$WARMUP" --runs "$RUNS" \
  --export-csv "$BUILD/startup.csv" "${hyperfine_args[@]}" >"$BUILD/hyperfine.log" 2>&1 || {
  cat "$BUILD/hyperfine.log" >&2
  exit 1
}
echo
echo "wall time (median; mean with outliers in brackets), ratio to the floor linked alike"
wall=$(awk -F, -v floors="${floors[*]}" '
  BEGIN { split(floors, floor_of, " ") }
  NR == 1 { next }
  {
    i = NR - 1
    name[i] = $1; median[i] = $4; mean[i] = $2
  }
  END {
    for (i = 1; i in name; i++) {
      f = floor_of[i] + 1
      printf "  %-20s %8.1f us  %6.2fx  (%8.1f us  %6.2fx)\n", name[i], median[i] * 1e6, median[i] / median[f], mean[i] * 1e6, mean[i] / mean[f]
    }
    printf "%.2f\n", median[2] / median[1]
  }' "$BUILD/startup.csv")
echo "$wall" | sed '$d'
wall_ratio=$(echo "$wall" | tail -n 1)

verdict()
{
  awk -v r="$1" -v limit="$2" 'BEGIN { print (r <= limit) ? "met" : "NOT met" }'
}
echo
echo "== goal (the shipped, hardened build against the floor linked alike)"
echo "  instructions <= 1.50x floor: ${ratios[0]}x, $(verdict "${ratios[0]}" 1.5) (empty environment: ${ratios[2]}x)"
echo "  without hardening, static:   ${ratios[1]}x (empty environment: ${ratios[3]}x)"
echo "  wall time    <= 1.20x floor: ${wall_ratio}x, $(verdict "$wall_ratio" 1.2)"
