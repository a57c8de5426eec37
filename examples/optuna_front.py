#!/usr/bin/python3
"""Search the Pareto front of (F1, F2) over the unit square with Optuna's
NSGA-II sampler, one run of qel_morvak per trial, in a study that any number
of processes on any number of machines can share.

    /usr/bin/python3 optuna_front.py [--storage URL] [--study NAME]
                                     [--trials N] [-n] [PROGRAM]

PROGRAM is the qel_morvak executable (default: qel_morvak on PATH). The
parameters are X1 and X2 on [0, 1]; the script given to the program holds
each value's full repr, so the point evaluated is the point recorded. With
-n the program also refuses the notch X1 - X2 > 0.95: a refused point is a
failed trial. The study lives in --storage (default: the SQLite file
optuna_front.db here, for one machine); processes started with the same
storage and study name share the study, e.g. on PostgreSQL:

    --storage postgresql+psycopg2://USER:PASSWORD@HOST/DATABASE
"""
import argparse
import os
import random
import sys
import time
import warnings

import optuna
import sqlalchemy.exc
from optuna.trial import TrialState

# The module qel_morvak runs the program. In a checkout, and where the
# examples are installed, it sits in python/ beside this folder (and no
# __pycache__ is written there); elsewhere the one installed with pip is used.
MODULE = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "python")
if os.path.isfile(os.path.join(MODULE, "qel_morvak", "__init__.py")):
    sys.path.insert(0, os.path.normpath(MODULE))
    sys.dont_write_bytecode = True
import qel_morvak  # noqa: E402
from qel_morvak import ProgramError, Refused  # noqa: E402

STUDY = "qel_morvak_front"
POPULATION = 20  # NSGA-II's generation, shared by all the processes of a study


def evaluate(program, x1, x2, notch):
    """(F1, F2) at (x1, x2); raises Refused (a failed trial) when the
    program refuses the point."""
    return qel_morvak.evaluate(x1, x2, notch, program=program).f


def cannot_run(program):
    """Why the program cannot be run from here, or None when it can."""
    try:
        qel_morvak.program(program)
    except ProgramError as error:
        return str(error)
    return None


def open_study(storage_url, name):
    """Creates the study, or loads it when another process was first. Processes
    started together race to create the tables and the study; on PostgreSQL
    the loser's transaction fails (a duplicate key or table) instead of
    waiting, so it tries again, and then finds what the winner made."""
    # Each parameter of a child is redrawn with probability 0.05 rather than
    # Optuna's 1/2: a redraw throws a parent's X2 away, and the front lies at
    # X2 = 0, which crossover passes on but a redraw almost never finds.
    sampler = optuna.samplers.NSGAIISampler(population_size=POPULATION, mutation_prob=0.05)
    for attempt in range(10):
        try:
            return optuna.create_study(storage=storage_url, study_name=name, sampler=sampler,
                                       directions=["minimize", "minimize"], load_if_exists=True)
        except (sqlalchemy.exc.IntegrityError, sqlalchemy.exc.ProgrammingError):
            if attempt == 9:
                raise
            time.sleep(random.uniform(0.1, 0.5))


def main():
    parser = argparse.ArgumentParser(description="Pareto front of qel_morvak with Optuna's NSGA-II.")
    parser.add_argument("--storage", default="sqlite:///optuna_front.db",
                        help="the study's database URL (default: %(default)s)")
    parser.add_argument("--study", default=STUDY, help="the study's name (default: %(default)s)")
    parser.add_argument("--trials", type=int, default=200,
                        help="trials this process runs (default: %(default)s)")
    parser.add_argument("-n", dest="notch", action="store_true",
                        help="run qel_morvak with -n: the notch X1 - X2 > 0.95 is refused")
    parser.add_argument("program", nargs="?", default="qel_morvak")
    args = parser.parse_args()
    name = os.path.basename(sys.argv[0])
    problem = cannot_run(args.program)
    if problem is not None:
        print(f"{name}: {problem}", file=sys.stderr)
        return 2

    # One line per trial would drown the summary; the study keeps them all.
    optuna.logging.set_verbosity(optuna.logging.ERROR)
    study = open_study(args.storage, args.study)

    def objective(trial):
        x1 = trial.suggest_float("X1", 0.0, 1.0)
        x2 = trial.suggest_float("X2", 0.0, 1.0)
        return evaluate(args.program, x1, x2, args.notch)

    try:
        # A refused point fails its trial and the search goes on; any other
        # failure of the program fails its trial and ends this process.
        study.optimize(objective, n_trials=args.trials, catch=(Refused,))
    except ProgramError as error:
        print(f"{name}: {error}", file=sys.stderr)
        return 2

    trials = study.get_trials(deepcopy=False)
    complete = sum(trial.state == TrialState.COMPLETE for trial in trials)
    failed = sum(trial.state == TrialState.FAIL for trial in trials)
    print(f"study {args.study}: {complete} complete trials, {failed} failed")
    print(f"points on the Pareto front: {len(study.best_trials)}")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
