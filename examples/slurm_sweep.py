#!/usr/bin/python3
"""Evaluate a table of design points on a Slurm cluster, every point once,
and gather the results in one table.

    /usr/bin/python3 slurm_sweep.py DESIGN RESULTS [--tasks K] [--retries R]
        [--local] [-n] [--partition P] [--time T] [--account A] [PROGRAM]
        [-- SBATCH_OPTION...]

DESIGN is a CSV file with the header x1,x2 and one point per row. The sweep
submits one array job of K tasks (sbatch); each task runs qel_morvak_batch
once on its share of the points and writes its part of the results
atomically. The sweep waits for the job, checks every row of every part,
submits again only the tasks whose part is missing or damaged (up to R
times), and joins the parts into RESULTS, the batch program's table:

    x1,x2,status,f1,f2,df1_dx1,df1_dx2,df2_dx1,df2_dx2

one row per design row, in the design's order. status is 0, or 1 for a
point that the domain rules refuse (the numbers are empty then). Every
number is a full double, written as the shortest text that reads back as
the same bits (inf, -inf, nan, -nan included): not the report's seven
digits.

--local runs the same tasks on this machine's cores instead, and writes the
same bytes. -n refuses the notch too. PROGRAM is the qel_morvak_batch
executable, at the same path on every node (default: as the Python module
finds it; a qel_morvak given here means the qel_morvak_batch beside it).
--partition, --time, --account and every argument after "--" go to sbatch
as they are, and so do sbatch's SBATCH_* environment variables.

The parts are kept in RESULTS.parts, which must be on a file system that
every node sees. sweep.json there names the sweep and its jobs; a task
writes only a part that carries its sweep's name. A sweep that stops
(status 2, Ctrl-C, a lost login) leaves them there: the same command again
waits for the jobs still queued and submits only the tasks with no whole
part.

Exit status 0 when every point has its row; otherwise one line on standard
error and status 2.
"""
import argparse
import concurrent.futures
import csv
import hashlib
import itertools
import json
import math
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import uuid

# The module qel_morvak finds the program. In a checkout, and where the
# examples are installed, it sits in python/ beside this folder (and no
# __pycache__ is written there); elsewhere the one installed with pip is used.
MODULE = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "python")
if os.path.isfile(os.path.join(MODULE, "qel_morvak", "__init__.py")):
    sys.path.insert(0, os.path.normpath(MODULE))
    sys.dont_write_bytecode = True
import qel_morvak  # noqa: E402

HEADER = "x1,x2,status,f1,f2,df1_dx1,df1_dx2,df2_dx1,df2_dx2\n"
TASK_OPTION = "--array-task"  # how a task of the job starts this file; not for users
NAME = os.path.basename(sys.argv[0]) if sys.argv and sys.argv[0] else "slurm_sweep.py"
# A number as the batch program reads it; other texts that Python reads
# (inf, 1_000) are handed over as their double's repr.
NUMBER = re.compile(r"[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?")
PLAIN_ROW = re.compile(rb"[ \t]*(?:N)[ \t]*,[ \t]*(?:N)[ \t]*\r?\n?".replace(b"N", NUMBER.pattern.encode()))
# A row of the batch program's table, its numbers as it writes them.
TABLE_ROW = re.compile(rb"([^,]*),([^,]*),(?:0(?:,(?:-?inf|-?nan|-?[0-9.]+(?:e[+-][0-9]+)?)){6}|1,,,,,,)\n")


class SweepError(Exception):
    """Why the sweep cannot go on, in one line."""


def plural(n):
    return f"{n} point" + ("" if n == 1 else "s")


def share(count, tasks, task):
    """The rows [start, end) of the design that task number `task` evaluates."""
    return task * count // tasks, (task + 1) * count // tasks


def write_points(design, out):
    """Checks the design, row by row, and writes its points to `out` as the
    batch program's input lines. Returns (count, sha256 of those lines)."""
    digest, count, header = hashlib.sha256(), 0, None
    try:
        with open(design, "rb") as file:
            for number, line in enumerate(file, 1):
                if PLAIN_ROW.fullmatch(line) and header:
                    point = line  # the common case, taken as it stands
                elif not line.strip(b"\r\n"):
                    continue  # an empty line
                elif header is None:
                    header = next(csv.reader([line.decode("utf-8-sig")]))
                    if [cell.strip() for cell in header] != ["x1", "x2"]:
                        raise SweepError(f"{design}, line {number}: the header must be x1,x2")
                    continue
                else:
                    point = design_row(next(csv.reader([line.decode()])), f"{design}, line {number}")
                out.write(point)
                digest.update(point)
                count += 1
    except OSError as error:
        raise SweepError(f"cannot read {design}: {error.strerror}") from None
    except UnicodeDecodeError:
        raise SweepError(f"{design} is not UTF-8 text") from None
    if header is None:
        raise SweepError(f"{design}, line 1: the header must be x1,x2")
    return count, digest.hexdigest()


def design_row(row, where):
    """The batch program's input line for a row of the design that is not
    plainly two numbers."""
    if len(row) != 2:
        raise SweepError(f"{where}: {len(row)} fields, not 2")
    texts = []
    for name, cell in zip(("x1", "x2"), row):
        try:
            value = float(cell)
        except ValueError:
            raise SweepError(f"{where}: {name} {cell!r} is not a number") from None
        if math.isnan(value):
            raise SweepError(f"{where}: {name} is NaN, which no script can hold")
        text = cell.strip(" \t")
        if not NUMBER.fullmatch(text):
            text = repr(value) if math.isfinite(value) else ("-1e999" if value < 0 else "1e999")
        texts.append(text)
    return f"{texts[0]},{texts[1]}\n".encode("ascii")


# --- One task: one run of the batch program on its share -----------------------


def run_share(parts, sweep, task):
    """Runs the batch program on the task's share of the points and writes
    its part, under a temporary name renamed when whole. Returns None, or
    why it failed."""
    start, end = share(sweep["count"], sweep["tasks"], task)
    part = os.path.join(parts, f"part-{task}-{sweep['id']}.csv")
    temporary = f"{part}.{os.getpid()}.tmp"
    command = [sweep["program"]] + (["-n"] if sweep["notch"] else [])
    try:
        with open(os.path.join(parts, "points.csv"), "rb") as file, open(temporary, "wb") as out, \
                tempfile.TemporaryFile() as errors:
            batch = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=out, stderr=errors)
            try:
                batch.stdin.writelines(itertools.islice(file, start, end))
                batch.stdin.close()
            except BrokenPipeError:
                pass
            status = batch.wait()
            os.fsync(out.fileno())
            errors.seek(0)
            said = errors.read().decode(errors="replace").strip().splitlines()
        if status != 0:
            return f"{sweep['program']} ended with status {status}" + (f": {said[-1]}" if said else "")
        os.replace(temporary, part)
    except OSError as error:
        return f"{error.strerror}: {error.filename or sweep['program']}"
    finally:
        if os.path.exists(temporary):
            os.unlink(temporary)
    return None


def run_task(parts, sweep_id):
    """The body of one array task."""
    if "SLURM_ARRAY_TASK_ID" not in os.environ:
        print(f"{NAME}: {TASK_OPTION} runs only in a task of the sweep's job array", file=sys.stderr)
        return 2
    task = int(os.environ["SLURM_ARRAY_TASK_ID"])
    try:
        with open(os.path.join(parts, "sweep.json")) as file:
            sweep = json.load(file)
    except (OSError, ValueError):
        sweep = {"id": None}
    if sweep["id"] != sweep_id:
        print(f"{NAME}: task {task}: {parts} now holds another sweep; nothing done", file=sys.stderr)
        return 1
    failure = run_share(parts, sweep, task)
    if failure is not None:
        with open(os.path.join(parts, f"error-{task}.txt"), "w") as file:
            file.write(failure + "\n")
        print(f"{NAME}: task {task}: {failure}", file=sys.stderr)
        return 1
    return 0


# --- Checking the parts ----------------------------------------------------------


def same(point, row):
    """Whether the texts are the same double, -0 told from 0."""
    point = point.strip(b" \t")
    return float(point) == float(row) and point.startswith(b"-") == row.startswith(b"-")


def damage(path, point_lines):
    """None when the part holds exactly one whole row for each point, in
    order; otherwise what is wrong, in a few words."""
    with open(path, "rb") as file:
        if file.readline() != HEADER.encode():
            return "its header is not the batch program's"
        for number, (point, row) in enumerate(itertools.zip_longest(point_lines, file), 2):
            if row is None:
                return f"it ends before line {number}"
            if point is None:
                return f"line {number} is one row too many"
            whole = TABLE_ROW.fullmatch(row)
            if not whole:
                return f"line {number} is not a whole row"
            x1, x2 = point.rstrip(b"\r\n").split(b",")
            if not (same(x1, whole[1]) and same(x2, whole[2])):
                return f"line {number} is not the point {x1.decode()},{x2.decode()}"
    return None


def whole_parts(parts, sweep, tasks, checked):
    """The tasks (among `tasks`) whose part is not there or damaged; a
    damaged part is removed, so that its task runs again."""
    missing = []
    for task in tasks:
        if task in checked:
            continue
        part = os.path.join(parts, f"part-{task}-{sweep['id']}.csv")
        if not os.path.exists(part):
            missing.append(task)
            continue
        start, end = share(sweep["count"], sweep["tasks"], task)
        with open(os.path.join(parts, "points.csv"), "rb") as file:
            wrong = damage(part, itertools.islice(file, start, end))
        if wrong is None:
            checked.add(task)
        else:
            print(f"part of task {task} is damaged ({wrong}): it is evaluated again", flush=True)
            os.unlink(part)
            missing.append(task)
    return missing


# --- The folder of the parts, and its sweep.json -----------------------------------


def parts_folder(results):
    """RESULTS.parts; for a name too long for that, one shortened with a hash."""
    folder, name = os.path.split(os.path.abspath(results))
    if len(os.fsencode(name)) + 6 > 255:
        name = os.fsencode(name)[:200].decode(errors="ignore") + "-" + hashlib.sha256(os.fsencode(name)).hexdigest()[:12]
    return os.path.join(folder, name + ".parts")


def write_json(path, sweep):
    with open(path + ".tmp", "w") as file:
        json.dump(sweep, file, indent=1)
        file.write("\n")
    os.replace(path + ".tmp", path)


def open_parts(parts, sweep, points_file):
    """Returns the sweep whose parts are kept in `parts`: an earlier run's of
    the very same sweep (same points, program, -n and tasks), or else this
    one, in a new folder (the points file is moved into it)."""
    try:
        with open(os.path.join(parts, "sweep.json")) as file:
            earlier = json.load(file)
    except FileNotFoundError:
        earlier = None
        if os.path.lexists(parts):
            raise SweepError(f"{parts} exists and holds no sweep; remove it or choose other RESULTS") from None
    except (OSError, ValueError) as error:
        raise SweepError(f"cannot read {parts}/sweep.json: {error}") from None
    if earlier is not None and all(earlier.get(key) == sweep[key] for key in ("points", "program", "notch", "tasks")):
        os.unlink(points_file)
        return earlier, False
    # A new folder gets its sweep.json before it takes the name: a folder of
    # that name always holds one.
    new = tempfile.mkdtemp(prefix=".sweep-", dir=os.path.dirname(parts))
    os.replace(points_file, os.path.join(new, "points.csv"))
    write_json(os.path.join(new, "sweep.json"), sweep)
    if earlier is not None:
        print(f"{parts} held another sweep (jobs {', '.join(earlier['jobs']) or 'none'}); starting afresh")
        remove(parts)
    os.replace(new, parts)
    return sweep, True


def remove(folder):
    """Removes the folder, as far as it can; a task still writing into it
    cannot make this fail."""
    try:
        aside = tempfile.mkdtemp(prefix=".sweep-", dir=os.path.dirname(folder))
    except OSError:
        return
    try:
        os.replace(folder, os.path.join(aside, "old"))
    except OSError:
        pass
    shutil.rmtree(aside, ignore_errors=True)


# --- On the cluster ----------------------------------------------------------------


def array_list(tasks):
    """sbatch's --array list of task numbers: 0-3,7,9-10."""
    ranges = []
    for task in sorted(tasks):
        if ranges and ranges[-1][1] == task - 1:
            ranges[-1][1] = task
        else:
            ranges.append([task, task])
    return ",".join(str(a) if a == b else f"{a}-{b}" for a, b in ranges)


def submit(sbatch, parts, sweep, tasks, options):
    """Submits the array job of the given task numbers; returns its id."""
    task = f"exec {shlex.quote(sys.executable)} {shlex.quote(os.path.abspath(__file__))} {TASK_OPTION} " \
           f"{shlex.quote(parts)} {sweep['id']}"
    command = [sbatch, "--parsable", f"--array={array_list(tasks)}", "--job-name=slurm_sweep",
               f"--output={os.path.join(parts, 'slurm-%A_%a.out')}", *options, "--wrap", task]
    run = subprocess.run(command, capture_output=True, text=True)
    if run.returncode != 0:
        said = run.stderr.strip().splitlines() or [f"exit status {run.returncode}"]
        raise SweepError(f"sbatch failed: {said[-1]}")
    return run.stdout.strip().split(";")[0]


def listed(job):
    """Whether squeue still lists a task of the job."""
    for failures in range(10):
        run = subprocess.run(["squeue", "--noheader", "--jobs", job, "--format=%i"],
                             capture_output=True, text=True)
        if run.returncode == 0:
            return bool(run.stdout.strip())
        if "Invalid job id" in run.stderr:
            return False  # finished, and already forgotten by the controller
        time.sleep(1)
    said = run.stderr.strip().splitlines() or [f"exit status {run.returncode}"]
    raise SweepError(f"squeue failed 10 times: {said[-1]}")


def wait_for(job):
    pause = 0.25
    while listed(job):
        time.sleep(pause)
        pause = min(pause * 1.25, 5.0)  # quick for short jobs, gentle on the controller


def why(parts, job, task):
    """What a failed task left behind: its error, or where its log is."""
    try:
        with open(os.path.join(parts, f"error-{task}.txt")) as file:
            return file.read().strip()
    except OSError:
        return f"see {os.path.join(parts, f'slurm-{job}_{task}.out')}"


def on_cluster(parts, sweep, args, options, checked, running):
    """Runs the tasks with no whole part as array jobs; returns the number of
    points they evaluated."""
    sbatch = shutil.which("sbatch")
    if sbatch is None or shutil.which("squeue") is None:
        raise SweepError("no sbatch or squeue on PATH: run on a Slurm login node, or use --local")
    for job in sweep["jobs"]:
        if listed(job):
            print(f"job {job} of an earlier run is still queued or running: waiting for it", flush=True)
            running.append(job)
            wait_for(job)
            running.remove(job)
    tasks = sweep["tasks"]
    low, high = sweep["count"] // tasks, -(-sweep["count"] // tasks)
    each = str(low) if low == high else f"{low} to {high}"
    missing = whole_parts(parts, sweep, range(tasks), checked)
    if len(missing) < tasks:
        print(f"{tasks - len(missing)} of {tasks} parts are already there, from an earlier run")
    evaluated, submissions, job = 0, 0, None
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
        job = submit(sbatch, parts, sweep, missing, options)
        running.append(job)
        sweep["jobs"].append(job)
        write_json(os.path.join(parts, "sweep.json"), sweep)
        print(f"job {job}: {len(missing)} of {tasks} tasks ({array_list(missing)}), {each} points each",
              flush=True)
        submissions += 1
        evaluated += sum(share(sweep["count"], tasks, t)[1] - share(sweep["count"], tasks, t)[0] for t in missing)
        wait_for(job)
        running.remove(job)
        missing = whole_parts(parts, sweep, missing, checked)
        if missing:
            print(f"job {job}: no whole part from {len(missing)} task(s) ({array_list(missing)})", flush=True)
    return evaluated, f"{tasks} tasks, {submissions} submission(s)"


def here(parts, sweep, checked):
    """Runs the tasks with no whole part on this machine, at once."""
    missing = whole_parts(parts, sweep, range(sweep["tasks"]), checked)
    with concurrent.futures.ThreadPoolExecutor(sweep["tasks"]) as pool:
        failures = [f for f in pool.map(lambda task: run_share(parts, sweep, task), missing) if f]
    if failures:
        raise SweepError(failures[0])
    if whole_parts(parts, sweep, missing, checked):
        raise SweepError(f"{sweep['program']} wrote a damaged table")
    count = sweep["count"]
    return sum(share(count, sweep["tasks"], t)[1] - share(count, sweep["tasks"], t)[0] for t in missing)


def join_parts(parts, sweep, file):
    """Writes the table: the header, then each part's rows after its own."""
    file.write(HEADER.encode())
    for task in range(sweep["tasks"]):
        with open(os.path.join(parts, f"part-{task}-{sweep['id']}.csv"), "rb") as part:
            part.readline()
            shutil.copyfileobj(part, file, 1 << 20)
    file.flush()
    os.fsync(file.fileno())


# --- The command line --------------------------------------------------------------


def arguments(argv):
    """The parsed command line, and the options for sbatch."""
    options = []
    if "--" in argv:
        argv, options = argv[: argv.index("--")], argv[argv.index("--") + 1:]
    parser = argparse.ArgumentParser(
        description="Evaluate a design of points on a Slurm cluster (or here, with --local).",
        epilog="Arguments after -- go to sbatch as they are.")
    parser.add_argument("design", metavar="DESIGN", help="CSV file with the header x1,x2")
    parser.add_argument("results", metavar="RESULTS", help="CSV file to write")
    parser.add_argument("program", metavar="PROGRAM", nargs="?",
                        help="the qel_morvak_batch executable, at the same path on every node")
    parser.add_argument("--tasks", type=int, default=10, metavar="K",
                        help="array tasks the points are shared among (default 10)")
    parser.add_argument("--retries", type=int, default=2, metavar="R",
                        help="times to submit again the tasks that left no whole part (default 2)")
    parser.add_argument("--local", action="store_true", help="evaluate on this machine's cores")
    parser.add_argument("-n", dest="notch", action="store_true", help="refuse the notch too")
    for option in ("--partition", "--time", "--account"):
        parser.add_argument(option, help="passed to sbatch")
    args = parser.parse_intermixed_args(argv)  # PROGRAM may come after the options
    if args.tasks < 1 or args.retries < 0:
        parser.error("--tasks must be 1 or more, --retries 0 or more")
    options = [f"--{name}={getattr(args, name)}" for name in ("partition", "time", "account")
               if getattr(args, name) is not None] + options
    return args, options


def batch_program(name):
    """The batch program's path; a qel_morvak means the batch program beside it."""
    if name and os.path.basename(name) in ("qel_morvak", "qel_morvak.exe"):
        name = os.path.join(os.path.dirname(name), "qel_morvak_batch")
    program = qel_morvak.program(name or "qel_morvak_batch")
    return os.path.abspath(program) if os.sep in program else program  # the nodes run it from elsewhere


def main():
    argv = sys.argv[1:]
    if argv[:1] == [TASK_OPTION] and len(argv) == 3:
        return run_task(argv[1], argv[2])
    args, options = arguments(argv)
    signal.signal(signal.SIGHUP, signal.default_int_handler)  # a lost login stops as Ctrl-C does
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    started, results, running, temporary = time.monotonic(), args.results, [], []
    try:
        program = batch_program(args.program)
        # RESULTS is opened before the first evaluation, under a short name
        # beside it: a folder that takes no file fails now, not at the end.
        if os.path.isdir(results):
            raise SweepError(f"cannot write {results}: it is a folder")
        try:
            for _ in range(2):
                temporary.append(tempfile.mkstemp(prefix=".sweep-", dir=os.path.dirname(os.path.abspath(results))))
        except OSError as error:
            raise SweepError(f"cannot write {results}: {error.strerror}") from None
        (output, output_path), (points, points_path) = temporary
        mask = os.umask(0)
        os.umask(mask)
        os.chmod(output_path, 0o666 & ~mask)  # as open() would make RESULTS, not mkstemp's 0600
        with os.fdopen(points, "wb") as file:
            count, digest = write_points(args.design, file)
        workers = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
        tasks = max(1, min(workers if args.local else args.tasks, count))
        sweep = {"id": uuid.uuid4().hex, "points": digest, "count": count, "program": program,
                 "notch": args.notch, "tasks": tasks, "jobs": []}
        parts = parts_folder(results)
        sweep, fresh = open_parts(parts, sweep, points_path)
        checked = set()
        try:
            if args.local:
                evaluated, how = here(parts, sweep, checked), f"here, {tasks} at a time"
            else:
                evaluated, how = on_cluster(parts, sweep, args, options, checked, running)
        except SweepError:
            if fresh and not sweep["jobs"]:
                remove(parts)  # nothing of it is worth keeping
            raise
        try:
            with os.fdopen(output, "wb") as file:
                join_parts(parts, sweep, file)
            os.replace(output_path, results)
        except OSError as error:
            raise SweepError(f"cannot write {results}: {error.strerror}") from None
        remove(parts)
    except KeyboardInterrupt:
        if running:
            print(f"{NAME}: stopped; job {running[-1]} goes on: run the same command again to collect, "
                  f"or scancel {running[-1]}", file=sys.stderr)
        else:
            print(f"{NAME}: stopped; run the same command again to go on", file=sys.stderr)
        return 2
    except (SweepError, qel_morvak.ProgramError) as error:
        print(f"{NAME}: {error}", file=sys.stderr)
        return 2
    except OSError as error:
        print(f"{NAME}: {results}: {error.strerror}", file=sys.stderr)
        return 2
    finally:
        for _, path in temporary:
            if os.path.exists(path):
                os.unlink(path)
    seconds = time.monotonic() - started
    rate = evaluated / seconds if seconds > 0 else 0.0
    print(f"{results}: {plural(count)}, {plural(evaluated)} evaluated in {seconds:.2f} s "
          f"({rate:.0f} points per second), {how}")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
