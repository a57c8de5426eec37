#!/usr/bin/python3
"""Replays, in one process on a SQLite study, two interleavings of
optuna_front.py processes that the shared study meets by chance:

  queue  A reads the queue; B takes the queued trial and finishes it; A then
         tries to take it. A must go on with a trial of its own, not crash
         with "already finished".
  cache  An outage cuts B's trial after the program answered; B finishes it
         from what it knows. A completes the generation and shares the
         population, B's trial in it, through the study. B's next ask must
         see that trial COMPLETE, not RUNNING without values (NSGA-II's
         assertion).

    optuna-races.py EXAMPLES_FOLDER
"""
import contextlib
import importlib.util
import io
import os
import sys
import tempfile
import warnings

import optuna

spec = importlib.util.spec_from_file_location("front", os.path.join(sys.argv[1], "optuna_front.py"))
front = importlib.util.module_from_spec(spec)
spec.loader.exec_module(front)
optuna.logging.set_verbosity(optuna.logging.ERROR)
warnings.filterwarnings("ignore", category=optuna.exceptions.ExperimentalWarning)
warnings.filterwarnings("ignore", message="Heartbeat of storage is supposed to be used")


def process(url, population):
    """A process's storage and study: its own cache, the study shared."""
    storage = front.Storage(url, heartbeat_interval=60)
    sampler = optuna.samplers.NSGAIISampler(population_size=population, crossover_prob=1.0, seed=1)
    study = optuna.create_study(storage=storage, study_name="races", sampler=sampler,
                                directions=["minimize", "minimize"], load_if_exists=True)
    return storage, study


def trial(study, values):
    asked = study.ask()
    point = (asked.suggest_float("X1", 0.0, 1.0), asked.suggest_float("X2", 0.0, 1.0))
    if values is not None:
        study.tell(asked, values)
    return asked, point


def queue(url):
    (_, a), (_, b) = process(url, 20), process(url, 20)
    a.enqueue_trial({"X1": 0.5, "X2": 0.5})
    a._storage.read_trials_from_remote_storage(a._study_id)
    trial(b, (1.0, 1.0))
    a._storage.read_trials_from_remote_storage = lambda study_id: None  # A read before B took it
    taken, _ = trial(a, None)
    assert taken.number == 1, f"A took trial {taken.number}, not a new one"


def cache(url):
    (_, a), (storage_b, b) = process(url, 2), process(url, 2)
    trial(a, (0.5, 0.6))
    trial(a, (0.6, 0.5))
    cut, point = trial(b, None)
    attempt = front.Attempt()
    attempt.point, attempt.values = point, (0.0, 0.0)
    with contextlib.redirect_stderr(io.StringIO()):  # its line saying so
        assert front.recover(b, storage_b, attempt, lambda study, trial: None, "races")
    trial(a, (0.7, 0.7))
    a.ask()
    trial(b, None)
    state = b.get_trials()[cut.number].state
    assert state == optuna.trial.TrialState.COMPLETE, f"B sees its trial {cut.number} {state.name}"


def main():
    failed = 0
    for name, replay in (("queue", queue), ("cache", cache)):
        url = f"sqlite:///{tempfile.mkdtemp()}/races.db"
        try:
            replay(url)
            print(f"   {name}: passed")
        except Exception as error:  # a crash is the failure shown
            print(f"FAILED: {name}: {type(error).__name__}: {error}")
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
