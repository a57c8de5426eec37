#!/usr/bin/env bash
# Campaigns beyond one machine, on loopback only, against the native build
# (build/default):
#  - a Dask scheduler and two single-thread workers on 127.0.0.1 (no nanny,
#    so a killed worker stays dead); pareto_front.py --scheduler loses one
#    worker to SIGKILL mid-run and must still write the local run's CSV, byte
#    for byte, with the lost evaluations rerun;
#  - a PostgreSQL server of our own (initdb and pg_ctl in a temporary folder,
#    Unix socket only): processes started together create one study without
#    tripping over each other, then two optuna_front.py -n share a study with
#    a point of the notch queued first; the database must hold only COMPLETE
#    and FAIL trials, the FAIL ones exactly the points the program refuses,
#    the others exactly the report's F1 and F2;
#  - optuna_front.py with its default SQLite storage.
# Every scheduler, worker and server is stopped by its process id on exit.
set -euo pipefail
cd "$(dirname "$0")/.."

source .ci/ensure-packages.sh
ensure_packages python3-deap python3-matplotlib python3-distributed python3-optuna \
  python3-psycopg2 postgresql iproute2

program=$PWD/build/default/src/qel_morvak
[[ -x $program ]] || { echo "FAILED: $program is missing; build the default preset first"; exit 1; }
out=build/cluster
rm -rf "$out"
mkdir -p "$out"
out=$PWD/$out
work=$(mktemp -d)
python=/usr/bin/python3
pids=()        # schedulers and workers, stopped on exit
postgres_pid=  # the PostgreSQL server's postmaster

# Ends every service this script started, by process id, passing or failing;
# each gets ten seconds to stop before it is killed.
stop_services()
{
  local pid i
  for pid in "${pids[@]}" $postgres_pid; do
    kill -INT "$pid" 2>/dev/null || true  # fast shutdown for PostgreSQL
  done
  for pid in "${pids[@]}" $postgres_pid; do
    for ((i = 0; i < 100; i++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap stop_services EXIT

fail() { echo "FAILED: $*"; exit 1; }

# Waits (at most 60 s) until the file exists and holds a line matching the pattern.
wait_for_line()
{
  local file=$1 pattern=$2 i
  for ((i = 0; i < 600; i++)); do
    grep -q -- "$pattern" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "no line matching '$pattern' in $file after 60 s"
}

echo "== cluster: pareto_front.py on this machine"
"$python" examples/pareto_front.py --csv "$out/local.csv" --png "$out/local.png" "$program" |
  tee "$out/local.txt"

echo "== cluster: a Dask scheduler and two workers on 127.0.0.1"
dask scheduler --host 127.0.0.1 --port 0 --dashboard-address 127.0.0.1:0 \
  --scheduler-file "$work/scheduler.json" >"$out/scheduler.log" 2>&1 &
pids+=($!)
wait_for_line "$work/scheduler.json" '"address"'
address=$("$python" -c 'import json, sys; print(json.load(open(sys.argv[1]))["address"])' "$work/scheduler.json")
workers=()
for n in 1 2; do
  dask worker "$address" --nthreads 1 --no-nanny --host 127.0.0.1 --dashboard-address 127.0.0.1:0 \
    --local-directory "$work/worker$n" >"$out/worker$n.log" 2>&1 &
  pids+=($!)
  workers+=($!)
done
"$python" - "$address" <<'WAIT'
import sys, distributed
with distributed.Client(sys.argv[1], timeout=60) as client:
    client.wait_for_workers(2, timeout=60)
WAIT
# Nothing of ours may listen beyond loopback.
listening=$(ss -ltnpH | grep -E "pid=($(IFS='|'; echo "${pids[*]}"))," | awk '{print $4}')
(($(wc -l <<<"$listening") >= 3)) || fail "the scheduler and workers are not seen listening: $listening"
if grep -v '^127\.0\.0\.1:' <<<"$listening"; then
  fail "a scheduler or worker listens beyond 127.0.0.1"
fi
echo "   scheduler at $address, workers ${workers[*]}"

echo "== cluster: pareto_front.py --scheduler, one worker killed mid-run"
"$python" examples/pareto_front.py --scheduler "$address" --hold "$work/go" \
  --csv "$out/cluster.csv" --png "$out/cluster.png" "$program" >"$out/cluster.txt" 2>&1 &
search=$!
# The search waits, its second generation evaluated on the workers but not
# yet collected, until the worker is dead: the results held there are lost.
wait_for_line "$out/cluster.txt" "waiting for"
kill -KILL "${workers[0]}"
status=0
wait "${workers[0]}" || status=$?
((status == 137)) || fail "the worker ${workers[0]} ended with status $status, not by SIGKILL"
echo "   worker ${workers[0]} killed"
touch "$work/go"
status=0
wait "$search" || status=$?
cat "$out/cluster.txt"
((status == 0)) || fail "pareto_front.py --scheduler ended with status $status"
cmp "$out/local.csv" "$out/cluster.csv" || fail "the cluster's front differs from the local one"
evaluations=$(sed -n 's/^evaluations: \([0-9]*\)$/\1/p' "$out/cluster.txt")
runs=$(sed -n 's/^program runs: \([0-9]*\) .*/\1/p' "$out/cluster.txt")
((runs > evaluations)) || fail "$runs program runs for $evaluations evaluations: nothing was rerun"
echo "   the same front, byte for byte; $evaluations evaluations, $runs program runs"

echo "== cluster: a program missing on the workers"
status=0
"$python" examples/pareto_front.py --scheduler "$address" "$work/no-such-program" \
  >"$out/missing.out" 2>"$out/missing.err" || status=$?
cat "$out/missing.err"
((status == 2)) && [[ ! -s $out/missing.out ]] && (($(wc -l <"$out/missing.err") == 1)) ||
  fail "a program missing on the workers gave status $status and not one line"

echo "== cluster: a PostgreSQL server on a Unix socket"
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
as_postgres=()
if ((EUID == 0)); then
  # The server refuses to run as root.
  as_postgres=(runuser -u postgres --)
  mkdir "$work/pg"
  chown postgres: "$work/pg"
  chmod o+x "$work"
else
  mkdir "$work/pg"
fi
pg=$work/pg
"${as_postgres[@]}" "$bin/initdb" -D "$pg/data" -U postgres --auth=trust --no-locale -E UTF8 >"$out/initdb.log"
# No TCP at all; the data are thrown away, so nothing need reach the disk.
"${as_postgres[@]}" "$bin/pg_ctl" -D "$pg/data" -l "$pg/server.log" -w \
  -o "-c listen_addresses='' -k $pg -c fsync=off -c synchronous_commit=off" start >/dev/null
postgres_pid=$(head -n 1 "$pg/data/postmaster.pid")
"$bin/createdb" -h "$pg" -U postgres qel_morvak
storage="postgresql+psycopg2://postgres@/qel_morvak?host=$pg"
echo "   server $postgres_pid, $storage"

echo "== cluster: four optuna_front.py processes create one study at once"
starters=()
for n in 1 2 3 4; do
  "$python" examples/optuna_front.py --storage "$storage" --study race --trials 2 "$program" \
    >"$out/race$n.txt" 2>&1 &
  starters+=($!)
done
for n in 1 2 3 4; do
  status=0
  wait "${starters[n - 1]}" || status=$?
  ((status == 0)) || { cat "$out/race$n.txt"; fail "process $n of four ended with status $status"; }
done

echo "== cluster: two optuna_front.py -n processes share a study"
"$python" - "$storage" <<'QUEUE'
import sys, optuna
optuna.logging.set_verbosity(optuna.logging.WARNING)
study = optuna.create_study(storage=sys.argv[1], study_name="front", directions=["minimize", "minimize"])
study.enqueue_trial({"X1": 0.99, "X2": 0.01})  # in the notch: refused
study.enqueue_trial({"X1": 0.0, "X2": 0.0})    # the front's end (0, 1), a start as users give one
QUEUE
trials=200
started=$(date +%s.%N)
"$python" examples/optuna_front.py --storage "$storage" --study front --trials $trials -n "$program" >"$out/optuna1.txt" 2>&1 &
first=$!
"$python" examples/optuna_front.py --storage "$storage" --study front --trials $trials -n "$program" >"$out/optuna2.txt" 2>&1 &
second=$!
for pid in $first $second; do
  status=0
  wait "$pid" || status=$?
  ((status == 0)) || { cat "$out"/optuna[12].txt; fail "optuna_front.py ended with status $status"; }
done
cat "$out"/optuna[12].txt
echo "   2 x $trials trials in $(echo "$(date +%s.%N) - $started" | bc | xargs printf '%.1f') s"

"$python" - "$storage" "$program" $((2 * trials)) <<'CHECK'
import os, subprocess, sys, tempfile
import numpy as np
import optuna
from optuna.trial import TrialState

storage, program, expected = sys.argv[1], sys.argv[2], int(sys.argv[3])
problems = []
race = optuna.load_study(study_name="race", storage=storage)
if len(race.trials) != 8 or any(t.state != TrialState.COMPLETE for t in race.trials):
    problems.append(f"study race: {len(race.trials)} trials, not 8 complete ones")

SCRIPT = "#QELMORVAK\n\nSETUP\n  INPUT = X1 X2\n  OUTPUT = F1 F2\nBEGIN\n" \
         "  SET X1 = {!r}\n  SET X2 = {!r}\n  SOLVE F1 F2\nRETURN\n"

def report(x1, x2):
    """The program's exit status and (F1, F2) at the point, run with -n."""
    with tempfile.NamedTemporaryFile("w", suffix=".txt") as script:
        script.write(SCRIPT.format(x1, x2))
        script.flush()
        run = subprocess.run([program, "-n", script.name], capture_output=True, text=True)
    if run.returncode != 0:
        return run.returncode, None
    line = run.stdout.splitlines()[5]
    return 0, (float(line[10:24]), float(line[25:39]))

front = optuna.load_study(study_name="front", storage=storage)
trials = front.get_trials(deepcopy=False)
if len(trials) != expected:
    problems.append(f"study front: {len(trials)} trials, expected {expected}")
failed = 0
for trial in trials:
    x1, x2 = trial.params["X1"], trial.params["X2"]
    status, values = report(x1, x2)
    if trial.state == TrialState.FAIL:
        failed += 1
        if status != 1:
            problems.append(f"trial {trial.number} at ({x1!r}, {x2!r}) FAIL, but the program gives status {status}")
    elif trial.state == TrialState.COMPLETE:
        if status != 0 or tuple(trial.values) != values:
            problems.append(f"trial {trial.number} at ({x1!r}, {x2!r}) holds {trial.values}, the report {values}")
    else:
        problems.append(f"trial {trial.number} is {trial.state.name}")
if not any(t.state == TrialState.FAIL and t.params == {"X1": 0.99, "X2": 0.01} for t in trials):
    problems.append("the point queued in the notch is not a FAIL trial")

# No point lies below the known front F2 = 1 - sqrt(F1) (beyond the report's
# seven digits), and the front found lies within 0.01 of it.
t = np.linspace(0.0, 1.0, 100001)
below = [tr.number for tr in trials if tr.state == TrialState.COMPLETE
         and tr.values[1] < (1 - np.sqrt(tr.values[0])) * (1 - 1e-6) - 1e-6]
if below:
    problems.append(f"trials below the known front: {below}")
distances = [float(np.min(np.hypot(t * t - f1, 1 - t - f2))) for f1, f2 in (b.values for b in front.best_trials)]
if max(distances) > 0.01:
    problems.append(f"the Pareto front lies up to {max(distances):.3g} from F2 = 1 - sqrt(F1)")
print(f"   {len(trials) - failed} complete trials, {failed} failed, each checked against the program's own run")
print(f"   Pareto front: {len(distances)} points, distance from F2 = 1 - sqrt(F1): "
      f"largest {max(distances):.3g}, median {np.median(distances):.3g}")
for problem in problems:
    print("FAILED:", problem)
sys.exit(1 if problems else 0)
CHECK

echo "== cluster: optuna_front.py with its default SQLite storage"
mkdir "$work/sqlite"
(cd "$work/sqlite" && "$python" "$OLDPWD/examples/optuna_front.py" --trials 20 "$program") | tee "$out/sqlite.txt"
[[ -f $work/sqlite/optuna_front.db ]] || fail "no optuna_front.db in the current folder"
grep -qx "study qel_morvak_front: 20 complete trials, 0 failed" "$out/sqlite.txt" ||
  fail "the SQLite study does not hold 20 complete trials"
echo "== cluster: all checks passed"
