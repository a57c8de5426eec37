#!/usr/bin/python3
"""CI's Slurm step: examples/campaigns/slurm_sweep/slurm_sweep.py on a Slurm
of our own (slurm_cluster.py), against the native build's batch program, as a user
meets it:

- -n over a few hundred points (inside, the boundary, outside, -0, the
  notch, subnormal X1, texts written in other ways) with --local: every row
  to the last bit what the test vectors' generator computes from first
  principles (tests/vectors/make_vectors.py);
- the same on the cluster, one array task killed by SIGKILL half-way
  through its rows: Slurm shows it so, the sweep submits it alone again, and
  the results are the bytes of --local;
- a task that keeps failing: status 2 and one line; a part then damaged;
  the same command again submits those two tasks and writes the results;
- the sweep stopped by Ctrl-C while its job waits: one line naming the job;
  the same command again waits for that job and collects it, submitting
  nothing;
- sbatch refusing an option: one line, status 2, no parts left behind.

    /usr/bin/python3 .ci/cluster/slurm_checks.py BATCH OUT
"""
import csv
import os
import random
import re
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "tests", "vectors"))
import make_vectors  # noqa: E402
import services  # noqa: E402
import slurm_cluster  # noqa: E402

PYTHON = "/usr/bin/python3"
ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir))
SWEEP = os.path.join(ROOT, "examples", "campaigns", "slurm_sweep", "slurm_sweep.py")
KILLER = os.path.join(ROOT, ".ci", "cluster", "slurm-task-killer.sh")


def design_rows():
    """A grid over the square with its edges, the notch and both sides of its
    boundary, points outside, zeros of both signs, subnormal and tiny X1,
    texts written in other ways, and random points."""
    rows = [(f"{i / 16!r}", f"{j / 8!r}") for i in range(17) for j in range(9)]
    rows += [("-0", "0.5"), ("-0", "-0"), ("0.5", "-0"), ("-0.0", "1"), ("0", "-0")]
    rows += [("0.99", "0.01"), ("1", "0.04"), ("0.96", "0"), ("0.95", "0"), ("0.9500000000000001", "0"),
             ("1", "0.05"), ("1", "0.049999999999999996"), ("1", "0.04999999999999999"), ("0.97", "0.02")]
    rows += [("5e-324", "0"), ("4.9e-324", "0.5"), ("1e-310", "1"), ("2.2250738585072014e-308", "0.25"),
             ("2.225073858507201e-308", "0"), ("1e-300", "0.5")]
    rows += [("-0.1", "0.5"), ("1.1", "0.5"), ("1.0000000000000002", "0.5"), ("-5e-324", "0.5"),
             ("0.5", "1.0000000000000002"), ("0.5", "-1e-300"), ("1e400", "0"), ("-1e400", "0.5"),
             ("2", "2"), ("1.5", "0.2"), ("inf", "0.5")]
    rows += [(".5", "5e-1"), ("1E0", "1.0"), (" 0.25", "0.75 "), ("+0.125", "0.0625"), ("0.50390625", "0")]
    generator = random.Random(25)
    rows += [(repr(generator.random()), repr(generator.random())) for _ in range(100)]
    rows += [(f"{generator.uniform(-0.2, 1.2):.3f}", f"{generator.uniform(-0.2, 1.2):.3f}") for _ in range(20)]
    return rows


def check_model(rows, results, notch):
    """Every row of RESULTS is the design's point and the model's numbers,
    bit for bit."""
    bits = make_vectors.bits_of
    with open(results, newline="") as file:
        table = list(csv.reader(file))
    assert table[0] == "x1 x2 status f1 f2 df1_dx1 df1_dx2 df2_dx1 df2_dx2".split(), table[0]
    assert len(table) == len(rows) + 1, f"{len(table) - 1} rows for {len(rows)} points"
    refused = 0
    for (a, b), row in zip(rows, table[1:]):
        x1, x2 = float(a), float(b)
        assert [bits(float(row[0])), bits(float(row[1]))] == [bits(x1), bits(x2)], (a, b, row)
        if make_vectors.verdict(x1, x2, notch) != "inside":
            assert row[2:] == ["1"] + [""] * 6, (a, b, row)
            refused += 1
        else:
            expected = [bits(v) for v in make_vectors.evaluate(x1, x2)]
            assert row[2] == "0" and [bits(float(v)) for v in row[3:]] == expected, (a, b, row)
    return refused


class Checks:
    def __init__(self, batch, out, work):
        self.batch, self.out, self.work = batch, out, work

    def sweep(self, *args, status=0, env=None, name="sweep"):
        """Runs the sweep; its output is shown and kept in OUT/NAME.out."""
        started = time.monotonic()
        run = subprocess.run([PYTHON, SWEEP, *args], capture_output=True, text=True,
                             env=dict(os.environ, **(env or {})))
        with open(os.path.join(self.out, name + ".out"), "w") as file:
            file.write(run.stdout + run.stderr)
        print("".join(f"   {line}\n" for line in (run.stdout + run.stderr).splitlines()), end="", flush=True)
        if run.returncode != status:
            raise services.Failure(f"{name}: status {run.returncode}, expected {status}")
        if status == 2 and len(run.stderr.splitlines()) != 1:
            raise services.Failure(f"{name}: not one line on standard error")
        return run, time.monotonic() - started

    def same(self, name, other="local.csv"):
        with open(os.path.join(self.out, name), "rb") as a, open(os.path.join(self.out, other), "rb") as b:
            if a.read() != b.read():
                raise services.Failure(f"{name} differs from {other}")

    def runs(self, task):
        with open(os.path.join(self.work, "runs", str(task))) as file:
            return len(file.readlines())


def main(batch, out):
    out = os.path.abspath(out)
    work = tempfile.mkdtemp()
    checks = Checks(batch, out, work)
    path = lambda name: os.path.join(out, name)  # noqa: E731
    rows = design_rows()
    with open(path("design.csv"), "w") as file:
        file.write("x1,x2\n" + "".join(f"{a},{b}\n" for a, b in rows))
    design = path("design.csv")
    os.mkdir(os.path.join(work, "runs"))
    killer = {"BATCH": batch, "RUNS": os.path.join(work, "runs"), "VICTIM": "2"}
    times = {}

    print(f"== slurm: slurm_sweep.py --local -n, {len(rows)} points", flush=True)
    times["local"] = checks.sweep("--local", "-n", design, path("local.csv"), batch)[1]
    refused = check_model(rows, path("local.csv"), notch=True)
    print(f"   every row the model's to the last bit: {len(rows) - refused} evaluated, {refused} refused")

    with slurm_cluster.running(os.path.join(work, "slurm"), out):
        print("== slurm: on the cluster, 4 tasks; task 2 killed by SIGKILL half-way through its rows", flush=True)
        run, times["cluster"] = checks.sweep("-n", "--tasks", "4", "--partition", "ci", "--time", "10", design,
                                             path("cluster.csv"), KILLER, env=killer, name="cluster")
        checks.same("cluster.csv")
        first = re.search(r"^job (\d+): 4 of 4 tasks", run.stdout, re.M)
        if not (first and re.search(r"^job \d+: no whole part from 1 task\(s\) \(2\)$", run.stdout, re.M)
                and re.search(r"^job \d+: 1 of 4 tasks \(2\), ", run.stdout, re.M)):
            raise services.Failure("the sweep did not see task 2 fail, or did not submit it alone again")
        shown = subprocess.run(["scontrol", "-o", "show", "job", first[1]], capture_output=True, text=True).stdout
        if not re.search(r"ArrayTaskId=2 .*JobState=FAILED .*ExitCode=0:9( |$)", shown, re.M):
            raise services.Failure(f"Slurm does not show task 2 of job {first[1]} ended by signal 9")
        counts = [checks.runs(task) for task in range(4)]
        if counts != [1, 1, 2, 1]:
            raise services.Failure(f"runs of the batch program by task: {counts}")
        print("   Slurm shows task 2 FAILED by signal 9; it ran again alone; the same bytes as --local")

        print("== slurm: a task that keeps failing; a part damaged; the same command again", flush=True)
        small = path("small-design.csv")
        with open(small, "w") as file:
            file.write("x1,x2\n0.1,0.1\n0.2,0.3\n0.99,0.01\n0.5,0.5\n")
        checks.sweep("--local", "-n", small, path("small-local.csv"), batch, name="small-local")
        command = ["-n", "--tasks", "2", "--retries", "0", small, path("small.csv"), KILLER]
        run, _ = checks.sweep(*command, status=2, env=dict(killer, VICTIM="0", KILLS="always"), name="failing")
        if "1 task(s) still failed after 0 retries (task 0)" not in run.stderr or os.path.exists(path("small.csv")):
            raise services.Failure("the failing task is not named, or RESULTS was written")
        (part,) = [name for name in os.listdir(path("small.csv.parts")) if name.startswith("part-1-")]
        with open(os.path.join(path("small.csv.parts"), part), "r+b") as file:
            file.truncate(os.path.getsize(file.name) - 20)
        run, _ = checks.sweep(*command, env=dict(killer, VICTIM="none"), name="resumed")
        if "part of task 1 is damaged" not in run.stdout or not re.search(r"^job \d+: 2 of 2 tasks \(0-1\)",
                                                                            run.stdout, re.M):
            raise services.Failure("the damaged part was not seen, or tasks 0 and 1 were not submitted again")
        checks.same("small.csv", "small-local.csv")

        print("== slurm: Ctrl-C while the job waits; the same command again collects it", flush=True)
        command = [PYTHON, SWEEP, design, path("stopped.csv"), "-n", "--tasks", "4", batch, "--", "--hold"]
        sweep = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = sweep.stdout.readline()
        job = re.match(r"job (\d+): 4 of 4 tasks", line)
        sweep.send_signal(signal.SIGINT)
        _, said = sweep.communicate(timeout=60)
        print(f"   {line.strip()}\n   {said.strip()}")
        if not job or sweep.returncode != 2 or said != (
                f"slurm_sweep.py: stopped; job {job[1]} goes on: run the same command again to collect, "
                f"or scancel {job[1]}\n"):
            raise services.Failure("Ctrl-C did not end with the one line naming the job")
        again = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = again.stdout.readline()
        if line != f"job {job[1]} of an earlier run is still queued or running: waiting for it\n":
            again.kill()
            raise services.Failure(f"the rerun did not wait for job {job[1]}: {line!r}")
        subprocess.run(["scontrol", "release", job[1]], check=True)
        rest, said = again.communicate(timeout=120)
        print(f"   {line}" + "".join(f"   {line}\n" for line in (rest + said).splitlines()), end="")
        if again.returncode != 0 or re.search(r"^job \d+: \d+ of", rest, re.M):
            raise services.Failure("the rerun failed, or submitted again")
        checks.same("stopped.csv")

        print("== slurm: sbatch refuses an option", flush=True)
        run, _ = checks.sweep("--partition", "nowhere", small, path("none.csv"), batch, "--", "--time=10",
                              status=2, name="refused")
        if not re.search(r"sbatch failed: .*Invalid partition name", run.stderr) or os.path.exists(path("none.csv.parts")):
            raise services.Failure("sbatch's refusal is not told, or RESULTS.parts is left behind")

    print("== slurm: all checks passed")
    print(f"   {len(rows)} points: --local {times['local']:.2f} s; 4 tasks on the cluster, task 2 killed, "
          f"{times['cluster']:.2f} s")
    subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    try:
        main(*sys.argv[1:])
    except (services.Failure, AssertionError) as failure:
        print(f"FAILED: {failure}")
        sys.exit(1)
