#!/usr/bin/python3
"""Tests of examples/campaigns/slurm_sweep/slurm_sweep.py with --local and on
a stand-in for Slurm (fake_slurm.py, as sbatch and squeue on PATH), against
the real batch program:

    QEL_MORVAK_BATCH=build/default/src/qel_morvak_batch \\
        /usr/bin/python3 tests/examples/test_slurm_sweep.py

.ci/steps/slurm.sh runs the sweep on a real Slurm. Standard library only.
"""
import csv
import json
import os
import pty
import random
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, os.pardir, os.pardir))
SWEEP = os.path.join(ROOT, "examples", "campaigns", "slurm_sweep", "slurm_sweep.py")
PYTHON = "/usr/bin/python3"
BATCH = os.path.abspath(os.environ.get("QEL_MORVAK_BATCH", os.path.join(ROOT, "build/default/src/qel_morvak_batch")))
sys.path.insert(0, os.path.join(ROOT, "tests", "vectors"))
import make_vectors  # noqa: E402


HEADER = b"x1,x2,status,f1,f2,df1_dx1,df1_dx2,df2_dx1,df2_dx2\n"


def design(path, count, seed=1):
    generator = random.Random(seed)
    with open(path, "w") as file:
        file.write("x1,x2\n")
        for _ in range(count):
            file.write(f"{generator.uniform(-0.1, 1.1)!r},{generator.random()!r}\n")
        file.write("0.99,0.01\n0.97,0\n")  # in the notch


def field(part, index, text):
    """The part with that field of its first row of status 0 replaced."""
    lines = part.splitlines(True)
    row = next(i for i, line in enumerate(lines) if line.split(b",")[2] == b"0")
    fields = lines[row].rstrip(b"\n").split(b",")
    fields[index] = text
    lines[row] = b",".join(fields) + b"\n"
    return b"".join(lines)


class Sweep(unittest.TestCase):
    # local()'s table for each design and options, worked out once: most
    # tests compare with it, and each run costs seconds on a loaded machine.
    tables = {}

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(subprocess.run, ["rm", "-rf", self.folder])
        self.slurm = os.path.join(self.folder, "slurm")
        os.mkdir(self.slurm)
        for name in ("sbatch", "squeue"):
            os.symlink(os.path.join(HERE, "fake_slurm.py"), os.path.join(self.slurm, name))
        self.env = dict(os.environ, FAKE_SLURM=self.slurm, PATH=self.slurm + os.pathsep + os.environ["PATH"])
        self.design = self.path("design.csv")
        design(self.design, 40)

    def path(self, name):
        return os.path.join(self.folder, name)

    def sweep(self, *args, status=0, env=None):
        run = subprocess.run([PYTHON, SWEEP, *args], capture_output=True, text=True,
                             env=dict(self.env, **(env or {})), cwd=self.folder)
        self.assertEqual(run.returncode, status, run.stdout + run.stderr)
        if status == 2:
            self.assertEqual(run.stdout.count("Traceback") + len(run.stderr.splitlines()), 1, run.stderr)
        return run

    def read(self, name):
        with open(self.path(name), "rb") as file:
            return file.read()

    def local(self, *args):
        """The table of --local for the design, in local.csv."""
        key = (self.read("design.csv"), args)
        if key in self.tables:
            with open(self.path("local.csv"), "wb") as file:
                file.write(self.tables[key])
        else:
            self.sweep(self.design, "local.csv", "--local", *args, BATCH)
            self.tables[key] = self.read("local.csv")
        return self.tables[key]

    def tasks_run(self):
        """[(job, task)] in the order the stand-in ran them."""
        try:
            with open(os.path.join(self.slurm, "tasks.log")) as file:
                return [tuple(map(int, line.split())) for line in file]
        except FileNotFoundError:
            return []

    def parts(self, results="results.csv"):
        return self.path(results + ".parts")

    def part(self, task, results="results.csv"):
        (name,) = [n for n in os.listdir(self.parts(results)) if n.startswith(f"part-{task}-")]
        return os.path.join(self.parts(results), name)

    def test_local_rows_are_the_model_to_the_last_bit(self):
        with open(self.design, "a") as file:
            file.write("-0,0.5\r\n0.99,0.01\n\n 0.25 ,\t0\n1e400,0\ninf,0.5\n\"0.125\",1_0\n.5,5e-1")
        with open(self.path("local.csv"), "w") as file:
            file.write("left by an earlier run")
        rows = list(csv.reader(self.local("-n").decode().splitlines()))
        self.assertEqual(rows[0], "x1 x2 status f1 f2 df1_dx1 df1_dx2 df2_dx1 df2_dx2".split())
        with open(self.design) as file:
            points = [row for row in csv.reader(file) if row][1:]
        self.assertEqual(len(rows), len(points) + 1)
        for (a, b), row in zip(points, rows[1:]):
            x1, x2 = (float(a), float(b))
            bits = [make_vectors.bits_of(float(v)) for v in row[:2]]
            self.assertEqual(bits, [make_vectors.bits_of(x1), make_vectors.bits_of(x2)], row)
            if make_vectors.verdict(x1, x2, True) != "inside":
                self.assertEqual(row[2:], ["1"] + [""] * 6)
            else:
                expected = [make_vectors.bits_of(v) for v in make_vectors.evaluate(x1, x2)]
                self.assertEqual([make_vectors.bits_of(float(v)) for v in row[3:]], expected, row)
        self.assertFalse(os.path.exists(self.parts("local.csv")))
        self.assertEqual(sorted(os.listdir(self.folder)), ["design.csv", "local.csv", "slurm"])
        # RESULTS has the mode that open() gives a new file.
        self.assertEqual(os.stat(self.path("local.csv")).st_mode, os.stat(self.design).st_mode)

    def test_cluster_writes_the_bytes_of_local(self):
        expected = self.local()
        run = self.sweep(self.design, "results.csv", "--tasks", "3", BATCH)
        self.assertEqual(self.read("results.csv"), expected)
        self.assertEqual(sorted(self.tasks_run()), [(1, 0), (1, 1), (1, 2)])
        self.assertIn("42 points, 42 points evaluated in", run.stdout)
        self.assertFalse(os.path.exists(self.parts()))

    def leave_parts(self, *args):
        """A sweep of 4 tasks whose task 1 leaves no part: status 2, parts kept."""
        self.sweep(self.design, "results.csv", "--tasks", "4", "--retries", "0", *args, BATCH,
                   status=2, env={"FAKE_SKIP": "1"})
        self.assertFalse(os.path.exists(self.path("results.csv")))

    def test_a_damaged_part_is_evaluated_again(self):
        expected = self.local()
        damages = {
            "cut 20 bytes": lambda part: part[:-20],
            "cut at a row": lambda part: part[: part.rindex(b"\n", 0, -1) + 1],
            "no row": lambda part: part[: part.index(b"\n") + 1],
            "a row too many": lambda part: part + part.splitlines(True)[-1],
            "status 2": lambda part: part.replace(b",0,", b",2,", 1),
            "status 1 with numbers": lambda part: part.replace(b",0,", b",1,", 1),
            "a number that is not": lambda part: field(part, 8, b"zero"),
            "another point": lambda part: field(part, 0, b"0.123"),
            "no header": lambda part: part[part.index(b"\n") + 1:],
            "empty": lambda part: b"",
            "NULs in x1": lambda part: part[:len(HEADER)] + b"\0" * 4 + part[len(HEADER) + 4:],
            "no x1 or x2": lambda part: field(field(part, 0, b""), 1, b""),
            "x1 not a number": lambda part: field(part, 0, b"0.5x"),
        }
        # Task 0 leaves no part; tasks 1 to 10 each a part then damaged; the last is whole.
        tasks = str(len(damages) + 2)
        self.sweep(self.design, "results.csv", "--tasks", tasks, "--retries", "0", BATCH, status=2,
                   env={"FAKE_SKIP": "0"})
        for task, damage in enumerate(damages.values(), 1):
            with open(self.part(task), "rb") as file:
                whole = file.read()
            self.assertTrue(whole.startswith(b"x1,x2,status,f1,f2,df1_dx1,df1_dx2,df2_dx1,df2_dx2\n"))
            with open(self.part(task), "wb") as file:
                file.write(damage(whole))
        run = self.sweep(self.design, "results.csv", "--tasks", tasks, "--retries", "0", BATCH)
        for task, what in enumerate(damages, 1):
            self.assertIn(f"part of task {task} is damaged", run.stdout, what)
        self.assertNotIn(f"part of task {len(damages) + 1} is damaged", run.stdout)
        self.assertEqual(sorted(t for j, t in self.tasks_run() if j == 2), list(range(len(damages) + 1)))
        self.assertEqual(self.read("results.csv"), expected)

    def test_a_rerun_takes_its_points_from_the_design(self):
        # The sweep's copy of the points, cut or edited after a run that
        # stopped: the same command again evaluates the design's points,
        # the missing task's (10 to 20) and the others'.
        expected = self.local()
        edits = {
            "cut": lambda lines: lines[:30],
            "a point of the missing task": lambda lines: lines[:15] + [b"0.5,0.5\n"] + lines[16:],
            "a point of a part": lambda lines: lines[:35] + [b"0.5,0.5\n"] + lines[36:],
            "empty": lambda lines: [],
        }
        for what, edit in edits.items():
            with self.subTest(what):
                shutil.rmtree(self.parts(), ignore_errors=True)
                if os.path.exists(self.path("results.csv")):
                    os.unlink(self.path("results.csv"))
                self.leave_parts()
                points = os.path.join(self.parts(), "points.csv")
                with open(points, "rb") as file:
                    lines = file.readlines()
                self.assertEqual(len(lines), 42)
                with open(points, "wb") as file:
                    file.writelines(edit(lines))
                self.sweep(self.design, "results.csv", "--tasks", "4", BATCH)
                self.assertEqual(self.read("results.csv"), expected)

    def test_a_damaged_sweep_json_is_written_again_and_the_parts_kept(self):
        # sweep.json lost its bytes in a crash: the same command again
        # takes the parts of its own sweep and runs the missing task (1)
        # alone; another command (-n) takes none of them.
        expected = self.local()
        for what, cut, args, rerun in (("empty", 0, [], [1]), ("cut", 40, [], [1]),
                                       ("empty, another command", 0, ["-n"], [0, 1, 2, 3])):
            with self.subTest(what):
                shutil.rmtree(self.parts(), ignore_errors=True)
                self.leave_parts()
                sweep_json = os.path.join(self.parts(), "sweep.json")
                with open(sweep_json, "r+b") as file:
                    file.truncate(cut)
                jobs = len(self.tasks_run())
                run = self.sweep(self.design, "results.csv", "--tasks", "4", *args, BATCH)
                self.assertIn(f"{self.parts()}/sweep.json was damaged: written again from the design and this "
                              f"command, {4 - len(rerun)} part(s) of this sweep kept\n", run.stdout)
                self.assertEqual(sorted(t for _, t in self.tasks_run()[jobs:]), rerun)
                self.assertEqual(self.read("results.csv"), self.local(*args) if args else expected)
                os.unlink(self.path("results.csv"))

    def test_a_part_of_another_sweep_is_ignored(self):
        # A sweep with -n stops; the same files without -n start afresh. A
        # task of the first, still running, starts in the new folder, and a
        # part of the first lands there.
        expected = self.local()
        self.assertNotEqual(expected, self.local("-n"))
        self.leave_parts("-n")
        with open(os.path.join(self.parts(), "sweep.json")) as file:
            first = json.load(file)["id"]
        shutil.copy(self.part(0), self.path("stray.csv"))
        late = (f"SLURM_ARRAY_TASK_ID=1 {PYTHON} {SWEEP} --array-task {self.parts()} {first} 2>{self.path('late.err')}; "
                f"cp {self.path('stray.csv')} {self.parts()}/part-0-{first}.csv")
        self.sweep(self.design, "results.csv", "--tasks", "4", BATCH, env={"FAKE_AFTER": late})
        self.assertEqual(self.read("results.csv"), expected)
        self.assertIn(b"now holds another sweep; nothing done", self.read("late.err"))

    def test_a_task_writing_late_cannot_fail_the_cleanup(self):
        expected = self.local()
        writer = (f"{PYTHON} -c 'import os, time\n"
                  f"end = time.monotonic() + 3\n"
                  f"while time.monotonic() < end:\n"
                  f"    try: open(os.path.join(\"{self.parts()}\", \"late-%d\" % time.monotonic_ns()), \"w\").close()\n"
                  f"    except OSError: break\n' &")
        for _ in range(3):
            self.sweep(self.design, "results.csv", "--tasks", "2", BATCH, env={"FAKE_AFTER": writer})
            self.assertEqual(self.read("results.csv"), expected)
            time.sleep(0.2)
            self.assertFalse(os.path.exists(self.parts()) and not os.path.exists(self.parts() + "/sweep.json"))

    def test_stopped_sweep_names_its_job_and_a_rerun_waits_for_it(self):
        expected = self.local()
        sweeps = []

        def end():  # after a failure too: no job waiting for its gate, no sweep waiting for its job
            open(self.path("gate"), "w").close()
            for sweep in sweeps:
                sweep.kill()
                sweep.communicate()
        self.addCleanup(end)
        for signum in (signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal.Signals(signum).name):
                gate = self.path("gate")
                env = dict(self.env, FAKE_GATE=gate)
                sweep = subprocess.Popen([PYTHON, SWEEP, self.design, "results.csv", "--tasks", "3", BATCH],
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env,
                                         cwd=self.folder)
                sweeps.append(sweep)
                line = sweep.stdout.readline()
                self.assertRegex(line, r"^job \d+: 3 of 3 tasks")
                job = line.split(":")[0].split()[1]
                sweep.send_signal(signum)
                out, err = sweep.communicate(timeout=30)
                self.assertEqual(sweep.returncode, 2)
                self.assertEqual(err, f"slurm_sweep.py: stopped; job {job} goes on: run the same command "
                                      f"again to collect, or scancel {job}\n")
                again = subprocess.Popen([PYTHON, SWEEP, self.design, "results.csv", "--tasks", "3", BATCH],
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                         env=self.env, cwd=self.folder)
                sweeps.append(again)
                self.assertEqual(again.stdout.readline(),
                                 f"job {job} of an earlier run is still queued or running: waiting for it\n")
                open(gate, "w").close()
                out, err = again.communicate(timeout=60)
                self.assertEqual((again.returncode, err), (0, ""))
                self.assertEqual(out.splitlines()[0], "3 of 3 parts are already there, from an earlier run")
                self.assertIn("42 points, 0 points evaluated", out)
                self.assertEqual(sorted(t for j, t in self.tasks_run() if j == int(job)), [0, 1, 2])
                self.assertEqual(len(self.tasks_run()), 3 * (1 + (signum == signal.SIGHUP)))
                self.assertEqual(self.read("results.csv"), expected)
                os.unlink(gate)

    def test_a_second_sweep_on_the_same_results_stops_at_once(self):
        # A sweep waits for its job; a second on the same RESULTS, the
        # same command or another, stops with one line and leaves nothing.
        expected = self.local()
        gate = self.path("gate")
        first = subprocess.Popen([PYTHON, SWEEP, self.design, "results.csv", "--tasks", "3", BATCH],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                 env=dict(self.env, FAKE_GATE=gate), cwd=self.folder)

        def end():
            open(gate, "w").close()
            first.kill()
            first.communicate()
        self.addCleanup(end)
        self.assertRegex(first.stdout.readline(), r"^job 1: 3 of 3 tasks")
        before = sorted(os.listdir(self.folder)), sorted(os.listdir(self.parts()))  # the first's RESULTS is a temporary
        for args in (["--tasks", "3"], ["--tasks", "3", "-n"], ["--local"]):
            with self.subTest(args=args):
                run = subprocess.run([PYTHON, SWEEP, self.design, "results.csv", *args, BATCH], capture_output=True,
                                     text=True, env=self.env, cwd=self.folder, timeout=30)
                self.assertEqual((run.returncode, run.stdout, run.stderr),
                                 (2, "", "slurm_sweep.py: another sweep is running on results.csv: wait for it "
                                         "to end, or stop it first\n"))
                self.assertEqual((sorted(os.listdir(self.folder)), sorted(os.listdir(self.parts()))), before)
        open(gate, "w").close()
        out, err = first.communicate(timeout=60)
        self.assertEqual((first.returncode, err), (0, ""))
        self.assertEqual(self.read("results.csv"), expected)
        self.assertEqual([job for job, _ in self.tasks_run()], [1, 1, 1])

    def test_two_sweeps_started_at_once(self):
        # Whichever is first, RESULTS is right, the other stops with one
        # line, and no folder of either is left behind.
        tables = {(): self.local(), ("-n",): self.local("-n")}
        os.unlink(self.path("local.csv"))
        for round in range(4):
            with self.subTest(round=round):
                runs = [subprocess.Popen([PYTHON, SWEEP, self.design, "results.csv", "--local", *args, BATCH],
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, cwd=self.folder)
                        for args in tables]
                ended = [(run.wait(timeout=60), run.communicate()[1]) for run in runs]
                for status, err in ended:
                    self.assertIn((status, err), [(0, ""), (2, "slurm_sweep.py: another sweep is running on "
                                                           "results.csv: wait for it to end, or stop it first\n")])
                self.assertIn(0, [status for status, _ in ended])
                self.assertIn(self.read("results.csv"), [table for (status, _), table in zip(ended, tables.values())
                                                         if status == 0])
                self.assertEqual(sorted(os.listdir(self.folder)), ["design.csv", "results.csv", "slurm"])
                os.unlink(self.path("results.csv"))

    def on_a_terminal(self, args, env=None, when=None, then=None):
        """Runs the sweep with standard error on a pseudo-terminal; returns
        its standard output and what the terminal got. `then` runs once the
        terminal has shown the text `when`."""
        master, slave = pty.openpty()
        sweep = subprocess.Popen([PYTHON, SWEEP, *args], stdout=subprocess.PIPE, stderr=slave, text=True,
                                 env=dict(self.env, **(env or {})), cwd=self.folder)
        os.close(slave)
        shown, deadline = b"", time.monotonic() + 60
        try:
            while time.monotonic() < deadline:
                if select.select([master], [], [], 1)[0]:
                    try:
                        more = os.read(master, 4096)
                    except OSError:  # the sweep has ended and closed the terminal
                        break
                    if not more:
                        break
                    shown += more
                if when and when in shown:
                    then()
                    when = None
            out = sweep.communicate(timeout=60)[0]
        finally:
            os.close(master)
            sweep.kill()
        self.assertEqual(sweep.returncode, 0, shown)
        return out, shown.decode()

    def test_a_progress_line_on_a_terminal_alone(self):
        # The job waits in the queue, then runs; the line says so, and is
        # cleared at the end. Without a terminal, nothing.
        expected = self.local()
        gate = self.path("gate")
        self.addCleanup(lambda: open(gate, "w").close())
        out, shown = self.on_a_terminal([self.design, "results.csv", "--tasks", "3", BATCH], {"FAKE_GATE": gate},
                                        b"PENDING", lambda: open(gate, "w").close())
        self.assertRegex(out, r"^job 1: 3 of 3 tasks \(0-2\), 14 points each\nresults.csv: 42 points, 42 points evaluated in")
        self.assertTrue(shown.startswith("\rjob 1 PENDING: 0 of 3 tasks done, 0 of 42 points\x1b[K"), shown)
        self.assertRegex(shown, r"^(\r[^\r]*\x1b\[K)+\r\x1b\[K$")
        self.assertEqual(self.read("results.csv"), expected)
        # --local, on a program that takes 2.5 s to start: a line at once,
        # then one a second at most, with the rate once points have gone.
        slow = self.path("slow")
        with open(slow, "w") as file:
            file.write(f"#!/bin/sh\nsleep 2.5\nexec {BATCH} \"$@\"\n")
        os.chmod(slow, 0o755)
        started = time.monotonic()
        out, shown = self.on_a_terminal([self.design, "local-2.csv", "--local", "--tasks", "2", slow])
        lines = shown.split("\r")[1:]
        self.assertEqual(lines[-1], "\x1b[K")
        self.assertTrue(3 <= len(lines) <= time.monotonic() - started + 2, lines)
        for line in lines[:-1]:
            self.assertRegex(line, r"^[0-2] of 2 tasks done, \d+ of 42 points(, \d+ points per second, \d+ s left)?\x1b\[K$")
        self.assertRegex(lines[-2], r"points per second")
        self.assertEqual(self.read("local-2.csv"), expected)
        run = self.sweep(self.design, "local-3.csv", "--local", "--tasks", "2", slow)
        self.assertEqual(run.stderr, "")

    def test_results_that_cannot_be_written_fail_before_any_evaluation(self):
        open(self.path("file"), "w").close()
        os.mkdir(self.path("folder"))
        for results, said in (("file/results.csv", "Not a directory"),
                              ("no-such-folder/results.csv", "No such file or directory"),
                              ("folder", "it is a folder")):
            for where in (["--local"], ["--tasks", "2"]):
                with self.subTest(results=results, where=where):
                    run = self.sweep(self.design, results, *where, BATCH, status=2)
                    self.assertEqual(run.stderr, f"slurm_sweep.py: cannot write {results}: {said}\n")
                    self.assertEqual(self.tasks_run(), [])
        self.assertEqual(sorted(os.listdir(self.folder)), ["design.csv", "file", "folder", "slurm"])

    def test_a_results_name_of_250_bytes(self):
        expected = self.local()
        name = "r" * 246 + ".csv"
        for where in (["--local"], ["--tasks", "2"]):
            with self.subTest(where=where):
                self.sweep(self.design, name, *where, BATCH)
                self.assertEqual(self.read(name), expected)
                os.unlink(self.path(name))
        self.assertEqual(sorted(os.listdir(self.folder)), ["design.csv", "local.csv", "slurm"])

    def test_memory_does_not_grow_with_the_design(self):
        # Ten times the points, the same peak: anything kept a point, even
        # a pair of short texts (over 100 bytes in Python), shows as more
        # than 9 MB here.
        peaks = {}
        for count in (10**4, 10**5):
            design(self.path(f"{count}.csv"), count)
            measure = ("import resource, subprocess, sys\n"
                       "subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL)\n"
                       "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
            run = subprocess.run([PYTHON, "-c", measure, PYTHON, SWEEP, f"{count}.csv", "r.csv", "--local", BATCH],
                                 capture_output=True, text=True, cwd=self.folder, check=True)
            peaks[count] = int(run.stdout)  # KiB
        self.assertLess(peaks[10**5], peaks[10**4] + 4 * 1024, peaks)

    def test_the_documented_order_of_arguments(self):
        expected = self.local()
        self.sweep(self.design, "a.csv", "--tasks", "2", "--retries", "1", "--local", BATCH)
        self.assertEqual(self.read("a.csv"), expected)
        # As docs/cluster.md writes it.
        self.sweep(self.design, "b.csv", "--tasks", "20", "--partition", "short", "--time", "00:30:00",
                   "--account", "myproject", BATCH, "--", "--qos=long")
        self.assertEqual(self.read("b.csv"), expected)
        with open(os.path.join(self.slurm, "jobs.log")) as file:
            args = json.loads(file.readline())["args"]
        for option in ("--partition=short", "--time=00:30:00", "--account=myproject", "--qos=long"):
            self.assertIn(option, args)

    def test_local_runs_as_many_tasks_as_asked_and_writes_the_same_bytes(self):
        expected = self.local()
        counted = self.path("counted")
        with open(counted, "w") as file:
            file.write(f"#!/bin/sh\necho run >>{self.path('runs.log')}\nexec {BATCH} \"$@\"\n")
        os.chmod(counted, 0o755)
        for tasks in (1, 3, 7):
            with self.subTest(tasks=tasks):
                run = self.sweep(self.design, "a.csv", "--local", "--tasks", str(tasks), counted)
                self.assertTrue(run.stdout.endswith(f", here, {tasks} at a time\n"), run.stdout)
                self.assertEqual(self.read("a.csv"), expected)
                with open(self.path("runs.log")) as file:
                    self.assertEqual(len(file.readlines()), tasks)
                os.unlink(self.path("runs.log"))

    def test_local_takes_up_a_stopped_cluster_sweep_of_as_many_tasks(self):
        expected = self.local()
        self.leave_parts()
        run = self.sweep(self.design, "results.csv", "--local", "--tasks", "4", BATCH)
        self.assertIn("results.csv: 42 points, 11 points evaluated in", run.stdout)
        self.assertEqual(self.read("results.csv"), expected)

    def test_local_refuses_the_options_for_sbatch(self):
        cases = [(["--partition", "short"], "--partition"), (["--time", "00:30:00"], "--time"),
                 (["--account", "me", "--time=1"], "--time, --account"),
                 (["--", "--qos=long"], "arguments after --"),
                 (["--partition=p", "--", "--qos=long"], "--partition, arguments after --")]
        for args, named in cases:
            with self.subTest(args=args):
                run = self.sweep(self.design, "r.csv", "--local", BATCH, *args, status=2)
                self.assertEqual(run.stderr, f"slurm_sweep.py: {named}: for sbatch, and --local submits no job\n")
        self.assertEqual(sorted(os.listdir(self.folder)), ["design.csv", "slurm"])

    def test_a_program_named_qel_morvak_means_the_batch_program_beside_it(self):
        os.mkdir(self.path("bin"))
        os.symlink(BATCH, self.path("bin/qel_morvak_batch"))
        self.sweep(self.design, "a.csv", "--local", "bin/qel_morvak")
        self.assertEqual(self.read("a.csv"), self.local())

    def test_counts_and_rate_say_what_this_run_did(self):
        with open(self.path("one.csv"), "w") as file:
            file.write("x1,x2\n0.5,0.5\n")
        run = self.sweep(self.path("one.csv"), "one-out.csv", "--local", BATCH)
        self.assertRegex(run.stdout, r"^one-out.csv: 1 point, 1 point evaluated in [0-9.]+ s \(\d+ points per second\)")
        self.leave_parts()
        run = self.sweep(self.design, "results.csv", "--tasks", "4", BATCH)
        self.assertIn("results.csv: 42 points, 11 points evaluated in", run.stdout)

    def test_a_failed_submission_leaves_no_parts(self):
        run = self.sweep(self.design, "results.csv", "--partition", "nowhere", BATCH, status=2,
                         env={"FAKE_SBATCH_FAIL": "1"})
        self.assertIn("sbatch failed: sbatch: error: Batch job submission failed: Invalid partition", run.stderr)
        self.assertEqual(sorted(os.listdir(self.folder)), ["design.csv", "slurm"])
        # After an earlier run's parts, they stay.
        self.leave_parts()
        self.sweep(self.design, "results.csv", "--tasks", "4", BATCH, status=2, env={"FAKE_SBATCH_FAIL": "1"})
        self.assertTrue(os.path.exists(self.part(0)))

    def test_one_line_and_status_2(self):
        cases = {
            "x1,x2\n0.1,0.1\n0.2,0.2,0.3\n": "d.csv, line 3: 3 fields, not 2",
            "x1,x2\n0.1,0.1\n\n0.5,half\n": "d.csv, line 4: x2 'half' is not a number",
            "x1,x2\nnan,0.5\n": "d.csv, line 2: x1 is NaN, which no script can hold",
            "X1,X2\n0.1,0.1\n": "d.csv, line 1: the header must be x1,x2",
            "": "d.csv, line 1: the header must be x1,x2",
            "x1,x2\n0.25,0\r0.5,0.5\n": "d.csv, line 2: a carriage return within the line (lines end with LF or CR LF)",
            "x1,x2\r0.25,0\r": "d.csv, line 1: a carriage return within the line (lines end with LF or CR LF)",
            f'x1,x2\n"{"1" * 200000}",0\n': "d.csv, line 2: field larger than field limit (131072)",
        }
        for text, said in cases.items():
            with self.subTest(said):
                with open(self.path("d.csv"), "w") as file:
                    file.write(text)
                run = self.sweep("d.csv", "r.csv", "--local", BATCH, status=2)
                self.assertEqual(run.stderr, f"slurm_sweep.py: {said}\n")
        run = self.sweep(self.design, "r.csv", "--local", self.path("no-such-program"), status=2)
        self.assertIn(f"cannot run {self.path('no-such-program')}: no executable file at that path", run.stderr)
        with open(self.path("failing"), "w") as file:
            file.write("#!/bin/sh\ncat >/dev/null\necho first >&2\necho the last word >&2\nexit 3\n")
        os.chmod(self.path("failing"), 0o755)
        run = self.sweep(self.design, "r.csv", "--local", self.path("failing"), status=2)
        self.assertEqual(run.stderr, f"slurm_sweep.py: {self.path('failing')} ended with status 3: the last word\n")
        run = self.sweep(self.design, "r.csv", BATCH, status=2, env={"PATH": "/nowhere"})
        self.assertIn("no sbatch or squeue on PATH", run.stderr)
        self.assertEqual(sorted(os.listdir(self.folder)), ["d.csv", "design.csv", "failing", "slurm"])

    def test_a_task_that_keeps_failing(self):
        expected = self.local()
        run = self.sweep(self.design, "results.csv", "--tasks", "4", "--retries", "1", BATCH, status=2,
                         env={"FAKE_SKIP": "3"})
        self.assertIn("1 task(s) still failed after 1 retries (task 3)", run.stderr)
        self.assertEqual(sorted(self.tasks_run()), [(1, 0), (1, 1), (1, 2)])
        run = self.sweep(self.design, "results.csv", "--tasks", "4", BATCH)
        self.assertRegex(run.stdout, r"job 3: 1 of 4 tasks \(3\), 10 to 11 points each")
        self.assertEqual(self.read("results.csv"), expected)


if __name__ == "__main__":
    unittest.main()
