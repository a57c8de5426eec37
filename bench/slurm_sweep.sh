#!/usr/bin/env bash
# Points per second of examples/campaigns/slurm_sweep/slurm_sweep.py, on a
# design of POINTS random points inside the square (10^6 by default): with
# --local, and on a private single-node Slurm (.ci/cluster/slurm_cluster.py, as CI starts it) for a few task
# counts. Wall times of whole sweeps, from the command to RESULTS written;
# each figure is the median of REPEAT runs (default 3), every RESULTS the
# bytes of the first --local.
#
#   bash bench/slurm_sweep.sh        POINTS=1000000 TASKS="2 8" REPEAT=3 bash bench/slurm_sweep.sh
#
# Runs as root (the private slurmd runs jobs as the submitting user),
# against the native build's batch program (build/default).
set -euo pipefail
cd "$(dirname "$0")/.."

batch=${QEL_MORVAK_BATCH:-$PWD/build/default/src/qel_morvak_batch}
[[ -x $batch ]] || { echo "$batch is missing; build the default preset first" >&2; exit 1; }
if [[ -z ${SLURM_SWEEP_BENCH_WORK:-} ]]; then
  source .ci/lib.sh
  ensure_packages munge slurm-wlm python3 python3-psutil
  # Start the cluster, and this script again inside it.
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir "$work/logs"
  status=0
  SLURM_SWEEP_BENCH_WORK=$work /usr/bin/python3 .ci/cluster/slurm_cluster.py "$work/slurm" "$work/logs" -- \
    bash "$0" || status=$?
  exit $status
fi
work=$SLURM_SWEEP_BENCH_WORK
points=${POINTS:-1000000}
task_counts=${TASKS:-2 8}
repeat=${REPEAT:-3}
python=/usr/bin/python3
sweep=$PWD/examples/campaigns/slurm_sweep/slurm_sweep.py

"$python" -c '
import random, sys
generator = random.Random(1)
sys.stdout.write("x1,x2\n")
for _ in range(int(sys.argv[1])):
    sys.stdout.write(f"{generator.random()!r},{generator.random()!r}\n")' "$points" >"$work/design.csv"

# The median wall time, in seconds, of REPEAT runs of the command.
median_time()
{
  local i started times=()
  for ((i = 0; i < repeat; i++)); do
    rm -f "$work/results.csv"
    started=$EPOCHREALTIME
    "$@" >/dev/null
    times+=("$(echo "$EPOCHREALTIME - $started" | bc)")
    cmp -s "$work/results.csv" "$work/local.csv" || { echo "results differ from --local" >&2; exit 1; }
  done
  printf '%s\n' "${times[@]}" | sort -g | sed -n "$(((repeat + 1) / 2))p"
}

"$python" "$sweep" "$work/design.csv" "$work/local.csv" --local "$batch" >/dev/null
nproc=$(nproc)
rate() { echo "$points / $1" | bc -l | xargs printf '%.0f'; }
echo "$points points, a median of $repeat runs each, on $nproc CPUs (load average $(cut -d' ' -f1 /proc/loadavg))"
echo "| run | tasks | points per task | seconds | points per second |"
echo "|---|---|---|---|---|"
seconds=$(median_time "$python" "$sweep" "$work/design.csv" "$work/results.csv" --local "$batch")
echo "| --local | $nproc | $((points / nproc)) | $(printf '%.2f' "$seconds") | $(rate "$seconds") |"
for tasks in $task_counts; do
  seconds=$(median_time "$python" "$sweep" "$work/design.csv" "$work/results.csv" --tasks "$tasks" "$batch")
  echo "| cluster | $tasks | $((points / tasks)) | $(printf '%.2f' "$seconds") | $(rate "$seconds") |"
done
