#!/usr/bin/python3
"""Evaluate a table of design points on a Slurm cluster, every point once,
and gather the results in one table.

    /usr/bin/python3 slurm_sweep.py DESIGN RESULTS [--tasks K] [--retries R]
        [--local] [-n] [--partition P] [--time T] [--account A] [PROGRAM]
        [-- SBATCH_OPTION...]

DESIGN is a CSV file with the header x1,x2 and one point per row. The sweep
submits one array job of K tasks (sbatch); each task evaluates its share of
the points, in order, and writes its part of the results atomically. The
sweep waits for the job, submits again only the tasks whose part is missing
(up to R times), and merges the parts into RESULTS:

    x1,x2,status,f1,f2,df1_dx1,df1_dx2,df2_dx1,df2_dx2

one row per design row, in the design's order, x1 and x2 as the design
wrote them. status is the program's exit status, 0 or 1 for a refused point
(the numbers are empty then); the numbers are the report's, as Python
floats (-inf and nan for the report's special texts).

--local evaluates on this machine's cores instead, and writes the same
bytes. -n runs the program with -n (the notch is refused). PROGRAM is the
qel_morvak executable, at the same path on every node (default: qel_morvak
as the Python module finds it). --partition, --time, --account and every
argument after "--" go to sbatch as they are, and so do sbatch's SBATCH_*
environment variables; Slurm's own configuration (SLURM_CONF or its
default) says where the cluster is.

The parts are kept in RESULTS.parts, which must be on a file system that
every node sees. A sweep that stops (status 2) leaves them there: the same
command again submits only the tasks whose part is missing.

Exit status 0 when every point has its row; otherwise one line on standard
error and status 2.
"""
import argparse
import concurrent.futures
import csv
import io
import json
import math
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

# The module qel_morvak runs the program. In a checkout, and where the
# examples are installed, it sits in python/ beside this folder (and no
# __pycache__ is written there); elsewhere the one installed with pip is used.
MODULE = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "python")
if os.path.isfile(os.path.join(MODULE, "qel_morvak", "__init__.py")):
    sys.path.insert(0, os.path.normpath(MODULE))
    sys.dont_write_bytecode = True
import qel_morvak  # noqa: E402

HEADER = ["x1", "x2", "status", "f1", "f2", "df1_dx1", "df1_dx2", "df2_dx1", "df2_dx2"]
MANIFEST = "sweep.json"
TASK_OPTION = "--array-task"  # how task.sh starts this file in a task; not for users
NAME = os.path.basename(sys.argv[0]) if sys.argv and sys.argv[0] else "slurm_sweep.py"


class SweepError(Exception):
    """Why the sweep cannot go on, in one line."""


# --- The design and the rows ---------------------------------------------------


def read_design(path):
    """The design's points, as the texts of its rows: [(x1, x2), ...]."""
    try:
        with open(path, newline="", encoding="utf-8-sig") as file:
            text = file.read()
    except OSError as error:
        raise SweepError(f"cannot read {path}: {error.strerror}") from None
    except UnicodeDecodeError:
        raise SweepError(f"{path} is not UTF-8 text") from None
    reader = csv.reader(io.StringIO(text, newline=""))
    points = []
    header = None
    for row in reader:
        line = reader.line_num
        if not row:
            continue  # an empty line
        if header is None:
            header = [cell.strip() for cell in row]
            if header != ["x1", "x2"]:
                raise SweepError(f"{path}, line {line}: the header must be x1,x2")
            continue
        if len(row) != 2:
            raise SweepError(f"{path}, line {line}: {len(row)} fields, not 2")
        for name, cell in zip(("x1", "x2"), row):
            try:
                value = float(cell)
            except ValueError:
                raise SweepError(f"{path}, line {line}: {name} {cell!r} is not a number") from None
            if math.isnan(value):
                raise SweepError(f"{path}, line {line}: {name} is NaN, which no script can hold")
        points.append((row[0], row[1]))
    if header is None:
        raise SweepError(f"{path}, line 1: the header must be x1,x2")
    return points


def evaluate_row(point, notch, program):
    """The results row of one point: one run of the program."""
    x1, x2 = point
    try:
        result = qel_morvak.evaluate(float(x1), float(x2), notch=notch, program=program)
    except qel_morvak.Refused:
        return [x1, x2, "1"] + [""] * 6
    numbers = result.f + result.jacobian[0] + result.jacobian[1]
    return [x1, x2, "0"] + [repr(float(v)) for v in numbers]


def evaluate_rows(points, notch, program, workers):
    """The rows of the points, in their order, `workers` runs at a time.
    Raises qel_morvak.ProgramError for a failure other than a refusal."""
    if workers <= 1:
        return [evaluate_row(point, notch, program) for point in points]
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        return list(pool.map(lambda point: evaluate_row(point, notch, program), points))


def csv_text(rows):
    out = io.StringIO()
    csv.writer(out, lineterminator="\n").writerows(rows)
    return out.getvalue()


def write_atomically(path, text):
    """Writes the file under a temporary name beside it, then renames it: a
    reader sees the whole file or none, even when the writer is killed."""
    folder = os.path.dirname(os.path.abspath(path))
    handle, temporary = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".", dir=folder)
    mask = os.umask(0)
    os.umask(mask)
    try:
        os.chmod(temporary, 0o666 & ~mask)  # as open() would make it, not mkstemp's 0600
        with os.fdopen(handle, "w", newline="") as file:
            file.write(text)
            file.flush()
            os.fsync(file.fileno())
        os.replace(temporary, path)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise


# --- One array task -----------------------------------------------------------


def share(count, tasks, task):
    """The rows [start, end) of the design that task number `task` evaluates."""
    return task * count // tasks, (task + 1) * count // tasks


def run_task(parts):
    """The body of one array task: evaluates its share and writes its part."""
    if "SLURM_ARRAY_TASK_ID" not in os.environ:
        print(f"{NAME}: {TASK_OPTION} runs only in a task of the sweep's job array", file=sys.stderr)
        return 2
    with open(os.path.join(parts, MANIFEST)) as file:
        sweep = json.load(file)
    task = int(os.environ["SLURM_ARRAY_TASK_ID"])
    start, end = share(len(sweep["points"]), sweep["tasks"], task)
    workers = int(os.environ.get("SLURM_CPUS_PER_TASK", "1"))
    try:
        rows = evaluate_rows(sweep["points"][start:end], sweep["notch"], sweep["program"], workers)
    except qel_morvak.ProgramError as error:
        write_atomically(os.path.join(parts, f"error-{task}.txt"), f"{error}\n")
        print(f"{NAME}: task {task}: {error}", file=sys.stderr)
        return 1
    write_atomically(os.path.join(parts, f"part-{task}.csv"), csv_text(rows))
    return 0


# --- The sweep on the cluster ---------------------------------------------------


def array_list(tasks):
    """sbatch's --array list of task numbers: 0-3,7,9-10."""
    ranges = []
    for task in sorted(tasks):
        if ranges and ranges[-1][1] == task - 1:
            ranges[-1][1] = task
        else:
            ranges.append([task, task])
    return ",".join(str(a) if a == b else f"{a}-{b}" for a, b in ranges)


def prepare_parts(parts, manifest):
    """Makes the parts folder for this sweep. The parts of an earlier run of
    the very same sweep (same points, program, -n and task count) are kept."""
    path = os.path.join(parts, MANIFEST)
    if os.path.isdir(parts):
        try:
            with open(path) as file:
                earlier = file.read()
        except OSError:
            raise SweepError(f"{parts} exists and holds no sweep; remove it or choose other RESULTS") from None
        if earlier == manifest:
            return
        shutil.rmtree(parts)
    try:
        os.mkdir(parts)
    except OSError as error:
        raise SweepError(f"cannot make {parts}: {error.strerror}") from None
    write_atomically(path, manifest)


def missing_parts(parts, tasks):
    return [t for t in range(tasks) if not os.path.exists(os.path.join(parts, f"part-{t}.csv"))]


def submit(sbatch, parts, tasks, options):
    """Submits the array job of the given task numbers; returns its id."""
    command = [sbatch, "--parsable", f"--array={array_list(tasks)}", "--job-name=slurm_sweep",
               f"--output={os.path.join(parts, 'slurm-%A_%a.out')}", *options,
               os.path.join(parts, "task.sh")]
    run = subprocess.run(command, capture_output=True, text=True)
    if run.returncode != 0:
        said = run.stderr.strip().splitlines() or [f"exit status {run.returncode}"]
        raise SweepError(f"sbatch failed: {said[-1]}")
    return run.stdout.strip().split(";")[0]


def wait_for(job):
    """Waits until no task of the job is pending or running."""
    squeue = shutil.which("squeue")
    if squeue is None:
        raise SweepError("no squeue on PATH")
    pause, failures = 0.25, 0
    while True:
        run = subprocess.run([squeue, "--noheader", "--jobs", job, "--format=%i"],
                             capture_output=True, text=True)
        if run.returncode == 0 and not run.stdout.strip():
            return
        if run.returncode != 0:
            if "Invalid job id" in run.stderr:
                return  # finished, and already forgotten by the controller
            failures += 1
            if failures == 10:
                said = run.stderr.strip().splitlines() or [f"exit status {run.returncode}"]
                raise SweepError(f"squeue failed 10 times: {said[-1]}")
        else:
            failures = 0
        time.sleep(pause)
        pause = min(pause * 1.25, 5.0)  # quick for short jobs, gentle on the controller


def why(parts, job, task):
    """What a failed task left behind: its error, or where its log is."""
    try:
        with open(os.path.join(parts, f"error-{task}.txt")) as file:
            return file.read().strip()
    except OSError:
        return f"see {os.path.join(parts, f'slurm-{job}_{task}.out')}"


def sweep_on_cluster(points, results, program, args, options):
    sbatch = shutil.which("sbatch")
    if sbatch is None:
        raise SweepError("no sbatch on PATH: run on a Slurm login node, or use --local")
    if not points:
        return [], 0, 0, None  # nothing to submit
    tasks = min(args.tasks, len(points))
    parts = os.path.abspath(results) + ".parts"
    manifest = json.dumps({"program": program, "notch": args.notch, "tasks": tasks,
                           "points": points}, indent=0) + "\n"
    prepare_parts(parts, manifest)
    with open(os.path.join(parts, "task.sh"), "w") as file:
        file.write(f"#!/bin/sh\nexec {shlex.quote(sys.executable)} "
                   f"{shlex.quote(os.path.abspath(__file__))} {TASK_OPTION} {shlex.quote(parts)}\n")
    low, high = len(points) // tasks, -(-len(points) // tasks)
    each = str(low) if low == high else f"{low} to {high}"
    missing = missing_parts(parts, tasks)
    if len(missing) < tasks:
        print(f"{tasks - len(missing)} of {tasks} parts are already there, from an earlier run")
    submissions = 0
    job = None
    while missing:
        if submissions > args.retries:
            shown = ", ".join(map(str, missing[:5])) + (" ..." if len(missing) > 5 else "")
            raise SweepError(f"{len(missing)} task(s) still failed after {args.retries} retries "
                             f"(task {shown}); task {missing[0]}: {why(parts, job, missing[0])}")
        for task in missing:
            try:
                os.unlink(os.path.join(parts, f"error-{task}.txt"))
            except FileNotFoundError:
                pass
        job = submit(sbatch, parts, missing, options)
        print(f"job {job}: {len(missing)} of {tasks} tasks ({array_list(missing)}), {each} points each",
              flush=True)
        submissions += 1
        wait_for(job)
        missing = missing_parts(parts, tasks)
        if missing:
            print(f"job {job}: no part from {len(missing)} task(s) ({array_list(missing)})", flush=True)
    rows = []
    for task in range(tasks):
        with open(os.path.join(parts, f"part-{task}.csv"), newline="") as file:
            part = list(csv.reader(file))
        start, end = share(len(points), tasks, task)
        if [row[:2] for row in part] != [list(p) for p in points[start:end]]:
            raise SweepError(f"{parts}/part-{task}.csv does not hold rows {start + 1} to {end} of the design")
        rows += part
    return rows, tasks, submissions, parts


# --- The command line ---------------------------------------------------------------


def main():
    argv = sys.argv[1:]
    if argv[:1] == [TASK_OPTION] and len(argv) == 2:
        return run_task(argv[1])
    options = []
    if "--" in argv:
        argv, options = argv[: argv.index("--")], argv[argv.index("--") + 1:]
    parser = argparse.ArgumentParser(
        description="Evaluate a design of points on a Slurm cluster (or here, with --local).",
        epilog="Arguments after -- go to sbatch as they are.")
    parser.add_argument("design", metavar="DESIGN", help="CSV file with the header x1,x2")
    parser.add_argument("results", metavar="RESULTS", help="CSV file to write")
    parser.add_argument("program", metavar="PROGRAM", nargs="?",
                        help="the qel_morvak executable, at the same path on every node")
    parser.add_argument("--tasks", type=int, default=10, metavar="K",
                        help="array tasks the points are shared among (default 10)")
    parser.add_argument("--retries", type=int, default=2, metavar="R",
                        help="times to submit again the tasks that left no part (default 2)")
    parser.add_argument("--local", action="store_true", help="evaluate on this machine's cores")
    parser.add_argument("-n", dest="notch", action="store_true", help="run qel_morvak with -n")
    for option in ("--partition", "--time", "--account"):
        parser.add_argument(option, help="passed to sbatch")
    args = parser.parse_args(argv)
    if args.tasks < 1 or args.retries < 0:
        parser.error("--tasks must be 1 or more, --retries 0 or more")
    options = [f"--{name}={getattr(args, name)}" for name in ("partition", "time", "account")
               if getattr(args, name) is not None] + options
    started = time.monotonic()
    try:
        points = read_design(args.design)
        program = qel_morvak.program(args.program)
        if os.sep in program:
            program = os.path.abspath(program)  # the nodes run it from elsewhere
        if args.local:
            workers = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
            rows = evaluate_rows(points, args.notch, program, workers)
            how = f"here, {workers} at a time"
        else:
            rows, tasks, submissions, parts = sweep_on_cluster(points, args.results, program, args, options)
            how = f"{tasks} tasks, {submissions} submission(s)"
        write_atomically(args.results, csv_text([HEADER] + rows))
        if not args.local and parts is not None:
            shutil.rmtree(parts)
    except (SweepError, qel_morvak.ProgramError) as error:
        print(f"{NAME}: {error}", file=sys.stderr)
        return 2
    except OSError as error:
        print(f"{NAME}: {error.filename or ''}: {error.strerror}", file=sys.stderr)
        return 2
    seconds = time.monotonic() - started
    rate = len(points) / seconds if seconds > 0 else 0.0
    print(f"{args.results}: {len(points)} points in {seconds:.2f} s ({rate:.0f} points per second), {how}")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
