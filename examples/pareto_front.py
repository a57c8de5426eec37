#!/usr/bin/python3
"""Search the Pareto front of (F1, F2) over the unit square with DEAP's
NSGA-II, running qel_morvak once per evaluation, several at a time.

    /usr/bin/python3 pareto_front.py [--csv FILE] [--png FILE] [PROGRAM]

PROGRAM is the qel_morvak executable (default: qel_morvak on PATH). Writes
the front found as CSV (X1, X2, F1, F2) and draws it beside the known front
F2 = 1 - sqrt(F1).
"""
import argparse
import concurrent.futures
import csv
import math
import os
import random
import subprocess
import tempfile

import matplotlib
matplotlib.use("Agg")  # draw to a file, no display needed
import matplotlib.pyplot as plt
import numpy as np
from deap import base, creator, tools

SCRIPT = """#QELMORVAK

SETUP
  INPUT = X1 X2
  OUTPUT = F1 F2
BEGIN
  SET X1 = {x1!r}
  SET X2 = {x2!r}
  SOLVE F1 F2
RETURN
"""
POPULATION = 40  # a multiple of 4, as the tournament selection needs
GENERATIONS = 40
FAILED = (1e3, 1e3)  # the fitness of a point the program refuses


def evaluate(program, x1, x2):
    """Runs the program at (x1, x2). Returns (F1, F2), or None when the
    program refuses the point (exit status 1)."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "point.txt")
        with open(path, "w") as script:
            script.write(SCRIPT.format(x1=float(x1), x2=float(x2)))
        run = subprocess.run([program, path], capture_output=True, text=True)
    if run.returncode == 1:
        return None
    run.check_returncode()
    # Line 6 holds F1 in columns 11-24 and F2 in columns 26-39; both are
    # finite on the unit square (only dF2/dX1 can be a special value).
    line = run.stdout.splitlines()[5]
    return float(line[10:24]), float(line[25:39])


def distance_from_known_front(f1, f2):
    """Distance from (f1, f2) to the curve F2 = 1 - sqrt(F1), 0 <= F1 <= 1,
    sampled finely."""
    t = np.linspace(0.0, 1.0, 100001)
    return float(np.min(np.hypot(t * t - f1, 1.0 - t - f2)))


def main():
    parser = argparse.ArgumentParser(description="Pareto front of qel_morvak with NSGA-II.")
    parser.add_argument("--csv", default="pareto_front.csv", help="CSV file (default: %(default)s)")
    parser.add_argument("--png", default="pareto_front.png", help="PNG file (default: %(default)s)")
    parser.add_argument("program", nargs="?", default="qel_morvak")
    args = parser.parse_args()
    random.seed(13)  # the same front and picture on every run

    creator.create("Fitness", base.Fitness, weights=(-1.0, -1.0))  # minimise both
    creator.create("Individual", list, fitness=creator.Fitness)
    toolbox = base.Toolbox()
    toolbox.register("individual", tools.initRepeat, creator.Individual, random.random, 2)
    toolbox.register("mate", tools.cxSimulatedBinaryBounded, low=0.0, up=1.0, eta=20.0)
    toolbox.register("mutate", tools.mutPolynomialBounded, low=0.0, up=1.0, eta=20.0, indpb=0.5)
    evaluations = 0

    def evaluate_all(individuals, pool):
        """Evaluates those without a fitness, as many at a time as the pool runs."""
        nonlocal evaluations
        todo = [ind for ind in individuals if not ind.fitness.valid]
        results = pool.map(lambda ind: evaluate(args.program, ind[0], ind[1]), todo)
        for ind, result in zip(todo, results):
            ind.fitness.values = FAILED if result is None else result
        evaluations += len(todo)

    # Threads suffice: each one waits for its own run of the program.
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count()) as pool:
        population = [toolbox.individual() for _ in range(POPULATION)]
        evaluate_all(population, pool)
        population = tools.selNSGA2(population, POPULATION)  # assigns crowding distances
        for _ in range(GENERATIONS):
            parents = tools.selTournamentDCD(population, POPULATION)
            offspring = [toolbox.clone(ind) for ind in parents]
            for child1, child2 in zip(offspring[::2], offspring[1::2]):
                if random.random() <= 0.9:
                    toolbox.mate(child1, child2)
                toolbox.mutate(child1)
                toolbox.mutate(child2)
                del child1.fitness.values, child2.fitness.values
            evaluate_all(offspring, pool)
            population = tools.selNSGA2(population + offspring, POPULATION)

    front = tools.sortNondominated(population, POPULATION, first_front_only=True)[0]
    front = [ind for ind in front if ind.fitness.values != FAILED]
    front.sort(key=lambda ind: ind.fitness.values)
    with open(args.csv, "w", newline="") as out:
        writer = csv.writer(out)
        writer.writerow(["X1", "X2", "F1", "F2"])
        for ind in front:
            writer.writerow([ind[0], ind[1], *ind.fitness.values])
    largest = max(distance_from_known_front(*ind.fitness.values) for ind in front)

    f1 = np.linspace(0.0, 1.0, 201)
    figure, axes = plt.subplots(figsize=(6, 4.5))
    axes.plot(f1, 1 - np.sqrt(f1), color="grey", label="known front: F2 = 1 - sqrt(F1)")
    axes.scatter([ind.fitness.values[0] for ind in front], [ind.fitness.values[1] for ind in front],
                 color="tab:red", s=16, zorder=3, label=f"found by NSGA-II ({len(front)} points)")
    axes.set_xlabel("F1")
    axes.set_ylabel("F2")
    axes.set_title(f"NSGA-II, {evaluations} evaluations: "
                   f"largest distance from the known front {largest:.1e}", fontsize=10)
    axes.legend()
    figure.tight_layout()
    figure.savefig(args.png)

    print(f"evaluations: {evaluations}")
    print(f"points on the front found: {len(front)}")
    print(f"largest distance from the known front: {largest:.3g}")
    print(f"wrote {args.csv} and {args.png}")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
