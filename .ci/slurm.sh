#!/usr/bin/env bash
# A sweep on a real single-node Slurm, against the native build (build/default):
#  - munged with a key of its own, slurmctld and slurmd on localhost, with
#    ports, socket, spool and state in a temporary folder
#    (.ci/slurm-cluster.sh); sbatch and squeue find them through SLURM_CONF,
#    set there and nowhere else;
#  - slurm_sweep.py -n over a few hundred points (inside, the boundary,
#    outside, -0, the notch, subnormal X1) with --local, on the cluster, and
#    on the cluster with one array task killed by SIGKILL after a counted
#    number of program runs: the same bytes each time, every row exactly the
#    report computed independently (tests/vectors/make_vectors.py), the
#    killed task's points run again;
#  - one line and status 2 for a task that keeps failing (and the same
#    command again submits only it), for no sbatch, a malformed design, a
#    missing program and a partition that sbatch refuses.
# Every daemon is stopped by its process id on exit.
set -euo pipefail
cd "$(dirname "$0")/.."

source .ci/lib.sh
ensure_packages munge slurm-wlm python3 iproute2

program=$PWD/build/default/src/qel_morvak
[[ -x $program ]] || { echo "FAILED: $program is missing; build the default preset first"; exit 1; }
out=build/slurm
rm -rf "$out"
mkdir -p "$out"
out=$PWD/$out
work=$(mktemp -d)
python=/usr/bin/python3
sweep=$PWD/examples/slurm_sweep.py
source .ci/slurm-cluster.sh
trap 'slurm_stop; rm -rf "$work"' EXIT


slurm_start "$work" "$out"

echo "== slurm: the design"
# A grid over the square with its edges, the notch and both sides of its
# boundary, points outside, zeros of both signs, subnormal and tiny X1, texts
# written in other ways, and random points.
"$python" - "$work/design.csv" <<'DESIGN'
import random, sys
rows = [(f"{i / 16!r}", f"{j / 8!r}") for i in range(17) for j in range(9)]
rows += [("-0", "0.5"), ("-0", "-0"), ("0.5", "-0"), ("-0.0", "1"), ("0", "-0")]
rows += [("0.99", "0.01"), ("1", "0.04"), ("0.96", "0"), ("0.95", "0"), ("0.9500000000000001", "0"),
         ("1", "0.05"), ("1", "0.049999999999999996"), ("1", "0.04999999999999999"), ("0.97", "0.02")]
rows += [("5e-324", "0"), ("4.9e-324", "0.5"), ("1e-310", "1"), ("2.2250738585072014e-308", "0.25"),
         ("2.225073858507201e-308", "0"), ("1e-300", "0.5")]
rows += [("-0.1", "0.5"), ("1.1", "0.5"), ("1.0000000000000002", "0.5"), ("-5e-324", "0.5"),
         ("0.5", "1.0000000000000002"), ("0.5", "-1e-300"), ("1e400", "0"), ("-1e400", "0.5"),
         ("2", "2"), ("1.5", "0.2")]
rows += [(".5", "5e-1"), ("1E0", "1.0"), (" 0.25", "0.75 "), ("+0.125", "0.0625"), ("0.50390625", "0")]
generator = random.Random(25)
rows += [(repr(generator.random()), repr(generator.random())) for _ in range(100)]
rows += [(f"{generator.uniform(-0.2, 1.2):.3f}", f"{generator.uniform(-0.2, 1.2):.3f}") for _ in range(20)]
with open(sys.argv[1], "w") as file:
    file.write("x1,x2\n" + "".join(f"{a},{b}\n" for a, b in rows))
print(f"   {len(rows)} points")
DESIGN
points=$(($(wc -l <"$work/design.csv") - 1))
cp "$work/design.csv" "$out/design.csv"

# The results the program must give, each row computed here without running
# it: the test vectors' generator works the report out from first principles.
"$python" - "$work/design.csv" "$work/expected.csv" <<'EXPECTED'
import csv, math, sys
sys.path.insert(0, "tests/vectors")
import make_vectors

def number(field):
    if "#" not in field:
        return float(field)
    return (-math.inf if field.strip().startswith("-") else math.inf) if "INF" in field else math.nan

with open(sys.argv[1], newline="") as file:
    design = list(csv.reader(file))[1:]
rows = [["x1", "x2", "status", "f1", "f2", "df1_dx1", "df1_dx2", "df2_dx1", "df2_dx2"]]
for x1, x2 in design:
    # The script holds each number's repr; an infinity, which has none the
    # script reads, a number too large for a double.
    texts = [repr(float(x)) if math.isfinite(float(x)) else ("-1e999" if float(x) < 0 else "1e999")
             for x in (x1, x2)]
    output = make_vectors.run(make_vectors.template(*texts), True)
    if not output.startswith("\nSolving in ["):
        assert "out of domain" in output, output
        rows.append([x1, x2, "1"] + [""] * 6)
        continue
    lines = output.split("\n")
    numbers = [number(line[a:b]) for line in lines[5:8] for a, b in ((10, 24), (25, 39))]
    rows.append([x1, x2, "0"] + [repr(v) for v in numbers])
with open(sys.argv[2], "w", newline="") as file:
    csv.writer(file, lineterminator="\n").writerows(rows)
refused = sum(row[2] == "1" for row in rows[1:])
print(f"   expected: {len(rows) - 1 - refused} reports, {refused} refused points")
EXPECTED

elapsed() { echo "$(date +%s.%N) - $1" | bc | xargs printf '%.2f'; }

echo "== slurm: slurm_sweep.py --local -n"
started=$(date +%s.%N)
"$python" "$sweep" --local -n "$work/design.csv" "$out/local.csv" "$program"
local_seconds=$(elapsed "$started")
cmp "$work/expected.csv" "$out/local.csv" || fail "--local differs from the expected results"

tasks=8
echo "== slurm: slurm_sweep.py -n on the cluster, $tasks tasks"
started=$(date +%s.%N)
"$python" "$sweep" -n --tasks $tasks --partition ci --time 10 "$work/design.csv" "$out/cluster.csv" "$program"
cluster_seconds=$(elapsed "$started")
cmp "$out/local.csv" "$out/cluster.csv" || fail "the cluster's results differ from --local"

# A wrapper around the program counts each task's runs in a file of the
# folder $RUNS; in task $VICTIM, run number $AFTER (or every run, with
# AFTER=always) kills the task's process, the wrapper's parent, by SIGKILL.
victim=5
after=20
cat >"$work/counted" <<EOF
#!/bin/bash
runs=\$RUNS/\${SLURM_ARRAY_TASK_ID:-local}
exec 9>>"\$runs.lock"
flock 9
echo run >>"\$runs"
count=\$(wc -l <"\$runs")
flock -u 9
if [[ \${SLURM_ARRAY_TASK_ID:-} == "\$VICTIM" && (\$AFTER == always || \$count == "\$AFTER") ]]; then
  kill -KILL \$PPID
  exit 1
fi
exec $program "\$@"
EOF
chmod +x "$work/counted"

echo "== slurm: the same, task $victim killed by SIGKILL at its program run number $after"
started=$(date +%s.%N)
mkdir "$work/runs"
RUNS=$work/runs VICTIM=$victim AFTER=$after "$python" "$sweep" -n --tasks $tasks "$work/design.csv" "$out/killed.csv" \
  "$work/counted" | tee "$out/killed.txt"
killed_seconds=$(elapsed "$started")
cmp "$out/local.csv" "$out/killed.csv" || fail "the results with a task killed differ from --local"
grep -qx "job [0-9]*: no part from 1 task(s) ($victim)" "$out/killed.txt" || fail "the sweep did not see task $victim fail"
grep -qx "job [0-9]*: 1 of $tasks tasks ($victim), .*" "$out/killed.txt" || fail "task $victim alone was not submitted again"
first_job=$(sed -n 's/^job \([0-9]*\): '$tasks' of .*/\1/p' "$out/killed.txt")
scontrol -o show job "$first_job" >"$out/killed-job.txt"
grep -E "ArrayTaskId=$victim .*JobState=FAILED .*ExitCode=0:9( |$)" "$out/killed-job.txt" >/dev/null ||
  fail "Slurm does not show task $victim of job $first_job ended by signal 9"
"$python" - "$work/runs" $points $tasks $victim $after <<'RUNS'
import os, sys
folder, points, tasks, victim, after = sys.argv[1], *map(int, sys.argv[2:])
problems = []
total = 0
for task in range(tasks):
    share = (task + 1) * points // tasks - task * points // tasks
    with open(os.path.join(folder, str(task))) as file:
        runs = len(file.readlines())
    total += runs
    expected = share + (after if task == victim else 0)
    if runs != expected:
        problems.append(f"task {task}: {runs} program runs for {share} points, expected {expected}")
print(f"   {total} program runs for {points} points: task {victim} ran {after} before it was killed, "
      f"then all of its points again")
for problem in problems:
    print("FAILED:", problem)
sys.exit(1 if problems or total <= points else 0)
RUNS
echo "   every row exact, the same bytes as --local"

echo "== slurm: a task that keeps failing, then the same sweep again"
printf 'x1,x2\n0.1,0.1\n0.2,0.3\n0.99,0.01\n0.5,0.5\n' >"$work/small.csv"
"$python" "$sweep" --local -n "$work/small.csv" "$out/small-local.csv" "$program" >/dev/null
mkdir "$work/runs-small"
status=0
RUNS=$work/runs-small VICTIM=0 AFTER=always "$python" "$sweep" -n --tasks 2 --retries 1 \
  "$work/small.csv" "$out/small.csv" "$work/counted" >"$out/failing.out" 2>"$out/failing.err" || status=$?
cat "$out/failing.out" "$out/failing.err"
((status == 2)) && (($(wc -l <"$out/failing.err") == 1)) || fail "status $status and not one line"
grep -q "1 task(s) still failed after 1 retries (task 0)" "$out/failing.err" || fail "the line does not name task 0"
[[ ! -e $out/small.csv ]] || fail "results written with a task missing"
(($(wc -l <"$work/runs-small/0") == 2)) || fail "task 0 did not run twice"
RUNS=$work/runs-small VICTIM=none AFTER=always "$python" "$sweep" -n --tasks 2 --retries 1 \
  "$work/small.csv" "$out/small.csv" "$work/counted" | tee "$out/resumed.txt"
grep -qx "1 of 2 parts are already there, from an earlier run" "$out/resumed.txt" &&
  grep -qx "job [0-9]*: 1 of 2 tasks (0), 2 points each" "$out/resumed.txt" ||
  fail "the second run did not submit task 0 alone"
(($(wc -l <"$work/runs-small/1") == 2)) || fail "task 1's points were run again"
cmp "$out/small-local.csv" "$out/small.csv" || fail "the resumed sweep's results differ from --local"
[[ ! -e $out/small.csv.parts ]] || fail "the parts folder is left after a sweep that ended well"

echo "== slurm: one line and status 2"
empty=$work/empty
mkdir "$empty"
printf 'x1,x2\n0.1,0.1\n0.2,0.2,0.3\n' >"$work/fields.csv"
printf 'x1,x2\n0.1,0.1\n\n0.5,half\n' >"$work/text.csv"
printf 'x1,x2\nnan,0.5\n' >"$work/nan.csv"
printf 'X1,X2\n0.1,0.1\n' >"$work/header.csv"
cases=(
  "fields.csv, line 3: 3 fields, not 2|$work/fields.csv|$program|"
  "text.csv, line 4: x2 'half' is not a number|$work/text.csv|$program|--local"
  "nan.csv, line 2: x1 is NaN|$work/nan.csv|$program|"
  "header.csv, line 1: the header must be x1,x2|$work/header.csv|$program|--local"
  "no sbatch on PATH|$work/small.csv|$program|"
  "cannot run $work/no-such-program: no executable file at that path|$work/small.csv|$work/no-such-program|--local"
)
for case in "${cases[@]}"; do
  IFS='|' read -r said design program_given local <<<"$case"
  status=0
  PATH=$empty "$python" "$sweep" $local "$design" "$work/none.csv" "$program_given" \
    >"$out/error.out" 2>"$out/error.err" || status=$?
  echo "   status $status: $(cat "$out/error.err")"
  ((status == 2)) && [[ ! -s $out/error.out ]] && (($(wc -l <"$out/error.err") == 1)) &&
    grep -qF "$said" "$out/error.err" && [[ ! -e $work/none.csv ]] ||
    fail "expected status 2 and the one line '$said'"
done

# Cluster options reach sbatch as they are, and its refusal comes back in one line.
status=0
"$python" "$sweep" --partition nowhere "$work/small.csv" "$work/none.csv" "$program" -- --time=10 \
  >"$out/error.out" 2>"$out/error.err" || status=$?
echo "   status $status: $(cat "$out/error.err")"
((status == 2)) && [[ ! -s $out/error.out ]] && (($(wc -l <"$out/error.err") == 1)) &&
  grep -q "sbatch failed: .*Invalid partition name" "$out/error.err" ||
  fail "expected status 2 and one line on sbatch's refusal of --partition nowhere"

echo "== slurm: all checks passed"
echo "   $points points: --local $local_seconds s; $tasks tasks on the cluster $cluster_seconds s;" \
  "with task $victim killed $killed_seconds s"
