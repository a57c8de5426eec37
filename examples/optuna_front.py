#!/usr/bin/python3
"""Search the Pareto front of (F1, F2) over the unit square with Optuna's
NSGA-II sampler, one run of qel_morvak per trial, in a study that any number
of processes on any number of machines can share.

    /usr/bin/python3 optuna_front.py [--storage URL] [--study NAME]
                                     [--trials N] [--heartbeat SECONDS]
                                     [--wait SECONDS] [-n] [PROGRAM]

PROGRAM is the qel_morvak executable (default: qel_morvak on PATH). The
parameters are X1 and X2 on [0, 1]; the script given to the program holds
each value's full repr, so the point evaluated is the point recorded. With
-n the program also refuses the notch X1 - X2 > 0.95: a refused point is a
failed trial. The study lives in --storage, or else in $OPTUNA_STORAGE, or
else in the SQLite file optuna_front.db here (for one machine); processes
started with the same storage and study name share the study, e.g. on
PostgreSQL, with the password in ~/.pgpass (never on a command line, where
every user of the machine can read it):

    OPTUNA_STORAGE=postgresql+psycopg2://USER@HOST/DATABASE

Each running trial records a heartbeat; a trial silent for two heartbeats
(its process died) is failed by the next process to start a trial, and its
point is queued again. When the database server goes away, each process
waits for it (--wait, two minutes by default), and a trial that the outage
cut is finished from what the process knows, or failed and queued again.
"""
import argparse
import datetime
import os
import random
import sys
import threading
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
HEARTBEAT = 10  # seconds between a running trial's heartbeats; stale after two
WAIT = 120  # seconds a process waits for a database server that went away
# The errors that say the server cannot be reached (lost connection, server
# shutting down or starting) rather than that something is wrong; the last
# is a session that still holds a transaction on a connection that was lost.
DATABASE_DOWN = (sqlalchemy.exc.OperationalError, sqlalchemy.exc.InterfaceError,
                 sqlalchemy.exc.PendingRollbackError)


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


class DatabaseGone(Exception):
    """The database server stayed out of reach for longer than we wait."""


def database_down(error):
    """Whether the error means the database server cannot be reached. The
    error met first may lie deep: Optuna wraps what goes wrong in a session
    in StorageInternalError, and a session whose connection died fails its
    rollback with PendingRollbackError, the lost connection as its context."""
    for _ in range(10):
        if error is None:
            return False
        if isinstance(error, DATABASE_DOWN):
            return True
        if not isinstance(error, (optuna.exceptions.StorageInternalError, sqlalchemy.exc.SQLAlchemyError)):
            return False
        error = error.__cause__ or error.__context__
    return False


def first_line(error):
    """The driver's own message, first line only (libpq's run to several)."""
    for _ in range(10):
        if isinstance(error, DATABASE_DOWN) or (error.__cause__ or error.__context__) is None:
            break
        error = error.__cause__ or error.__context__
    error = getattr(error, "orig", None) or error
    lines = str(error).strip().splitlines()
    return lines[0] if lines else type(error).__name__


class Storage(optuna.storages.RDBStorage):
    """The study's database. Remembers the trial this process runs (created,
    or popped from the queue) so that it can deal with it after an outage,
    and records its heartbeat from the moment it is taken: a trial that never
    had one is never found stale, so a process that died before its first
    beat would leave its trial RUNNING for good, and one whose beats begin
    only after the sampler's work (long on a busy machine) is found stale
    while it lives. A thread beats for the trial in hand; a beat the server
    misses is skipped, as the main thread deals with outages."""

    taken = None

    def _create_new_trial(self, study_id, template_trial=None):
        trial = super()._create_new_trial(study_id, template_trial)
        if template_trial is None or template_trial.state == TrialState.RUNNING:
            self.take(trial._trial_id)
        return trial

    def set_trial_state_values(self, trial_id, state, values=None):
        try:
            changed = super().set_trial_state_values(trial_id, state, values)
        except RuntimeError:
            # "already finished": a queued trial that another process took
            # and finished after this one read the queue. Not ours to take,
            # as when another process took it first: the next is tried.
            if state != TrialState.RUNNING:
                raise
            return False
        if changed and state == TrialState.RUNNING:  # a queued trial, now ours
            self.take(trial_id)
        return changed

    def _get_stale_trial_ids(self, study_id):
        return self.silent_trials(study_id, self.grace_period or 2 * self.heartbeat_interval)

    def silent_trials(self, study_id, seconds):
        """The study's RUNNING trials whose last heartbeat is older than the
        seconds given. Optuna 3.1 compares the heartbeat with the time read
        by its first statement through timedelta.seconds: a beat written in
        between comes out a day old, and a live trial is failed as stale.
        Here the comparison is a plain one."""
        now, beats = self.heartbeats(study_id)
        return [trial_id for trial_id, beat in beats.items() if now - beat > datetime.timedelta(seconds=seconds)]

    def heartbeats(self, study_id):
        """The database's time, and the last heartbeat of each of the
        study's RUNNING trials."""
        from optuna.storages._rdb import models  # the heartbeats have no public reader
        session = self.scoped_session()
        try:
            now = session.execute(sqlalchemy.func.now()).scalar().replace(tzinfo=None)
            beats = (session.query(models.TrialModel.trial_id, models.TrialHeartbeatModel.heartbeat)
                     .join(models.TrialHeartbeatModel,
                           models.TrialHeartbeatModel.trial_id == models.TrialModel.trial_id)
                     .filter(models.TrialModel.state == TrialState.RUNNING,
                             models.TrialModel.study_id == study_id)
                     .all())
            session.commit()
        finally:
            session.close()
        return now, dict(beats)

    def take(self, trial_id):
        self.taken = trial_id
        self.record_heartbeat(trial_id)
        if getattr(self, "heart", None) is None:
            self.heart = threading.Thread(target=self.beat, daemon=True)
            self.heart.start()

    def beat(self):
        pause = self.heartbeat_interval
        while True:
            time.sleep(pause)
            pause = self.heartbeat_interval
            trial_id = self.taken
            if trial_id is None:
                continue
            try:
                self.record_heartbeat(trial_id)
            except Exception as error:
                if not database_down(error):
                    raise
                self.remove_session()  # this thread's session, on a lost connection
                # Beat again as soon as the server is back, not a whole
                # interval later: two intervals of silence, and another
                # process fails the trial as stale while we live.
                pause = 0.5


class Attempt:
    """What this process knows of the trial it is running, for the case an
    outage cuts it: the point, and the program's answer once it has one."""

    def __init__(self):
        self.point = None  # (X1, X2)
        self.values = None  # (F1, F2)
        self.refused = False
        self.owed = None  # the trial we failed, its point not yet queued again


def open_study(storage_url, name, heartbeat):
    """Creates the study, or loads it when another process was first. Processes
    started together race to create the tables and the study; on PostgreSQL
    the loser's transaction fails (a duplicate key or table) instead of
    waiting, so it tries again, and then finds what the winner made."""
    # Each parameter of a child is redrawn with probability 0.05 rather than
    # Optuna's 1/2: a redraw throws a parent's X2 away, and the front lies at
    # X2 = 0, which crossover passes on but a redraw almost never finds.
    sampler = optuna.samplers.NSGAIISampler(population_size=POPULATION, mutation_prob=0.05)
    retry = optuna.storages.RetryFailedTrialCallback(max_retry=3)
    for attempt in range(10):
        try:
            storage = Storage(storage_url, heartbeat_interval=heartbeat, failed_trial_callback=retry)
            study = optuna.create_study(storage=storage, study_name=name, sampler=sampler,
                                        directions=["minimize", "minimize"], load_if_exists=True)
            return storage, study, retry
        except (sqlalchemy.exc.IntegrityError, sqlalchemy.exc.ProgrammingError):
            if attempt == 9:
                raise
            time.sleep(random.uniform(0.1, 0.5))


def patiently(step, storage, limit, name, down=None):
    """Runs step() until it gets through, and returns what it returns. While
    the server cannot be reached, waits for it, at most limit seconds from
    the first failure, and then raises DatabaseGone. With down (the error
    that already struck), begins by waiting."""
    since = None
    while True:
        if down is not None:
            if since is None:
                since = time.monotonic()
                print(f"{name}: the database went away ({first_line(down)}); waiting for it",
                      file=sys.stderr, flush=True)
            if time.monotonic() - since > limit:
                raise DatabaseGone(f"the database did not come back within {limit} s: {first_line(down)}")
            time.sleep(0.5)
            down = None
            # A session left on a lost connection refuses all work until it
            # is rolled back (PendingRollbackError): begin with a new one.
            storage.remove_session()
        try:
            result = step()
        except Exception as error:
            if not database_down(error):
                raise
            down = error
            continue
        if since is not None:
            print(f"{name}: the database is back after {time.monotonic() - since:.1f} s",
                  file=sys.stderr, flush=True)
        return result


def fail_stale_trials(study, storage, study_id, retry, owed):
    """Optuna's fail_stale_trials, made safe against an outage in between:
    the trials this process failed are in owed until their points are queued
    again, and a later call queues what an earlier one could not."""
    for trial_id in storage._get_stale_trial_ids(study_id):
        try:
            if storage.set_trial_state_values(trial_id, state=TrialState.FAIL):
                owed.append(trial_id)
        except RuntimeError:
            pass  # another process failed it first, and queues it again
    while owed:
        retry(study, storage.get_trial(owed[0]))
        owed.pop(0)


def forget(study, trial_id):
    """Makes Optuna's cache of the study read the trial afresh. The cache
    never reads again a trial of this process's until we tell it through the
    cache: a trial that the outage's recovery finished, or another process
    failed as stale, stays RUNNING there without values for good. The NSGA-II
    sampler shares its chosen populations between processes through the
    study; met in one of them, such a trial fails an assertion (values1 is
    not None) in this process's sampler. The cache is Optuna 3.1's (Debian's);
    another version's cache, or none, is left as it is."""
    cache = study._storage
    studies = getattr(cache, "_studies", None)
    if not isinstance(studies, dict) or not hasattr(cache, "_lock"):
        return
    with cache._lock:
        for info in studies.values():
            getattr(info, "owned_or_finished_trial_ids", set()).discard(trial_id)


def run_trial(study, storage, attempt, program, notch):
    """Asks for a trial, runs the program at its point, and tells the result.
    Returns whether the trial counts as one this process ran (False when
    another process failed it as stale meanwhile: its point is queued again).
    An outage surfaces as an exception, with attempt holding what we know."""
    storage.taken = None
    try:
        trial = study.ask()
        x1 = trial.suggest_float("X1", 0.0, 1.0)
        x2 = trial.suggest_float("X2", 0.0, 1.0)
        attempt.point = (x1, x2)
        try:
            attempt.values = evaluate(program, x1, x2, notch)
        except Refused:
            attempt.refused = True
        except ProgramError:
            study.tell(trial, state=TrialState.FAIL)
            raise
        if attempt.refused:
            study.tell(trial, state=TrialState.FAIL)
        else:
            study.tell(trial, attempt.values)
    except RuntimeError:
        # "already finished": failed as stale by another process (which
        # queued its point again) while this one was slow to beat. Anything
        # else is not ours to hide.
        if storage.taken is None or not storage.get_trial(storage.taken).state.is_finished():
            raise
        forget(study, storage.taken)
        storage.taken = None
        return False
    storage.taken = None
    return True


def recover(study, storage, attempt, retry, name):
    """After an outage cut our trial: reads it from the database itself (the
    cache may hold a parameter that never got there), finishes it when the
    program's answer is known and the database holds the point it was given,
    or else fails it and queues its point again. Returns whether the trial
    counts as one this process ran. Safe to repeat after a further outage."""
    trial_id = storage.taken
    counts = False
    if attempt.owed is None and trial_id is not None:
        trial = storage.get_trial(trial_id)
        if trial.state == TrialState.RUNNING:
            answered = attempt.values is not None or attempt.refused
            try:
                if answered and trial.params == {"X1": attempt.point[0], "X2": attempt.point[1]}:
                    if attempt.refused:
                        storage.set_trial_state_values(trial_id, TrialState.FAIL)
                    else:
                        storage.set_trial_state_values(trial_id, TrialState.COMPLETE, attempt.values)
                    counts = True
                    print(f"{name}: trial {trial.number} finished after the outage", file=sys.stderr)
                else:
                    storage.set_trial_state_values(trial_id, TrialState.FAIL)
                    attempt.owed = trial_id
                    print(f"{name}: trial {trial.number} cut by the outage: failed, its point queued again",
                          file=sys.stderr)
            except RuntimeError:
                pass  # failed as stale meanwhile by another process, which queues it again
        else:
            # Told before the outage struck, or failed as stale by another process.
            counts = trial.state == TrialState.COMPLETE or attempt.refused
        forget(study, trial_id)
        storage.taken = None
    if attempt.owed is not None:
        retry(study, storage.get_trial(attempt.owed))
        attempt.owed = None
    return counts


def summary(storage, name):
    """The study's numbers of complete and failed trials and the size of its
    Pareto front, read afresh (the cache of a study that lived through an
    outage may still hold trials of ours as RUNNING)."""
    study = optuna.load_study(study_name=name, storage=storage)
    trials = study.get_trials(deepcopy=False)
    complete = sum(trial.state == TrialState.COMPLETE for trial in trials)
    failed = sum(trial.state == TrialState.FAIL for trial in trials)
    return complete, failed, len(study.best_trials)


def main():
    parser = argparse.ArgumentParser(description="Pareto front of qel_morvak with Optuna's NSGA-II.")
    parser.add_argument("--storage", default=os.environ.get("OPTUNA_STORAGE") or "sqlite:///optuna_front.db",
                        help="the study's database URL (default: $OPTUNA_STORAGE, or else "
                             "sqlite:///optuna_front.db); keep passwords out of it")
    parser.add_argument("--study", default=STUDY, help="the study's name (default: %(default)s)")
    parser.add_argument("--trials", type=int, default=200,
                        help="trials this process runs (default: %(default)s)")
    parser.add_argument("--heartbeat", type=int, default=HEARTBEAT, metavar="SECONDS",
                        help="seconds between a running trial's heartbeats; a trial silent for "
                             "twice as long is failed and run again (default: %(default)s)")
    parser.add_argument("--wait", type=int, default=WAIT, metavar="SECONDS",
                        help="how long to wait for a database server that went away "
                             "(default: %(default)s)")
    parser.add_argument("-n", dest="notch", action="store_true",
                        help="run qel_morvak with -n: the notch X1 - X2 > 0.95 is refused")
    parser.add_argument("program", nargs="?", default="qel_morvak")
    args = parser.parse_args()
    if args.heartbeat < 1 or args.wait < 0:
        parser.error("--heartbeat must be at least 1 and --wait at least 0")
    name = os.path.basename(sys.argv[0])
    problem = cannot_run(args.program)
    if problem is not None:
        print(f"{name}: {problem}", file=sys.stderr)
        return 2

    # One line per trial would drown the summary; the study keeps them all.
    optuna.logging.set_verbosity(optuna.logging.ERROR)
    # The heartbeat and the retry are marked experimental, and the heartbeat
    # is meant for study.optimize: ask-and-tell gives the control over each
    # trial that an outage needs, and this process beats itself.
    warnings.filterwarnings("ignore", category=optuna.exceptions.ExperimentalWarning)
    warnings.filterwarnings("ignore", message="Heartbeat of storage is supposed to be used")
    try:
        # A server that does not answer at the start is a wrong URL or
        # password as often as an outage: say so at once.
        storage, study, retry = open_study(args.storage, args.study, args.heartbeat)
        study_id = storage.get_study_id_from_name(args.study)
    except (sqlalchemy.exc.SQLAlchemyError, optuna.exceptions.StorageInternalError,
            ImportError, ValueError) as error:
        shown = args.storage
        try:
            url = sqlalchemy.engine.make_url(args.storage)
            if url.password is not None:
                shown = url.render_as_string(hide_password=True)
        except (sqlalchemy.exc.ArgumentError, ValueError):
            pass
        print(f"{name}: cannot open the study {args.study} in {shown}: {first_line(error)}",
              file=sys.stderr)
        return 2

    owed = []  # stale trials this process failed whose points are not yet queued again

    def one_trial():
        """Runs a trial, after failing the stale ones; returns whether it
        counts as one of ours. A refused point fails its trial and the search
        goes on; any other failure of the program fails its trial and ends
        this process."""
        patiently(lambda: fail_stale_trials(study, storage, study_id, retry, owed),
                  storage, args.wait, name)
        attempt = Attempt()
        try:
            return run_trial(study, storage, attempt, args.program, args.notch)
        except Exception as error:
            if not database_down(error):
                raise
            down = error
        return patiently(lambda: recover(study, storage, attempt, retry, name),
                         storage, args.wait, name, down)

    def leftovers():
        """What the study holds that a dead process may have left: whether a
        point is queued, and the last heartbeat of each running trial."""
        fail_stale_trials(study, storage, study_id, retry, owed)
        waiting = storage.get_all_trials(study_id, deepcopy=False, states=(TrialState.WAITING,))
        return bool(waiting), storage.heartbeats(study_id)[1]

    finished = 0
    try:
        while finished < args.trials:
            finished += one_trial()
        # The last processes to finish must not leave behind a queued point,
        # or the trial of a process that died: they run what is queued, and
        # wait until each running trial beats again (its process lives) or
        # goes stale (its point is queued then), within the grace period.
        first_look = None
        while True:
            waiting, beats = patiently(leftovers, storage, args.wait, name)
            if waiting:
                one_trial()
                first_look = None
                continue
            if first_look is None:
                first_look = beats
            if not any(first_look.get(trial_id) == beat for trial_id, beat in beats.items()):
                break
            time.sleep(min(1.0, args.heartbeat / 2))
        complete, failed, front = patiently(lambda: summary(storage, args.study),
                                            storage, args.wait, name)
    except (ProgramError, DatabaseGone) as error:
        print(f"{name}: {error}", file=sys.stderr)
        return 2

    print(f"study {args.study}: {complete} complete trials, {failed} failed")
    print(f"points on the Pareto front: {front}")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
