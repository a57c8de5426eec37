#!/usr/bin/env bash
# Throughput of examples/slurm_sweep.py: points per second with --local and
# on a private single-node Slurm (.ci/slurm-cluster.sh, as CI starts it), for
# a few task counts, and the cost in seconds of one task killed mid-run (its
# part submitted again), against the same sweep with no task lost.
#
#   bash bench/slurm_sweep.sh       POINTS=4000 TASKS="2 8 40" REPEAT=3 LOST=yes bash bench/slurm_sweep.sh
#
# Runs as root (the private slurmd runs jobs as the submitting user), against
# the native build (build/default). Wall times of whole sweeps, submit to
# merged results; each figure is the median of REPEAT runs (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."

points=${POINTS:-4000}
task_counts=${TASKS:-2 8 40}
repeat=${REPEAT:-3}
program=$PWD/build/default/src/qel_morvak
[[ -x $program ]] || { echo "$program is missing; build the default preset first" >&2; exit 1; }
python=/usr/bin/python3
sweep=$PWD/examples/slurm_sweep.py
work=$(mktemp -d)
source .ci/slurm-cluster.sh
trap 'slurm_stop; rm -rf "$work"' EXIT
mkdir "$work/logs"
slurm_start "$work" "$work/logs" >/dev/null

"$python" -c '
import random, sys
generator = random.Random(1)
print("x1,x2")
for _ in range(int(sys.argv[1])):
    print(f"{generator.random()!r},{generator.random()!r}")' "$points" >"$work/design.csv"

# The median wall time, in seconds, of REPEAT runs of the command.
median_time()
{
  local i started times=()
  for ((i = 0; i < repeat; i++)); do
    rm -f "$work/results.csv" "$work/runs"
    started=$(date +%s.%N)
    "$@" >/dev/null
    times+=("$(echo "$(date +%s.%N) - $started" | bc)")
    cmp -s "$work/results.csv" "$work/local.csv" || { echo "results differ from --local" >&2; exit 1; }
  done
  printf '%s\n' "${times[@]}" | sort -g | sed -n "$(((repeat + 1) / 2))p"
}

# A wrapper around the program; with KILL=yes it kills the process of task 1,
# its parent, at its 100th program run of the sweep (median_time starts each
# sweep's count afresh). The sweep with a task lost is compared with the same
# wrapper killing nothing, so that both pay the wrapper's cost at every run.
cat >"$work/killing" <<EOF
#!/bin/bash
if [[ \$KILL == yes && \${SLURM_ARRAY_TASK_ID:-} == 1 ]]; then
  echo run >>"$work/runs"
  if (( \$(wc -l <"$work/runs") == 100 )); then
    kill -KILL \$PPID
    exit 1
  fi
fi
exec $program "\$@"
EOF
chmod +x "$work/killing"

"$python" "$sweep" --local "$work/design.csv" "$work/local.csv" "$program" >/dev/null
nproc=$(nproc)
rate() { echo "$points / $1" | bc -l | xargs printf '%.0f'; }
echo "$points points, a median of $repeat runs each, on $nproc CPUs (load average $(cut -d' ' -f1 /proc/loadavg))"
echo "| run | tasks | points per task | seconds | points per second |"
echo "|---|---|---|---|---|"
seconds=$(median_time "$python" "$sweep" --local "$work/design.csv" "$work/results.csv" "$program")
echo "| --local, $nproc at a time | | | $(printf '%.2f' "$seconds") | $(rate "$seconds") |"
for tasks in $task_counts; do
  seconds=$(median_time "$python" "$sweep" --tasks "$tasks" "$work/design.csv" "$work/results.csv" "$program")
  echo "| cluster | $tasks | $((points / tasks)) | $(printf '%.2f' "$seconds") | $(rate "$seconds") |"
done
if [[ ${LOST:-yes} == yes ]]; then
  clean=$(median_time env KILL=no "$python" "$sweep" --tasks 8 "$work/design.csv" "$work/results.csv" "$work/killing")
  echo "| cluster, through a wrapper | 8 | $((points / 8)) | $(printf '%.2f' "$clean") | $(rate "$clean") |"
  seconds=$(median_time env KILL=yes "$python" "$sweep" --tasks 8 "$work/design.csv" "$work/results.csv" "$work/killing")
  echo "| the same, task 1 killed at its 100th run | 8 | $((points / 8)) | $(printf '%.2f' "$seconds") | $(rate "$seconds") |"
  echo "one lost task cost $(echo "$seconds - $clean" | bc | xargs printf '%.2f') s"
fi
