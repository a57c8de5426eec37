"""The bookkeeping of slurm_sweep.py: what makes a sweep of many tasks safe
to stop, rerun and trust. slurm_sweep.py is the sweep itself; copy this file
beside it. Standard library only.

- The design: checked row by row and copied as the batch program's input
  lines (write_points), with a digest that names what the sweep evaluates.
- The parts folder, RESULTS.parts: its sweep.json names the sweep (a random
  identity, the digest, the program, -n, the number of tasks) and lists its
  jobs. open_parts goes on with an earlier run of the very same sweep, its
  points.csv written afresh from the design, or starts the folder afresh; a
  folder of that name always holds a sweep.json. A sweep holds the folder's
  lock while it runs: a second sweep on the same RESULTS stops at once.
- A task (run_task): runs the batch program once on its share and writes
  its part under a name that carries the sweep's identity, renamed only
  when whole; a task whose folder now holds another sweep writes nothing.
- The checks (missing_parts): every row of a part, its field count, its
  point, status 0 with six numbers or 1 with none. A damaged part is removed,
  so that its task runs again.
- The jobs (on_cluster): sbatch for the tasks with no whole part, squeue
  until the job has ended, up to `retries` times again; a job of an earlier
  run that squeue still lists is waited for, not repeated. `running` names
  the job in progress, for the line a stopped sweep prints.
- RESULTS (Results): opened under a short temporary name beside it before
  the first evaluation, so that a folder that takes no file fails at once and
  every message names RESULTS; renamed when whole. remove() takes a folder
  away in a way that a task writing late cannot make fail.
"""
import concurrent.futures
import csv
import errno
import hashlib
import itertools
import json
import math
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import uuid

try:
    import fcntl
except ImportError:  # Windows, where a sweep runs --local alone: no lock
    fcntl = None

HEADER = "x1,x2,status,f1,f2,df1_dx1,df1_dx2,df2_dx1,df2_dx2\n"
TASK_OPTION = "--array-task"  # how a task of the job starts the sweep's file; not for users
NAME = os.path.basename(sys.argv[0]) if sys.argv and sys.argv[0] else "slurm_sweep.py"
# A number as the batch program reads it; other texts that Python reads
# (inf, 1_000) are handed over as their double's repr.
NUMBER = re.compile(r"[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?")
PLAIN_ROW = re.compile(rb"[ \t]*(?:N)[ \t]*,[ \t]*(?:N)[ \t]*\r?\n?".replace(b"N", NUMBER.pattern.encode()))
# A row of the batch program's table, its numbers as it writes them.
TABLE_ROW = re.compile(rb"(-?inf|-?[0-9.]+(?:e[+-][0-9]+)?),(-?inf|-?[0-9.]+(?:e[+-][0-9]+)?),"
                       rb"(?:0(?:,(?:-?inf|-?nan|-?[0-9.]+(?:e[+-][0-9]+)?)){6}|1,,,,,,)\n")


class SweepError(Exception):
    """Why the sweep cannot go on, in one line."""


def share(count, tasks, task):
    """The rows [start, end) of the design that task number `task` evaluates."""
    return task * count // tasks, (task + 1) * count // tasks


def points_of(sweep, tasks):
    """How many points the given tasks evaluate."""
    return sum(end - start for start, end in (share(sweep["count"], sweep["tasks"], t) for t in tasks))


# --- The design ------------------------------------------------------------------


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
                    header = cells(line.decode("utf-8-sig"), f"{design}, line {number}")
                    if [cell.strip() for cell in header] != ["x1", "x2"]:
                        raise SweepError(f"{design}, line {number}: the header must be x1,x2")
                    continue
                else:
                    where = f"{design}, line {number}"
                    point = design_row(cells(line.decode(), where), where)
                out.write(point)
                digest.update(point)
                count += 1
    except OSError as error:
        raise SweepError(f"cannot read {design}: {error.strerror}") from None
    except UnicodeDecodeError:
        raise SweepError(f"{design} is not UTF-8 text") from None
    if header is None:
        raise SweepError(f"{design}, line 1: the header must be x1,x2")
    out.flush()
    os.fsync(out.fileno())  # the tasks read it on other nodes, after a crash of this one too
    return count, digest.hexdigest()


def cells(line, where):
    """The fields of a line of the design. A line ends at LF (or CR LF): a
    lone CR inside it, as a file from an old Mac has, is refused, as is a
    field too long for the csv module."""
    try:
        return next(csv.reader([line]))
    except csv.Error as error:
        if "new-line" in str(error):
            raise SweepError(f"{where}: a carriage return within the line (lines end with LF or CR LF)") from None
        raise SweepError(f"{where}: {error}") from None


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


def part_path(parts, sweep, task):
    return os.path.join(parts, f"part-{task}-{sweep['id']}.csv")


def run_share(parts, sweep, task, fed=None):
    """Runs the batch program on the task's share of the points and writes
    its part, under a temporary name renamed when whole. Returns None, or
    why it failed. fed[task], when given, counts the points handed over so
    far (a pipe's worth ahead of those evaluated)."""
    start, end = share(sweep["count"], sweep["tasks"], task)
    part = part_path(parts, sweep, task)
    temporary = f"{part}.{os.getpid()}.tmp"
    command = [sweep["program"]] + (["-n"] if sweep["notch"] else [])
    try:
        with open(os.path.join(parts, "points.csv"), "rb") as file, open(temporary, "wb") as out, \
                tempfile.TemporaryFile() as errors:
            batch = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=out, stderr=errors)
            try:
                lines = itertools.islice(file, start, end)
                while chunk := list(itertools.islice(lines, 4096)):
                    batch.stdin.writelines(chunk)
                    if fed is not None:
                        fed[task] += len(chunk)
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
    """The body of one array task; returns its exit status."""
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
    """Whether the texts are the same double, -0 told from 0. A row's text
    that is no number (a part written over: 1.2.3) is never the point."""
    point = point.strip(b" \t")
    try:
        return float(point) == float(row) and point.startswith(b"-") == row.startswith(b"-")
    except ValueError:
        return False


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


def missing_parts(parts, sweep, tasks, checked):
    """The tasks (among `tasks`) whose part is not there or damaged; a
    damaged part is removed, so that its task runs again. `checked` holds
    the tasks whose part was found whole, not read again."""
    missing = []
    for task in tasks:
        if task in checked:
            continue
        part = part_path(parts, sweep, task)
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


def identity(sweep):
    """A new sweep's name: 16 random hexadecimal digits, then 16 of a digest
    of what it evaluates (points, program, -n, tasks), so that its parts
    tell whose they are even where sweep.json is lost."""
    what = json.dumps([sweep[key] for key in ("points", "program", "notch", "tasks")])
    return uuid.uuid4().hex[:16] + hashlib.sha256(what.encode()).hexdigest()[:16]


def write_json(path, sweep):
    """Writes sweep.json whole or not at all, and on the disk before it
    takes the name, as the parts are: the tasks and any rerun read it."""
    with open(path + ".tmp", "w") as file:
        json.dump(sweep, file, indent=1)
        file.write("\n")
        file.flush()
        os.fsync(file.fileno())
    os.replace(path + ".tmp", path)


def rebuild(parts, sweep, points_file):
    """A sweep.json that is empty or cut (a crash before it reached the
    disk) is written again from the design and this command. The parts of
    this very sweep, known by the digest that ends their identity, are kept
    (and checked as any part is); the others are never read."""
    digest = sweep["id"][16:]
    kept = [name for name in os.listdir(parts) if re.fullmatch(rf"part-[0-9]+-[0-9a-f]{{16}}{digest}\.csv", name)]
    identities = {name[-len(".csv") - 32:-len(".csv")] for name in kept}
    if len(identities) == 1:
        sweep = dict(sweep, id=identities.pop())
    else:
        kept = []
    write_json(os.path.join(parts, "sweep.json"), sweep)
    os.replace(points_file, os.path.join(parts, "points.csv"))
    print(f"{parts}/sweep.json was damaged: written again from the design and this command, "
          f"{len(kept)} part(s) of this sweep kept", flush=True)
    return sweep, False


def lock(folder):
    """Takes the lock of a sweep's folder, its file `lock` (made if
    missing): returns the descriptor, or None when another sweep holds it.
    A POSIX lock, which NFS carries to the other login nodes; it goes with
    the process, however that ends."""
    descriptor = os.open(os.path.join(folder, "lock"), os.O_RDWR | os.O_CREAT, 0o666)
    if fcntl is None:
        return descriptor
    try:
        fcntl.lockf(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError as error:
        os.close(descriptor)
        if error.errno in (errno.EACCES, errno.EAGAIN):
            return None
        raise
    return descriptor


def open_parts(parts, sweep, points_file, results):
    """Returns (the sweep whose parts are kept in `parts`, whether it is
    new, the descriptor of the folder's lock, held until the process ends):
    an earlier run's of the very same sweep (same points, program, -n and
    tasks), or else this one, in a new folder. The points file is moved
    into the folder either way. A folder that another sweep holds is left
    as it is, with one line."""
    busy = SweepError(f"another sweep is running on {results}: wait for it to end, or stop it first")
    for _ in range(10):
        earlier, held = None, None
        if os.path.exists(os.path.join(parts, "sweep.json")):
            try:
                held = lock(parts)
                if held is None:
                    raise busy
                if not os.path.samestat(os.fstat(held), os.stat(os.path.join(parts, "lock"))):
                    raise FileNotFoundError  # the folder was taken away before the lock was ours
                with open(os.path.join(parts, "sweep.json")) as file:
                    earlier = json.load(file)
                if not isinstance(earlier, dict) or not all(key in earlier for key in sweep):
                    raise ValueError("not a sweep's")
            except FileNotFoundError:
                if held is not None:
                    os.close(held)
                continue  # a sweep that ended removed it: look again
            except ValueError:
                return rebuild(parts, sweep, points_file) + (held,)
            except OSError as error:
                raise SweepError(f"cannot read {parts}/sweep.json: {error.strerror}") from None
        elif os.path.lexists(parts):
            raise SweepError(f"{parts} exists and holds no sweep; remove it or choose other RESULTS")
        if earlier is not None and all(earlier[key] == sweep[key] for key in ("points", "program", "notch", "tasks")):
            # The saved points are replaced by the design's, just read: a
            # points.csv cut or edited since would otherwise feed the tasks
            # still to run, and be what their parts are checked against.
            os.replace(points_file, os.path.join(parts, "points.csv"))
            return earlier, False, held
        # A new folder gets its lock and its sweep.json before it takes the
        # name: a folder of that name always holds one, and is held while
        # it is being worked in.
        new = tempfile.mkdtemp(prefix=".sweep-", dir=os.path.dirname(parts))
        mine = lock(new)
        write_json(os.path.join(new, "sweep.json"), sweep)
        if earlier is not None:
            print(f"{parts} held another sweep (jobs {', '.join(earlier['jobs']) or 'none'}); starting afresh")
            remove(parts)
            os.close(held)
        try:
            os.replace(new, parts)
        except OSError as error:
            os.close(mine)
            remove(new)
            if error.errno in (errno.ENOTEMPTY, errno.EEXIST):
                continue  # another sweep made the folder meanwhile: look again
            raise
        os.replace(points_file, os.path.join(parts, "points.csv"))
        return sweep, True, mine
    raise busy


def discard(parts, sweep, fresh):
    """After a failure: removes a folder that this run made and no job
    writes into, as nothing of it is worth keeping."""
    if fresh and not sweep["jobs"]:
        remove(parts)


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


# --- Progress, on a terminal ---------------------------------------------------------


def duration(seconds):
    """A time left, to the second, minute or hour that is worth showing."""
    if seconds < 60:
        return f"{seconds:.0f} s"
    if seconds < 3600:
        return f"{seconds / 60:.0f} min"
    return f"{seconds // 3600:.0f} h {seconds % 3600 / 60:.0f} min"


class Progress:
    """One line on standard error, redrawn at most once a second, for a
    sweep that runs long: tasks done of all, points evaluated of this run's,
    the rate and the time left once there is a rate, after the job's state
    on a cluster. Only where standard error is a terminal: a log or a pipe
    gets nothing of it."""

    def __init__(self, tasks, points):
        self.tasks, self.points = tasks, points
        self.on = bool(sys.stderr) and sys.stderr.isatty()
        self.started, self.drawn = time.monotonic(), None

    def show(self, done, evaluated, state=None):
        now = time.monotonic()
        if not self.on or (self.drawn is not None and now - self.drawn < 1.0):
            return
        self.drawn = now
        line = f"{done} of {self.tasks} tasks done, {evaluated} of {self.points} points"
        rate = evaluated / (now - self.started) if now > self.started else 0.0
        if rate > 0:
            line += f", {rate:.0f} points per second, {duration((self.points - evaluated) / rate)} left"
        sys.stderr.write("\r" + (f"{state}: " if state else "") + line + "\033[K")
        sys.stderr.flush()

    def clear(self):
        if self.on and self.drawn is not None:
            sys.stderr.write("\r\033[K")
            sys.stderr.flush()
            self.drawn = None


# --- Here, and on the cluster --------------------------------------------------------


def here(parts, sweep):
    """Runs the tasks with no whole part on this machine, at once; returns
    the number of points they evaluated."""
    checked = set()
    missing = missing_parts(parts, sweep, range(sweep["tasks"]), checked)
    fed, progress = dict.fromkeys(missing, 0), Progress(sweep["tasks"], points_of(sweep, missing))
    with concurrent.futures.ThreadPoolExecutor(sweep["tasks"]) as pool:
        running = [pool.submit(run_share, parts, sweep, task, fed) for task in missing]
        try:
            pending = set(running)
            while pending:
                progress.show(sweep["tasks"] - len(pending), sum(fed.values()))
                pending = concurrent.futures.wait(pending, timeout=1.0)[1]
        finally:
            progress.clear()
        failures = [f.result() for f in running if f.result()]
    if failures:
        raise SweepError(failures[0])
    if missing_parts(parts, sweep, missing, checked):
        raise SweepError(f"{sweep['program']} wrote a damaged table")
    return points_of(sweep, missing)


def array_list(tasks):
    """sbatch's --array list of task numbers: 0-3,7,9-10."""
    ranges = []
    for task in sorted(tasks):
        if ranges and ranges[-1][1] == task - 1:
            ranges[-1][1] = task
        else:
            ranges.append([task, task])
    return ",".join(str(a) if a == b else f"{a}-{b}" for a, b in ranges)


def submit(sbatch, parts, sweep, tasks, options, script):
    """Submits the array job of the given task numbers, each running
    `script` as a task; returns the job's id."""
    task = f"exec {shlex.quote(sys.executable)} {shlex.quote(os.path.abspath(script))} {TASK_OPTION} " \
           f"{shlex.quote(parts)} {sweep['id']}"
    command = [sbatch, "--parsable", f"--array={array_list(tasks)}", "--job-name=slurm_sweep",
               f"--output={os.path.join(parts, 'slurm-%A_%a.out')}", *options, "--wrap", task]
    run = subprocess.run(command, capture_output=True, text=True)
    if run.returncode != 0:
        said = run.stderr.strip().splitlines() or [f"exit status {run.returncode}"]
        raise SweepError(f"sbatch failed: {said[-1]}")
    return run.stdout.strip().split(";")[0]


def listed(job):
    """The states of the job's tasks that squeue still lists (PENDING,
    RUNNING, ...): none once the job has ended."""
    for failures in range(10):
        run = subprocess.run(["squeue", "--noheader", "--jobs", job, "--format=%i %T"],
                             capture_output=True, text=True)
        if run.returncode == 0:
            return [(line.split() + ["RUNNING"])[1] for line in run.stdout.splitlines() if line.strip()]
        if "Invalid job id" in run.stderr:
            return []  # finished, and already forgotten by the controller
        time.sleep(1)
    said = run.stderr.strip().splitlines() or [f"exit status {run.returncode}"]
    raise SweepError(f"squeue failed 10 times: {said[-1]}")


def wait_for(job, progress=None, done=None):
    """Waits until squeue no longer lists the job; meanwhile the progress
    line (if any) shows its state and done(): (tasks done, points)."""
    pause = 0.25
    try:
        while states := listed(job):
            if progress is not None:
                state = "RUNNING" if "RUNNING" in states else states[0]
                progress.show(*done(), f"job {job} {state}")
            time.sleep(pause)
            pause = min(pause * 1.25, 5.0)  # quick for short jobs, gentle on the controller
    finally:
        if progress is not None:
            progress.clear()


def why(parts, job, task):
    """What a failed task left behind: its error, or where its log is."""
    try:
        with open(os.path.join(parts, f"error-{task}.txt")) as file:
            return file.read().strip()
    except OSError:
        return f"see {os.path.join(parts, f'slurm-{job}_{task}.out')}"


def on_cluster(parts, sweep, retries, options, script, running):
    """Runs the tasks with no whole part as array jobs of `script`; returns
    (the number of points they evaluated, a few words on how)."""
    sbatch = shutil.which("sbatch")
    if sbatch is None or shutil.which("squeue") is None:
        raise SweepError("no sbatch or squeue on PATH: run on a Slurm login node, or use --local")
    for job in sweep["jobs"]:
        if listed(job):
            print(f"job {job} of an earlier run is still queued or running: waiting for it", flush=True)
            running.append(job)
            wait_for(job)
            running.remove(job)
    tasks, checked = sweep["tasks"], set()
    low, high = sweep["count"] // tasks, -(-sweep["count"] // tasks)
    each = str(low) if low == high else f"{low} to {high}"
    missing = missing_parts(parts, sweep, range(tasks), checked)
    if len(missing) < tasks:
        print(f"{tasks - len(missing)} of {tasks} parts are already there, from an earlier run")
    evaluated, submissions, job = 0, 0, None
    while missing:
        if submissions > retries:
            shown = ", ".join(map(str, missing[:5])) + (" ..." if len(missing) > 5 else "")
            raise SweepError(f"{len(missing)} task(s) still failed after {retries} retries "
                             f"(task {shown}); task {missing[0]}: {why(parts, job, missing[0])}")
        for task in missing:
            try:
                os.unlink(os.path.join(parts, f"error-{task}.txt"))
            except FileNotFoundError:
                pass
        job = submit(sbatch, parts, sweep, missing, options, script)
        running.append(job)
        sweep["jobs"].append(job)
        write_json(os.path.join(parts, "sweep.json"), sweep)
        print(f"job {job}: {len(missing)} of {tasks} tasks ({array_list(missing)}), {each} points each",
              flush=True)
        submissions += 1
        evaluated += points_of(sweep, missing)
        progress = Progress(tasks, points_of(sweep, missing))

        def done(submitted=tuple(missing)):
            ended = [task for task in submitted if os.path.exists(part_path(parts, sweep, task))]
            return tasks - len(submitted) + len(ended), points_of(sweep, ended)
        wait_for(job, progress, done)
        running.remove(job)
        missing = missing_parts(parts, sweep, missing, checked)
        if missing:
            print(f"job {job}: no whole part from {len(missing)} task(s) ({array_list(missing)})", flush=True)
    return evaluated, f"{tasks} tasks, {submissions} submission(s)"


# --- RESULTS -----------------------------------------------------------------------


class Results:
    """RESULTS, opened before the first evaluation under a short temporary
    name beside it (a long RESULTS name leaves no room for a suffix), with a
    second for the points. write() joins the parts and renames the table to
    RESULTS; whatever is left of the temporaries goes on leaving."""

    def __init__(self, results):
        self.name, self.temporary = results, []

    def __enter__(self):
        if os.path.isdir(self.name):
            raise SweepError(f"cannot write {self.name}: it is a folder")
        try:
            for _ in range(2):
                self.temporary.append(tempfile.mkstemp(prefix=".sweep-", dir=os.path.dirname(os.path.abspath(self.name))))
        except BaseException as error:
            self.__exit__()
            if isinstance(error, OSError):
                raise SweepError(f"cannot write {self.name}: {error.strerror}") from None
            raise
        (self.output, self.output_path), (points, self.points_path) = self.temporary
        mask = os.umask(0)
        os.umask(mask)
        os.chmod(self.output_path, 0o666 & ~mask)  # as open() would make RESULTS, not mkstemp's 0600
        self.points = os.fdopen(points, "wb")
        return self

    def write(self, parts, sweep):
        """Writes the table: the header, then each part's rows after its own."""
        try:
            with os.fdopen(self.output, "wb") as file:
                file.write(HEADER.encode())
                for task in range(sweep["tasks"]):
                    with open(part_path(parts, sweep, task), "rb") as part:
                        part.readline()
                        shutil.copyfileobj(part, file, 1 << 20)
                file.flush()
                os.fsync(file.fileno())
            os.replace(self.output_path, self.name)
        except OSError as error:
            raise SweepError(f"cannot write {self.name}: {error.strerror}") from None

    def __exit__(self, *exception):
        for _, path in self.temporary:
            if os.path.exists(path):
                os.unlink(path)
