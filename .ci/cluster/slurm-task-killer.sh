#!/bin/sh
# Stands in for qel_morvak_batch ($BATCH) in CI's Slurm step. Each run is
# counted in the file $RUNS/TASK (the array task, or "local"). In task
# $VICTIM it lets the first rows through, then kills the sweep's task
# process, its parent, by SIGKILL, as a time limit or the out-of-memory
# killer would: on its first run, or on every run with KILLS=always.
task=${SLURM_ARRAY_TASK_ID:-local}
echo run >>"$RUNS/$task"
if [ "$task" = "${VICTIM:-}" ] && { [ "${KILLS:-}" = always ] || [ "$(wc -l <"$RUNS/$task")" = 1 ]; }; then
  "$BATCH" "$@" | head -c 1000
  kill -KILL "$PPID"
  exit 1
fi
exec "$BATCH" "$@"
