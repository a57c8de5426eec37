#!/usr/bin/python3
"""Tests of examples/campaigns/optuna_study/resilient_study.py on SQLite
studies, several processes' storages in one process, and of the quick
start's pair of optuna_front.py processes on the batch program:

    QEL_MORVAK_BATCH=build/default/src/qel_morvak_batch \\
        /usr/bin/python3 tests/examples/test_resilient_study.py

Without Optuna it says so and ends with status 77, which ctest counts as
skipped.

The races that a shared study meets by chance are replayed here in the
order that breaks a careless layer:
  queue  A reads the queue; B takes the queued trial and finishes it; A then
         tries to take it. A must go on with a trial of its own, not crash
         with "already finished".
  cache  An outage cuts B's trial after the objective answered; B finishes
         it from what it knows. A completes the generation and shares the
         population, B's trial in it, through the study. B's next ask must
         see that trial COMPLETE, not RUNNING without values (NSGA-II's
         assertion).
"""
import contextlib
import datetime
import io
import os
import subprocess
import sys
import tempfile
import time
import unittest
import warnings

try:
    import optuna
    import sqlalchemy.exc
    from optuna.trial import TrialState
except ImportError as missing:  # ctest counts status 77 as skipped
    print(f"skipped: {missing.name} is not installed (Debian's python3-optuna)")
    raise SystemExit(77)

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, os.pardir, os.pardir, "examples", "campaigns", "optuna_study")
BATCH = os.path.abspath(os.environ.get("QEL_MORVAK_BATCH",
                                       os.path.join(HERE, os.pardir, os.pardir, "build/default/src/qel_morvak_batch")))
sys.path.insert(0, EXAMPLES)
sys.dont_write_bytecode = True
import resilient_study  # noqa: E402

optuna.logging.set_verbosity(optuna.logging.ERROR)
warnings.filterwarnings("ignore", category=optuna.exceptions.ExperimentalWarning)
warnings.filterwarnings("ignore", message="Heartbeat of storage is supposed to be used")
MINIMISE = ["minimize", "minimize"]
# The studies' files: in memory where there is such a file system, as a
# commit's wait for the disk is most of a trial's time.
FOLDER = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None


def objective(trial):
    x1, x2 = trial.suggest_float("X1", 0.0, 1.0), trial.suggest_float("X2", 0.0, 1.0)
    return x1, 1.0 + x2 - x1


class Shared(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory(dir=FOLDER)
        self.addCleanup(folder.cleanup)
        self.url = f"sqlite:///{folder.name}/study.db"

    def process(self, population=20, heartbeat=60, settings=None):
        """A process's study: its own storage and cache, the study shared."""
        sampler = optuna.samplers.NSGAIISampler(population_size=population, crossover_prob=1.0, seed=1)
        with contextlib.redirect_stderr(io.StringIO()):
            return resilient_study.open_study(self.url, "shared", sampler, MINIMISE, settings=settings or {},
                                              heartbeat=heartbeat, program_name="test")

    @staticmethod
    def trial(study, values):
        asked = study.study.ask()
        point = (asked.suggest_float("X1", 0.0, 1.0), asked.suggest_float("X2", 0.0, 1.0))
        if values is not None:
            study.study.tell(asked, values)
        return asked, point

    def test_a_queued_point_taken_by_another_process_is_skipped(self):
        a, b = self.process(), self.process()
        a.study.enqueue_trial({"X1": 0.5, "X2": 0.5})
        a.study._storage.read_trials_from_remote_storage(a.study_id)
        self.trial(b, (1.0, 1.0))
        a.study._storage.read_trials_from_remote_storage = lambda study_id: None  # A read before B took it
        taken, _ = self.trial(a, None)
        self.assertEqual(taken.number, 1, "A must take a new trial")

    def test_a_trial_finished_after_an_outage_is_read_afresh(self):
        a, b = self.process(2), self.process(2)
        self.trial(a, (0.5, 0.6))
        self.trial(a, (0.6, 0.5))
        cut, point = self.trial(b, None)
        attempt = resilient_study.Attempt()
        attempt.params, attempt.answered, attempt.values = {"X1": point[0], "X2": point[1]}, True, (0.0, 0.0)
        with contextlib.redirect_stderr(io.StringIO()):
            self.assertTrue(resilient_study.recover(b.study, b.storage, attempt, b.retry, "test"))
        self.trial(a, (0.7, 0.7))
        a.study.ask()
        self.trial(b, None)
        self.assertEqual(b.study.get_trials()[cut.number].state, TrialState.COMPLETE)

    def test_recovery_after_an_outage_finishes_only_what_it_knows(self):
        # (answered, values, parameters in the database as given) ->
        # (state, whether the trial counts, whether its point is queued again)
        cases = [(True, (0.25, 0.5), True, TrialState.COMPLETE, True, False),
                 (True, None, True, TrialState.FAIL, True, False),
                 (False, None, True, TrialState.FAIL, False, True),
                 (True, (0.25, 0.5), False, TrialState.FAIL, False, True)]
        for answered, values, same, state, counts, queued in cases:
            with self.subTest(answered=answered, values=values, same=same):
                self.setUp()
                study = self.process()
                cut, point = self.trial(study, None)
                attempt = resilient_study.Attempt()
                attempt.answered, attempt.values = answered, values
                attempt.params = {"X1": point[0], "X2": point[1] if same else 0.125}
                with contextlib.redirect_stderr(io.StringIO()):
                    self.assertEqual(resilient_study.recover(study.study, study.storage, attempt,
                                                             study.retry, "test"), counts)
                trials = study.storage.get_all_trials(study.study_id)
                self.assertEqual(trials[0].state, state)
                if state == TrialState.COMPLETE:
                    self.assertEqual(tuple(trials[0].values), values)
                waiting = [t for t in trials if t.state == TrialState.WAITING]
                self.assertEqual(len(waiting), int(queued))
                if queued:
                    self.assertEqual(waiting[0].params, trials[0].params)
                    self.assertEqual(waiting[0].system_attrs["failed_trial"], trials[0].number)

    def test_the_last_process_runs_again_the_point_of_a_dead_one(self):
        dead, last = self.process(heartbeat=1), self.process(heartbeat=1)
        lost, point = self.trial(dead, None)
        dead.storage.taken = None  # its heartbeats stop: the process is gone
        started = time.monotonic()
        last.optimize(objective, 1)
        self.assertLess(time.monotonic() - started, 30)
        trials = last.storage.get_all_trials(last.study_id)
        self.assertEqual(trials[lost.number].state, TrialState.FAIL)
        again = [t for t in trials if t.system_attrs.get("failed_trial") == lost.number]
        self.assertEqual([(t.state, t.params) for t in again],
                         [(TrialState.COMPLETE, {"X1": point[0], "X2": point[1]})])
        self.assertFalse([t.number for t in trials if not t.state.is_finished()])

    def test_a_trial_that_beats_is_not_stale(self):
        study = self.process(heartbeat=1)
        trial, _ = self.trial(study, None)
        now = datetime.datetime(2026, 1, 1)
        # A beat written after the database's time was read: Optuna 3.1's
        # own test takes it for one a day old.
        for beat, stale in ((now + datetime.timedelta(seconds=0.5), False), (now, False),
                            (now - datetime.timedelta(seconds=3), True)):
            with self.subTest(beat=beat):
                study.storage.heartbeats = lambda study_id: (now, {trial._trial_id: beat})
                self.assertEqual(study.storage._get_stale_trial_ids(study.study_id),
                                 [trial._trial_id] if stale else [])

    def test_an_objective_that_fails_fails_its_trial_and_ends_the_search(self):
        study = self.process()

        def broken(trial):
            trial.suggest_float("X1", 0.0, 1.0)
            raise OSError("the program is gone")
        with self.assertRaisesRegex(OSError, "is gone"):
            study.optimize(broken, 3)
        self.assertEqual([t.state for t in study.storage.get_all_trials(study.study_id)], [TrialState.FAIL])

    def test_a_refused_point_fails_its_trial_and_the_search_goes_on(self):
        study = self.process()
        study.optimize(lambda trial: None if objective(trial)[0] > 0.5 else objective(trial), 6)
        complete, failed, best = study.summary()
        self.assertEqual(complete + failed, 6)
        self.assertTrue(all(t.values[0] <= 0.5 for t in best))


class Settings(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory(dir=FOLDER)
        self.addCleanup(folder.cleanup)
        self.url = f"sqlite:///{folder.name}/study.db"

    def open(self, settings, url=None):
        return resilient_study.open_study(url or self.url, "s", optuna.samplers.RandomSampler(), MINIMISE,
                                          settings=settings)

    def test_a_study_keeps_the_settings_of_its_first_process(self):
        first = self.open({"notch": True})
        self.assertEqual(first.joined, 0)
        first.optimize(objective, 2)
        self.assertEqual(self.open({"notch": True}).joined, 2)
        with self.assertRaisesRegex(resilient_study.StudyError,
                                    r"^the study s was run with other settings \(notch True there, False here\)"):
            self.open({"notch": False})

    def test_a_study_with_trials_and_no_settings_is_refused(self):
        optuna.create_study(storage=self.url, study_name="s", directions=MINIMISE).optimize(objective, 1)
        with self.assertRaisesRegex(resilient_study.StudyError, "holds 1 trials but no settings"):
            self.open({"notch": False})

    def test_a_study_that_cannot_be_opened_is_one_line_without_the_password(self):
        url = "postgresql+psycopg2://user:hunter2@127.0.0.1:1/db"
        with self.assertRaises(resilient_study.StudyError) as caught:
            self.open({}, url)
        message = str(caught.exception)
        self.assertNotIn("hunter2", message)
        self.assertRegex(message, r"^cannot open the study s in postgresql\+psycopg2://user:\*\*\*@127.0.0.1:1/db: ")
        self.assertNotIn("\n", message)


class QuickStart(unittest.TestCase):
    def test_the_documented_pair_on_a_fresh_sqlite_file(self):
        # Two processes started together, as the quick start has them, race
        # to make the tables in a file that does not exist yet: both must
        # open the one study, every time. Each waits for the other once its
        # modules are loaded (which takes a varying while), so that their
        # first statements meet; a heartbeat of 1 s keeps the end short.
        front = os.path.join(EXAMPLES, "optuna_front.py")
        start = ("import os, runpy, sys, time, optuna, sqlalchemy, numpy\n"
                 "open(f'ready-{os.getpid()}', 'w').close()\n"
                 "while len([n for n in os.listdir('.') if n.startswith('ready-')]) < 2: time.sleep(0.001)\n"
                 "sys.argv = sys.argv[1:]\n"
                 "sys.path.insert(0, os.path.dirname(sys.argv[0]))\n"
                 "runpy.run_path(sys.argv[0], run_name='__main__')\n")
        for round in range(10):
            with self.subTest(round=round), tempfile.TemporaryDirectory(dir=FOLDER) as folder:
                pair = [subprocess.Popen(["/usr/bin/python3", "-c", start, front, "--trials", "2", "--heartbeat", "1",
                                          "-n", BATCH], cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                         text=True) for _ in range(2)]
                for process in pair:
                    out, err = process.communicate(timeout=120)
                    self.assertEqual((process.returncode, err), (0, ""), out)
                # One study, its 4 trials finished (a refused point, or a trial
                # that a loaded machine left silent for 2 s, fails and is run
                # again: more trials, still none left behind).
                study = optuna.load_study(study_name="qel_morvak_front", storage=f"sqlite:///{folder}/optuna_front.db")
                states = [t.state for t in study.trials]
                self.assertGreaterEqual(len(states), 4)
                self.assertTrue(set(states) <= {TrialState.COMPLETE, TrialState.FAIL}, states)


class DatabaseDown(unittest.TestCase):
    def test_a_lost_connection_is_found_through_the_chain(self):
        lost = sqlalchemy.exc.OperationalError("SELECT 1", {}, Exception("server closed the connection"))

        def chained(outer, inner):
            try:
                try:
                    raise inner
                except Exception:
                    raise outer
            except Exception as error:
                return error
        cases = [(lost, True), (ValueError("no"), False), (RuntimeError("already finished"), False),
                 (chained(optuna.exceptions.StorageInternalError("wrapped"), lost), True),
                 (chained(optuna.exceptions.StorageInternalError("wrapped"), ValueError("no")), False),
                 (chained(sqlalchemy.exc.PendingRollbackError("rollback"), lost), True),
                 (chained(ValueError("no"), lost), False)]
        for error, down in cases:
            with self.subTest(error=repr(error)):
                self.assertEqual(resilient_study.database_down(error), down)
        self.assertEqual(resilient_study.first_line(cases[3][0]), "server closed the connection")

    def test_a_race_to_make_the_tables_is_told_from_a_server_out_of_reach(self):
        def operational(said):
            return sqlalchemy.exc.OperationalError("CREATE TABLE", {}, Exception(said))

        def wrapped(inner):
            try:
                try:
                    raise inner
                except Exception:
                    raise optuna.exceptions.StorageInternalError("wrapped")
            except Exception as error:
                return error
        cases = [(operational("table studies already exists"), True),
                 (operational("database is locked"), True),
                 (operational("deadlock detected"), True),
                 (wrapped(operational("database is locked")), True),
                 (sqlalchemy.exc.IntegrityError("INSERT", {}, Exception("duplicate key value")), True),
                 (sqlalchemy.exc.ProgrammingError("CREATE TABLE", {}, Exception("relation exists")), True),
                 (operational("unable to open database file"), False),
                 (operational("connection to server at \"127.0.0.1\", port 1 failed: Connection refused"), False),
                 (wrapped(ValueError("no")), False), (ValueError("already exists"), False)]
        for error, meanwhile in cases:
            with self.subTest(error=repr(error)):
                self.assertEqual(resilient_study.made_meanwhile(error), meanwhile)


if __name__ == "__main__":
    unittest.main()
