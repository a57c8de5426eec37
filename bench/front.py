#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""How long qel_morvak.front takes, beside DEAP's and Optuna's hypervolume on
the same points in the same run (a benchmark, not a test):

    /usr/bin/python3 bench/front.py [--points N] [--igd-points M] [--rounds K]

Each round times, one after the other:

  hypervolume, random   N points (default 10^6) spread around the front, most
                        of them dominated, at the reference (1.1, 1.1):
                        qel_morvak.front, DEAP's and Optuna's
  hypervolume, front    N points of the exact front, none dominated: the
                        most work for the exact sum
  IGD                   M points (default 10^4) near the front against the
                        10,001 points of the default reference set

and prints, for each, the median over the rounds (default 3) of the wall
time and of this process's processor time. The goals: each hypervolume of
10^6 points and the IGD in at most 2 s on an idle machine; on a busy one
(CI's), where times stretch, each hypervolume in no more processor time
than DEAP's (its C code) on the same points in the same run, and the IGD in
at most 2 s of processor time. Exit status 1 when one of these is missed,
or when the three hypervolumes differ by more than 1e-12 relative. DEAP and
Optuna are left out where they are not installed.
"""

import argparse
import math
import os
import random
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "python"))
sys.dont_write_bytecode = True
from qel_morvak import front  # noqa: E402

GOAL = 2.0  # seconds of processor time
REFERENCE = (1.1, 1.1)


def random_points(n, seed):
    """Points at random above the front, up to 0.3 above it, F1 up to 1.2."""
    rng = random.Random(seed)
    points = []
    for _ in range(n):
        f1 = rng.random() * 1.2
        points.append((f1, 1 - math.sqrt(min(f1, 1.0)) + rng.random() * 0.3))
    return points


def timed(function, *arguments):
    wall, processor = time.perf_counter(), time.process_time()
    value = function(*arguments)
    return value, time.perf_counter() - wall, time.process_time() - processor


def hypervolumes():
    """{tool: function(points, reference)} of the tools installed."""
    tools = {"qel_morvak.front": front.hypervolume}
    try:
        from deap.tools._hypervolume import hv

        def deap(points, reference):
            # DEAP takes the points that dominate the reference only.
            inside = [list(p) for p in points if p[0] < reference[0] and p[1] < reference[1]]
            return hv.hypervolume(inside, list(reference))
        tools["DEAP"] = deap
    except ImportError:
        pass
    try:
        import numpy
        import optuna._hypervolume as optuna_hv

        def optuna(points, reference):
            array = numpy.array(points, dtype=float)
            array = array[(array[:, 0] < reference[0]) & (array[:, 1] < reference[1])]
            point = numpy.array(reference, dtype=float)
            if hasattr(optuna_hv, "compute_hypervolume"):
                return float(optuna_hv.compute_hypervolume(array, point))
            return float(optuna_hv.WFG().compute(array, point))
        tools["Optuna"] = optuna
    except ImportError:
        pass
    return tools


def main():
    parser = argparse.ArgumentParser(description="Times of qel_morvak.front beside DEAP's and Optuna's.")
    parser.add_argument("--points", type=int, default=10**6, help="points of a hypervolume (default: 10^6)")
    parser.add_argument("--igd-points", type=int, default=10**4, help="points of the IGD (default: 10^4)")
    parser.add_argument("--rounds", type=int, default=3, help="rounds, each timing everything once (default: 3)")
    args = parser.parse_args()
    tools = hypervolumes()
    sets = {"random": random_points(args.points, 1), "front": front.pareto_front(args.points)}
    random.Random(2).shuffle(sets["front"])  # no help from an order given
    near = random_points(args.igd_points, 3)
    front.igd(near[:1])  # the reference set, made once and kept, is not timed
    times = {}
    problems = []
    for _ in range(args.rounds):
        for name, points in sets.items():
            values = {}
            for tool, function in tools.items():
                values[tool], wall, processor = timed(function, points, REFERENCE)
                times.setdefault((f"hypervolume, {name}", tool), []).append((wall, processor))
            ours = values["qel_morvak.front"]
            for tool, value in values.items():
                if abs(value - ours) > 1e-12 * ours:
                    problems.append(f"{tool}'s hypervolume of the {name} points is {value!r}, ours {ours!r}")
        _, wall, processor = timed(front.igd, near)
        times.setdefault(("IGD", "qel_morvak.front"), []).append((wall, processor))

    print(f"{args.points} points a hypervolume, {args.igd_points} for the IGD, median of {args.rounds} rounds; "
          f"load average {os.getloadavg()[0]:.2f} at the end")
    print(f"{'measure':<22} {'tool':<18} {'wall':>9} {'processor':>10}")
    for (measure, tool), values in times.items():
        wall = statistics.median(v[0] for v in values)
        processor = statistics.median(v[1] for v in values)
        print(f"{measure:<22} {tool:<18} {wall:>8.3f}s {processor:>9.3f}s")
        if measure == "IGD" and processor > GOAL:
            problems.append(f"{measure}: {processor:.3f} s of processor time, more than {GOAL} s")
        if tool == "DEAP":
            ours = statistics.median(v[1] for v in times[(measure, "qel_morvak.front")])
            if ours > processor:
                problems.append(f"{measure}: {ours:.3f} s of processor time, more than DEAP's {processor:.3f} s")
    for problem in problems:
        print("FAILED:", problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
