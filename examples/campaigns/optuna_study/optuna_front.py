#!/usr/bin/python3
"""Search the Pareto front of (F1, F2) over the unit square with Optuna's
NSGA-II sampler, in a study that any number of processes on any number of
machines can share.

    /usr/bin/python3 optuna_front.py [--storage URL] [--study NAME]
                                     [--trials N] [--heartbeat SECONDS]
                                     [--wait SECONDS] [-n] [PROGRAM]

PROGRAM is the qel_morvak_batch executable (default: the one installed with
the module qel_morvak, else qel_morvak_batch on PATH). Each process keeps one
batch process (a qel_morvak.Session) and asks it for each trial's point, so
the values are the full doubles, not the report's seven digits. The
parameters are X1 and X2 on [0, 1]. With -n the notch X1 - X2 > 0.95 is
refused too: a refused point is a failed trial. The study lives in
--storage, or else in $OPTUNA_STORAGE, or else in the SQLite file
optuna_front.db here (for one machine); processes started with the same
storage and study name share the study, e.g. on PostgreSQL, with the
password in ~/.pgpass (never on a command line, where every user of the
machine can read it):

    OPTUNA_STORAGE=postgresql+psycopg2://USER@HOST/DATABASE

A study remembers whether it was run with -n: a process with the other
setting is refused. A process that joins a study with trials already in it
says so, and its summary counts them all.

The fault tolerance (a process that dies mid-trial, a database server that
restarts) is in resilient_study.py beside this file: a trial silent for two
heartbeats is failed and its point queued again; while the server is away,
each process waits for it (--wait seconds).
"""
import argparse
import math
import os
import sys

import optuna

import resilient_study

# The module qel_morvak runs the program. In a checkout, and where the
# examples are installed, it sits in python/ beside the examples' folder,
# three levels up from this one (and no __pycache__ is written there);
# elsewhere the one installed with pip is used.
MODULE = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, os.pardir, "python")
if os.path.isfile(os.path.join(MODULE, "qel_morvak", "__init__.py")):
    sys.path.insert(0, os.path.normpath(MODULE))
    sys.dont_write_bytecode = True
import qel_morvak  # noqa: E402
import qel_morvak.front  # noqa: E402

STUDY = "qel_morvak_front"
POPULATION = 20  # NSGA-II's generation, shared by all the processes of a study


REFERENCE = (1.1, 1.1)  # the hypervolume's reference point, the one usual for this problem


def measures(points, notch):
    """How close the points come to the exact front (with -n, the one that
    stops at F1 = 0.95), as papers and other tools measure it: the
    hypervolume at REFERENCE as a share of the exact front's, IGD and GD
    against 10,001 points of the exact front. NaN for no points."""
    if not points:
        return math.nan, math.nan, math.nan
    ratio = (qel_morvak.front.hypervolume(points, REFERENCE)
             / qel_morvak.front.front_hypervolume(REFERENCE, notch))
    return ratio, qel_morvak.front.igd(points, notch), qel_morvak.front.gd(points, notch)


def main():
    parser = argparse.ArgumentParser(description="Pareto front of qel_morvak with Optuna's NSGA-II.")
    parser.add_argument("--storage", default=os.environ.get("OPTUNA_STORAGE") or "sqlite:///optuna_front.db",
                        help="the study's database URL (default: $OPTUNA_STORAGE, or else "
                             "sqlite:///optuna_front.db); keep passwords out of it")
    parser.add_argument("--study", default=STUDY, help="the study's name (default: %(default)s)")
    parser.add_argument("--trials", type=int, default=200, help="trials this process runs (default: %(default)s)")
    parser.add_argument("--heartbeat", type=int, default=10, metavar="SECONDS",
                        help="seconds between a running trial's heartbeats; a trial silent for "
                             "twice as long is failed and run again (default: %(default)s)")
    parser.add_argument("--wait", type=int, default=120, metavar="SECONDS",
                        help="how long to wait for a database server that went away (default: %(default)s)")
    parser.add_argument("-n", dest="notch", action="store_true",
                        help="run with -n: the notch X1 - X2 > 0.95 is refused")
    parser.add_argument("program", nargs="?", help="the qel_morvak_batch executable")
    args = parser.parse_args()
    if args.heartbeat < 1 or args.wait < 0:
        parser.error("--heartbeat must be at least 1 and --wait at least 0")
    name = os.path.basename(sys.argv[0])
    optuna.logging.set_verbosity(optuna.logging.ERROR)  # one line per trial would drown the summary

    try:
        program = qel_morvak.program(args.program or "qel_morvak_batch")
        # Each parameter of a child is redrawn with probability 0.05 rather
        # than Optuna's 1/2: a redraw throws a parent's X2 away, and the
        # front lies at X2 = 0, which crossover passes on but a redraw
        # almost never finds.
        sampler = optuna.samplers.NSGAIISampler(population_size=POPULATION, mutation_prob=0.05)
        study = resilient_study.open_study(args.storage, args.study, sampler, ["minimize", "minimize"],
                                           settings={"notch": args.notch}, heartbeat=args.heartbeat,
                                           wait=args.wait, program_name=name)
        if study.joined:
            print(f"study {args.study} holds {study.joined} trials already: this run adds to them "
                  "(--study NAME for a new one)", flush=True)
        with qel_morvak.Session(args.notch, program=program) as session:

            def objective(trial):
                """(F1, F2) at the trial's point, or None where it is refused."""
                x1 = trial.suggest_float("X1", 0.0, 1.0)
                x2 = trial.suggest_float("X2", 0.0, 1.0)
                try:
                    return session.evaluate(x1, x2).f
                except qel_morvak.Refused:
                    return None

            study.optimize(objective, args.trials)
        complete, failed, best = study.summary()
    except (qel_morvak.ProgramError, resilient_study.StudyError, resilient_study.DatabaseGone) as error:
        print(f"{name}: {error}", file=sys.stderr)
        return 2

    print(f"study {args.study}: {complete} complete trials, {failed} failed")
    print(f"points on the Pareto front: {len(best)}")
    ratio, igd, gd = measures([tuple(trial.values) for trial in best], args.notch)
    print(f"hypervolume ratio at (1.1, 1.1): {ratio:.6g}")
    print(f"IGD: {igd:.3g}")
    print(f"GD: {gd:.3g}")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
