"""An Optuna study that any number of processes on any number of machines
share through one database, and that lives through the faults of such a
campaign: a process that dies mid-trial, a database server that restarts,
processes that race for the same trial. optuna_front.py runs on it; copy it
beside your own driver.

    import resilient_study

    study = resilient_study.open_study(url, name, sampler, directions,
                                       settings={"notch": True},
                                       heartbeat=10, wait=120)
    study.optimize(objective, trials)
    complete, failed, best = study.summary()

open_study creates the study, or joins it when another process made it
first; study.joined is the number of trials it held then. settings (plain
values) are the study's own: kept in it by its first process, and a process
started with others is refused, as is one that joins a study with trials
but no settings (made otherwise). objective(trial) suggests the parameters
and returns the values, or None for a point that cannot be evaluated (the
trial fails, the search goes on); an exception it raises fails its trial and
ends optimize.

The faults, and what they cost:
- A process dies mid-trial: its trial stops beating. The next process to
  start a trial fails it once it has been silent for two heartbeats, and
  queues its point again (Optuna's RetryFailedTrialCallback: the retry's
  system attributes failed_trial and retry_history name it). A process that
  has run its trials still runs what is queued, and waits for any running
  trial to beat again or go stale, so that the last process standing leaves
  nothing behind.
- The database server goes away: each process says so on standard error
  and waits for it (wait seconds at most, then DatabaseGone). The trial the
  outage cut is then read from the database itself, and finished when the
  objective had answered and the database holds its parameters, or else
  failed and its point queued again.
- Two processes race for a queued point, or to create the study: the loser
  goes on with the next trial, or loads what the winner made.

Written for Optuna 3.1 (Debian 12's); it reads the heartbeats and adjusts
Optuna's cache of the study through their internals, and leaves another
version's cache as it is.
"""
import datetime
import random
import sys
import threading
import time
import warnings

import optuna
import sqlalchemy.exc
from optuna.trial import TrialState

# The errors that say the server cannot be reached (lost connection, server
# shutting down or starting) rather than that something is wrong; the last
# is a session that still holds a transaction on a connection that was lost.
DATABASE_DOWN = (sqlalchemy.exc.OperationalError, sqlalchemy.exc.InterfaceError,
                 sqlalchemy.exc.PendingRollbackError)


class StudyError(Exception):
    """The study cannot be opened, or its settings are not this process's."""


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
    misses is tried again soon, as the main thread deals with outages."""

    taken = None
    heart = None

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
        if self.heart is None:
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
    outage cuts it: its parameters and the objective's answer once it has
    one."""

    def __init__(self):
        self.params = None
        self.answered = False
        self.values = None  # None once answered: the point failed
        self.owed = None  # the trial we failed, its point not yet queued again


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


def run_trial(study, storage, attempt, objective):
    """Asks for a trial, runs the objective, and tells its answer. Returns
    whether the trial counts as one this process ran (False when another
    process failed it as stale meanwhile: its point is queued again). An
    outage surfaces as an exception, with attempt holding what we know."""
    storage.taken = None
    try:
        trial = study.ask()
        try:
            values = objective(trial)
        except Exception as error:
            if not database_down(error):
                study.tell(trial, state=TrialState.FAIL)
            raise
        attempt.params, attempt.answered, attempt.values = dict(trial.params), True, values
        if values is None:
            study.tell(trial, state=TrialState.FAIL)
        else:
            study.tell(trial, values)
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
    objective's answer is known and the database holds the parameters it was
    given, or else fails it and queues its point again. Returns whether the
    trial counts as one this process ran. Safe to repeat after a further
    outage."""
    trial_id = storage.taken
    counts = False
    if attempt.owed is None and trial_id is not None:
        trial = storage.get_trial(trial_id)
        if trial.state == TrialState.RUNNING:
            try:
                if attempt.answered and trial.params == attempt.params:
                    if attempt.values is None:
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
            counts = trial.state == TrialState.COMPLETE or (attempt.answered and attempt.values is None)
        forget(study, trial_id)
        storage.taken = None
    if attempt.owed is not None:
        retry(study, storage.get_trial(attempt.owed))
        attempt.owed = None
    return counts


class ResilientStudy:
    """A study opened by open_study; see the module's docstring."""

    def __init__(self, study, storage, retry, wait, name):
        self.study, self.storage, self.retry = study, storage, retry
        self.wait, self.name = wait, name
        self.study_id = study._study_id
        self.owed = []  # stale trials this process failed, their points not yet queued again
        self.joined = 0

    def patiently(self, step, down=None):
        """Runs step() until it gets through, and returns what it returns.
        While the server cannot be reached, waits for it, at most self.wait
        seconds from the first failure, and then raises DatabaseGone. With
        down (the error that already struck), begins by waiting."""
        since = None
        while True:
            if down is not None:
                if since is None:
                    since = time.monotonic()
                    print(f"{self.name}: the database went away ({first_line(down)}); waiting for it",
                          file=sys.stderr, flush=True)
                if time.monotonic() - since > self.wait:
                    raise DatabaseGone(f"the database did not come back within {self.wait} s: "
                                       f"{first_line(down)}")
                time.sleep(0.5)
                down = None
                # A session left on a lost connection refuses all work until
                # it is rolled back (PendingRollbackError): begin a new one.
                self.storage.remove_session()
            try:
                result = step()
            except Exception as error:
                if not database_down(error):
                    raise
                down = error
                continue
            if since is not None:
                print(f"{self.name}: the database is back after {time.monotonic() - since:.1f} s",
                      file=sys.stderr, flush=True)
            return result

    def fail_stale_trials(self):
        """Optuna's fail_stale_trials, made safe against an outage in
        between: the trials this process failed stay in self.owed until
        their points are queued again, and a later call queues what an
        earlier one could not."""
        for trial_id in self.storage._get_stale_trial_ids(self.study_id):
            try:
                if self.storage.set_trial_state_values(trial_id, state=TrialState.FAIL):
                    self.owed.append(trial_id)
            except RuntimeError:
                pass  # another process failed it first, and queues it again
        while self.owed:
            self.retry(self.study, self.storage.get_trial(self.owed[0]))
            self.owed.pop(0)

    def one_trial(self, objective):
        """Runs a trial, after failing the stale ones; returns whether it
        counts as one of ours."""
        self.patiently(self.fail_stale_trials)
        attempt = Attempt()
        try:
            return run_trial(self.study, self.storage, attempt, objective)
        except Exception as error:
            if not database_down(error):
                raise
            down = error
        return self.patiently(lambda: recover(self.study, self.storage, attempt, self.retry, self.name), down)

    def leftovers(self):
        """What the study holds that a dead process may have left: whether
        a point is queued, and the last heartbeat of each running trial."""
        self.fail_stale_trials()
        waiting = self.storage.get_all_trials(self.study_id, deepcopy=False, states=(TrialState.WAITING,))
        return bool(waiting), self.storage.heartbeats(self.study_id)[1]

    def optimize(self, objective, trials):
        """Runs trials trials of this process's, then what dead processes
        left behind."""
        finished = 0
        while finished < trials:
            finished += self.one_trial(objective)
        # The last processes to finish must not leave behind a queued point,
        # or the trial of a process that died: they run what is queued, and
        # wait until each running trial beats again (its process lives) or
        # goes stale (its point is queued then), within the grace period.
        first_look = None
        while True:
            waiting, beats = self.patiently(self.leftovers)
            if waiting:
                self.one_trial(objective)
                first_look = None
                continue
            if first_look is None:
                first_look = beats
            if not any(first_look.get(trial_id) == beat for trial_id, beat in beats.items()):
                return
            time.sleep(min(1.0, self.storage.heartbeat_interval / 2))

    def summary(self):
        """The study's numbers of complete and failed trials, and its best
        trials, read afresh (the cache of a study that lived through an
        outage may still hold trials of ours as RUNNING)."""
        def read():
            study = optuna.load_study(study_name=self.study.study_name, storage=self.storage)
            trials = study.get_trials(deepcopy=False)
            return (sum(t.state == TrialState.COMPLETE for t in trials),
                    sum(t.state == TrialState.FAIL for t in trials), study.best_trials)
        return self.patiently(read)


def made_meanwhile(error):
    """Whether the error says that another process was making the tables or
    the study at the same moment. PostgreSQL fails the loser's transaction
    with a duplicate key or table (IntegrityError, ProgrammingError) or a
    deadlock; SQLite with "table ... already exists", or "database is
    locked" while the other writes, both OperationalError, which otherwise
    means a server out of reach. Optuna may wrap them in
    StorageInternalError."""
    for _ in range(10):
        if error is None:
            return False
        if isinstance(error, (sqlalchemy.exc.IntegrityError, sqlalchemy.exc.ProgrammingError)):
            return True
        if isinstance(error, sqlalchemy.exc.OperationalError):
            said = str(getattr(error, "orig", None) or error)
            return any(words in said for words in ("already exists", "database is locked", "deadlock detected"))
        if not isinstance(error, (optuna.exceptions.StorageInternalError, sqlalchemy.exc.SQLAlchemyError)):
            return False
        error = error.__cause__ or error.__context__
    return False


def _create(url, name, sampler, directions, heartbeat, retry):
    """Creates the study, or loads it when another process was first.
    Processes started together race to create the tables and the study; the
    loser's statement fails (made_meanwhile) instead of waiting, so it tries
    again, and then finds what the winner made."""
    for attempt in range(10):
        try:
            storage = Storage(url, heartbeat_interval=heartbeat, failed_trial_callback=retry)
            study = optuna.create_study(storage=storage, study_name=name, sampler=sampler,
                                        directions=directions, load_if_exists=True)
            return storage, study
        except (sqlalchemy.exc.SQLAlchemyError, optuna.exceptions.StorageInternalError) as error:
            if attempt == 9 or not made_meanwhile(error):
                raise
            time.sleep(random.uniform(0.1, 0.5))


def _settle(study, settings):
    """Keeps settings in a study that has none, and returns the settings the
    study holds and its number of trials. A process that finds no settings
    in a study without trials writes them; two that start together with
    different settings both write, and one of them then reads the other's."""
    held = {key: study.user_attrs[key] for key in settings if key in study.user_attrs}
    trials = len(study.get_trials(deepcopy=False))
    if not held and not trials:
        for key, value in settings.items():
            study.set_user_attr(key, value)
        held = {key: study.user_attrs.get(key) for key in settings}
    return held, trials


def open_study(url, name, sampler, directions, settings=None, heartbeat=10, wait=120,
               max_retry=3, program_name=None):
    """The shared study, created or joined; raises StudyError with one line
    when it cannot be opened or its settings differ from settings. A server
    that does not answer at the start is a wrong URL or password as often as
    an outage: this says so at once, without waiting."""
    settings = dict(settings or {})
    name_shown = program_name or "resilient_study"
    # The heartbeat and the retry are marked experimental, and the heartbeat
    # is meant for study.optimize: ask-and-tell gives the control over each
    # trial that an outage needs, and Storage beats itself.
    warnings.filterwarnings("ignore", category=optuna.exceptions.ExperimentalWarning)
    warnings.filterwarnings("ignore", message="Heartbeat of storage is supposed to be used")
    retry = optuna.storages.RetryFailedTrialCallback(max_retry=max_retry)
    try:
        storage, study = _create(url, name, sampler, directions, heartbeat, retry)
        held, trials = _settle(study, settings)
    except (sqlalchemy.exc.SQLAlchemyError, optuna.exceptions.StorageInternalError,
            ImportError, ValueError) as error:
        shown = url
        try:
            parsed = sqlalchemy.engine.make_url(url)
            if parsed.password is not None:
                shown = parsed.render_as_string(hide_password=True)
        except (sqlalchemy.exc.ArgumentError, ValueError):
            pass
        raise StudyError(f"cannot open the study {name} in {shown}: {first_line(error)}") from None
    if held != settings:
        if not held:
            raise StudyError(f"the study {name} holds {trials} trials but no settings: it was not made "
                             "by this program; give another study name")
        differ = ", ".join(f"{key} {held.get(key)!r} there, {value!r} here"
                           for key, value in settings.items() if held.get(key) != value)
        raise StudyError(f"the study {name} was run with other settings ({differ}); "
                         "give another study name")
    resilient = ResilientStudy(study, storage, retry, wait, name_shown)
    resilient.joined = trials
    return resilient
