#!/usr/bin/python3
"""Tests of examples/resilient_study.py on SQLite studies, several processes'
storages in one process: /usr/bin/python3 tests/examples/test_resilient_study.py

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
import sys
import tempfile
import time
import unittest
import warnings

import optuna
import sqlalchemy.exc
from optuna.trial import TrialState

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "examples"))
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


if __name__ == "__main__":
    unittest.main()
