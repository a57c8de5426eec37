#!/usr/bin/env bash
# Builds the libFuzzer targets with clang 14 in build/fuzz and runs each for
# a bounded time from its seed corpus, two at a time: seven ninths of
# QEL_MORVAK_FUZZ_SECONDS (60 by default) each, half of that for the small
# text converter (docs/hostile-input.md says why).
# Any finding (a crash, a sanitizer report, a leak, a failed check, a
# timeout) fails the run; its input is kept in build/fuzz/findings/ and
# belongs in the tests as a regression case.
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${QEL_MORVAK_FUZZ_SECONDS:-60}

source .ci/lib.sh
ensure_packages cmake ninja-build "${clang_packages[@]}"

echo "== fuzz targets (clang 14, ASan + UBSan)"
cmake -S . -B build/fuzz -G Ninja \
  -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQEL_MORVAK_FUZZ=ON \
  -DBUILD_TESTING=OFF \
  -DQEL_MORVAK_STATIC=OFF \
  -DQEL_MORVAK_WERROR=ON
cmake --build build/fuzz -j2

mkdir -p build/fuzz/findings
# fuzz TARGET runs one target in the background, two at a time (one a core),
# its output in build/fuzz/TARGET.log.
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT
fuzz()
{
  local target=$1 time=$((seconds * 7 / 9)) seeds="fuzz/corpus/$1"
  local options=(-timeout=10 -print_final_stats=1 -artifact_prefix="build/fuzz/findings/$target-")
  case "$target" in
    # The two script fuzzers share their seeds and dictionary.
    script_reader) options+=(-dict=fuzz/script.dict -max_len=20000); seeds=fuzz/corpus/script ;;
    whole_run) options+=(-dict=fuzz/script.dict -max_len=4096); seeds=fuzz/corpus/script ;;
    format_scientific) options+=(-max_len=8) ;;
    wide_text) options+=(-max_len=1024); time=$(((time + 1) / 2)) ;;
    library_contract) options+=(-max_len=1024); time=$(((time + 1) / 2)) ;;
    batch_contract) options+=(-dict=fuzz/batch.dict -max_len=4096) ;;
  esac
  options+=(-max_total_time="$time")
  # New inputs go to a working corpus in the build folder; the seeds stay as they are.
  local work="build/fuzz/corpus/$target"
  mkdir -p "$work"
  while (($(jobs -pr | wc -l) >= 2)); do
    wait -n || true
  done
  echo "== fuzzing $target for ${time} s"
  "build/fuzz/fuzz/qel_morvak_fuzz_$target" "${options[@]}" "$work" "$seeds" \
    >"build/fuzz/$target.log" 2>&1 &
  pids+=($!)
}

# The shortest last, so that the two cores stay busy.
targets=(script_reader whole_run batch_contract format_scientific library_contract wide_text)
for target in "${targets[@]}"; do
  fuzz "$target"
done
summary=()
for i in "${!targets[@]}"; do
  target=${targets[i]}
  log="build/fuzz/$target.log"
  if ! wait "${pids[i]}"; then
    tail -n 60 "$log"
    echo "== $target: finding, see build/fuzz/findings/"
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  summary+=("$target: $runs executions, no finding")
done
pids=()
echo "== fuzzing done"
printf '   %s\n' "${summary[@]}"
