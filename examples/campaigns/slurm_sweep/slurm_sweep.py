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

--local runs the tasks on this machine instead, all K at once (by default
one a core), and writes the same bytes, whatever K is; it takes none of the
options for sbatch. -n refuses the notch too. PROGRAM is the qel_morvak_batch
executable, at the same path on every node (default: as the Python module
finds it; a qel_morvak given here means the qel_morvak_batch beside it).
--partition, --time, --account and every argument after "--" go to sbatch
as they are, and so do sbatch's SBATCH_* environment variables.

The parts are kept in RESULTS.parts, which must be on a file system that
every node sees. sweep.json there names the sweep and its jobs; a task
writes only a part that carries its sweep's name. A sweep that stops
(status 2, Ctrl-C, a lost login) leaves them there: the same command again
waits for the jobs still queued and submits only the tasks with no whole
part. The bookkeeping that makes this safe is in sweep_parts.py beside
this file.

On a terminal, one line on standard error shows how the sweep goes: the
job's state, the tasks done, the points evaluated, the rate and the time
left; it is redrawn at most once a second, and never written elsewhere.

Exit status 0 when every point has its row; otherwise one line on standard
error and status 2.

How close the evaluated points come to the exact Pareto front (their
hypervolume, its ratio to the exact front's, GD, IGD and IGD+; -n if the
sweep ran with -n):

    python3 -m qel_morvak.front RESULTS [-n]
"""
import argparse
import os
import signal
import sys
import time

# The module qel_morvak finds the program. In a checkout, and where the
# examples are installed, it sits in python/ beside the examples' folder,
# three levels up from this one (and no __pycache__ is written there);
# elsewhere the one installed with pip is used.
MODULE = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, os.pardir, "python")
if os.path.isfile(os.path.join(MODULE, "qel_morvak", "__init__.py")):
    sys.path.insert(0, os.path.normpath(MODULE))
    sys.dont_write_bytecode = True
import qel_morvak  # noqa: E402

import sweep_parts  # noqa: E402  (beside this file)
from sweep_parts import SweepError  # noqa: E402

NAME = sweep_parts.NAME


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
    parser.add_argument("--tasks", type=int, metavar="K",
                        help="tasks the points are shared among (default 10; with --local, one a core), "
                             "each one batch process")
    parser.add_argument("--retries", type=int, default=2, metavar="R",
                        help="times to submit again the tasks that left no whole part (default 2)")
    parser.add_argument("--local", action="store_true", help="evaluate on this machine's cores")
    parser.add_argument("-n", dest="notch", action="store_true", help="refuse the notch too")
    for option in ("--partition", "--time", "--account"):
        parser.add_argument(option, help="passed to sbatch")
    args = parser.parse_intermixed_args(argv)  # PROGRAM may come after the options
    if (args.tasks is not None and args.tasks < 1) or args.retries < 0:
        parser.error("--tasks must be 1 or more, --retries 0 or more")
    given = [f"--{name}" for name in ("partition", "time", "account") if getattr(args, name) is not None]
    if args.local and (given or options):
        parser.exit(2, f"{NAME}: {', '.join(given + (['arguments after --'] if options else []))}: "
                       "for sbatch, and --local submits no job\n")
    options = [f"--{name}={getattr(args, name)}" for name in ("partition", "time", "account")
               if getattr(args, name) is not None] + options
    return args, options


def batch_program(name):
    """The batch program's path; a qel_morvak means the batch program beside it."""
    if name and os.path.basename(name) in ("qel_morvak", "qel_morvak.exe"):
        name = os.path.join(os.path.dirname(name), "qel_morvak_batch")
    program = qel_morvak.program(name or "qel_morvak_batch")
    return os.path.abspath(program) if os.sep in program else program  # the nodes run it from elsewhere


def plural(n):
    return f"{n} point" + ("" if n == 1 else "s")


def main():
    argv = sys.argv[1:]
    if argv[:1] == [sweep_parts.TASK_OPTION] and len(argv) == 3:
        return sweep_parts.run_task(argv[1], argv[2])  # one task of the job array, on a node
    args, options = arguments(argv)
    signal.signal(signal.SIGHUP, signal.default_int_handler)  # a lost login stops as Ctrl-C does
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    started, running = time.monotonic(), []  # running: the job being waited for
    try:
        program = batch_program(args.program)
        with sweep_parts.Results(args.results) as results:  # fails now if RESULTS cannot be written
            with results.points as file:
                count, digest = sweep_parts.write_points(args.design, file)
            cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
            tasks = max(1, min(args.tasks or (cores if args.local else 10), count))
            sweep = {"points": digest, "count": count, "program": program,
                     "notch": args.notch, "tasks": tasks, "jobs": []}
            sweep["id"] = sweep_parts.identity(sweep)
            # An earlier run's parts of this very sweep are taken; otherwise a new folder.
            parts = sweep_parts.parts_folder(args.results)
            sweep, fresh, _ = sweep_parts.open_parts(parts, sweep, results.points_path, args.results)
            try:
                if args.local:
                    evaluated, how = sweep_parts.here(parts, sweep), f"here, {tasks} at a time"
                else:
                    evaluated, how = sweep_parts.on_cluster(parts, sweep, args.retries, options,
                                                            __file__, running)
            except SweepError:
                sweep_parts.discard(parts, sweep, fresh)
                raise
            results.write(parts, sweep)
        sweep_parts.remove(parts)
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
        print(f"{NAME}: {args.results}: {error.strerror}", file=sys.stderr)
        return 2
    seconds = time.monotonic() - started
    rate = evaluated / seconds if seconds > 0 else 0.0
    print(f"{args.results}: {plural(count)}, {plural(evaluated)} evaluated in {seconds:.2f} s "
          f"({rate:.0f} points per second), {how}")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
