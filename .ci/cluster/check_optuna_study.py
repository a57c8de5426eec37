#!/usr/bin/python3
"""Checks, from the database, a study that optuna_front.py -n processes
shared while one of them was killed and the server restarted:

    check_optuna_study.py PROGRAM STUDY MIN_TRIALS CUT_POINT KILLED_AT

PROGRAM is qel_morvak_batch; the storage URL comes from OPTUNA_STORAGE.
MIN_TRIALS is how many trials the processes finished at least; CUT_POINT is
a file holding the line "X1,X2" that the killed process's program was given
when it was killed (at KILLED_AT, seconds since the epoch). Every trial must
be COMPLETE or FAIL; a COMPLETE one holds X1, X2 and exactly the program's
F1 and F2 there (the full doubles); a FAIL one is a point the program
refuses or a trial whose point a COMPLETE retry evaluated again. The
study's Pareto front lies within 0.01 of the exact front, and its
hypervolume ratio at (1.1, 1.1), IGD and GD (qel_morvak.front, with the
notch) reach the bounds below. Prints what the faults cost.
"""
import os
import sys

import numpy as np
import optuna
from optuna.trial import TrialState

# The module qel_morvak, from the checkout.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "python"))
sys.dont_write_bytecode = True
import qel_morvak  # noqa: E402
from qel_morvak import front  # noqa: E402

# What the shared study's front must reach: more than a random search of as
# many points, which the faults would leave if they broke the sampler's
# shared populations. The optimiser's result varies with the processes'
# timing, so the bounds lie between the two (docs/examples.md gives both).
RATIO, IGD, GD = 0.87, 0.065, 2e-3


def main():
    program, name, least, cut_point, killed_at = sys.argv[1:6]
    least, killed_at = int(least), float(killed_at)
    optuna.logging.set_verbosity(optuna.logging.WARNING)
    study = optuna.load_study(study_name=name, storage=os.environ["OPTUNA_STORAGE"])
    trials = study.get_trials(deepcopy=False)
    problems = []
    complete = [t for t in trials if t.state == TrialState.COMPLETE]
    # The program's answer at every point with both parameters, in one run.
    points = [(t.params["X1"], t.params["X2"]) for t in trials if {"X1", "X2"} <= t.params.keys()]
    answers = dict(zip(points, qel_morvak.evaluate_many(points, notch=True, program=program)))
    refused, lost = [], []
    for trial in trials:
        point = (trial.params.get("X1"), trial.params.get("X2"))
        if trial.state == TrialState.COMPLETE:
            if point not in answers:
                problems.append(f"trial {trial.number} is COMPLETE without its parameters: {trial.params}")
                continue
            values = answers[point] and answers[point].f
            if values is None or tuple(trial.values) != values:
                problems.append(f"trial {trial.number} at {point} holds {trial.values}, the program {values}")
        elif trial.state == TrialState.FAIL:
            if point in answers and answers[point] is None:
                refused.append(trial)
                continue
            # Lost with its process or to the outage: a COMPLETE retry must
            # have evaluated its point (what of it reached the database).
            again = [t for t in complete if trial.number in t.system_attrs.get("retry_history", ())
                     and all(t.params.get(k) == v for k, v in trial.params.items())]
            if not again:
                problems.append(f"trial {trial.number} at {trial.params} FAIL, neither refused nor evaluated again")
            lost.append((trial, again))
        else:
            problems.append(f"trial {trial.number} is {trial.state.name}")
    if len(complete) + len(refused) < least:
        problems.append(f"{len(complete)} complete and {len(refused)} refused trials, expected {least} at least")
    if not any(t.params == {"X1": 0.99, "X2": 0.01} for t in refused):
        problems.append("the point queued in the notch is not a FAIL trial")

    # The killed process's trial: failed by a survivor, and its point run again.
    with open(cut_point) as file:
        point = dict(zip(("X1", "X2"), map(float, file.read().split(","))))
    cut = [(t, again) for t, again in lost if t.params == point]
    if len(cut) != 1:
        problems.append(f"the killed process's trial at {point} is not one lost trial: {len(cut)}")
    else:
        trial, again = cut[0]
        failed_after = trial.datetime_complete.timestamp() - killed_at
        redone_after = min(t.datetime_complete.timestamp() for t in again) - killed_at if again else float("nan")
        print(f"   the killed process's trial {trial.number}: failed {failed_after:.1f} s after the kill, "
              f"its point evaluated again {redone_after:.1f} s after the kill")

    # No point below the known front (beyond the rounding of the doubles);
    # the front found within 0.01 of it.
    t = np.linspace(0.0, 1.0, 100001)
    below = [tr.number for tr in complete if tr.values[1] < (1 - np.sqrt(tr.values[0])) - 1e-12]
    if below:
        problems.append(f"trials below the known front: {below}")
    distances = [float(np.min(np.hypot(t * t - f1, 1 - t - f2))) for f1, f2 in (b.values for b in study.best_trials)]
    if max(distances) > 0.01:
        problems.append(f"the Pareto front lies up to {max(distances):.3g} from F2 = 1 - sqrt(F1)")
    found = [tuple(b.values) for b in study.best_trials]
    ratio = front.hypervolume(found, (1.1, 1.1)) / front.front_hypervolume((1.1, 1.1), notch=True)
    igd, gd = front.igd(found, notch=True), front.gd(found, notch=True)
    if not (ratio >= RATIO and igd <= IGD and gd <= GD):
        problems.append(f"the Pareto front's hypervolume ratio is {ratio:.6g} (at least {RATIO}), its IGD "
                        f"{igd:.3g} (at most {IGD}), its GD {gd:.3g} (at most {GD})")
    retries = sum("failed_trial" in t.system_attrs for t in complete)
    print(f"   {len(trials)} trials: {len(complete)} complete, {len(refused)} failed as refused, "
          f"{len(lost)} failed as lost ({', '.join(str(t.number) for t, _ in lost)}); "
          f"{retries} points evaluated again")
    print(f"   Pareto front: {len(distances)} points, distance from F2 = 1 - sqrt(F1): "
          f"largest {max(distances):.3g}, median {np.median(distances):.3g}")
    print(f"   hypervolume ratio at (1.1, 1.1): {ratio:.6g}, IGD {igd:.3g}, GD {gd:.3g}")
    for problem in problems:
        print("FAILED:", problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
