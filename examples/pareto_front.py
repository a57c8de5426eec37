#!/usr/bin/python3
"""Search the Pareto front of (F1, F2) over the unit square with DEAP's
NSGA-II, evaluating each generation in one run of qel_morvak_batch.

    /usr/bin/python3 pareto_front.py [--csv FILE] [--png FILE] [PROGRAM]

PROGRAM is the qel_morvak_batch executable (default: the one installed with
the module qel_morvak, else qel_morvak_batch on PATH). Writes the front found
as CSV (X1, X2, F1, F2, the full doubles), draws it beside the exact front
F2 = 1 - sqrt(F1), and says how close it comes: its hypervolume at (1.1,
1.1) as a share of the exact front's, IGD and GD (qel_morvak.front).
campaigns/dask_front/dask_front.py runs the same search on a Dask cluster.
"""
import argparse
import csv
import os
import random
import sys
import time

import matplotlib
matplotlib.use("Agg")  # draw to a file, no display needed
import matplotlib.pyplot as plt
import numpy as np
from deap import base, creator, tools
import deap.tools.crossover
import deap.tools.emo
import deap.tools.mutation

# The module qel_morvak runs the program. In a checkout, and where the
# examples are installed, it sits in python/ beside this folder (and no
# __pycache__ is written there); elsewhere the one installed with pip is used.
MODULE = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "python")
if os.path.isfile(os.path.join(MODULE, "qel_morvak", "__init__.py")):
    sys.path.insert(0, os.path.normpath(MODULE))
    sys.dont_write_bytecode = True
import qel_morvak  # noqa: E402
import qel_morvak.front  # noqa: E402
from qel_morvak import ProgramError  # noqa: E402

POPULATION = 40  # a multiple of 4, as the tournament selection needs
GENERATIONS = 40
FAILED = (1e3, 1e3)  # the fitness of a point the program refuses
SEED = 13  # the same front and picture on every run
REFERENCE = (1.1, 1.1)  # the hypervolume's reference point, the one usual for this problem


def search(evaluate):
    """NSGA-II from a fixed seed, each generation one call of evaluate, which
    takes [(X1, X2)] and returns [(F1, F2), or None where the program refuses
    the point]. Returns the final population and the number of evaluations."""
    # The search draws from a generator of its own, and so do DEAP's
    # operators, which otherwise use Python's global one: a Dask client's
    # thread draws from that too (timer jitter), at times of its own.
    rng = random.Random(SEED)
    for module in (deap.tools.crossover, deap.tools.mutation, deap.tools.emo):
        module.random = rng
    creator.create("Fitness", base.Fitness, weights=(-1.0, -1.0))  # minimise both
    creator.create("Individual", list, fitness=creator.Fitness)
    toolbox = base.Toolbox()
    toolbox.register("individual", tools.initRepeat, creator.Individual, rng.random, 2)
    toolbox.register("mate", tools.cxSimulatedBinaryBounded, low=0.0, up=1.0, eta=20.0)
    toolbox.register("mutate", tools.mutPolynomialBounded, low=0.0, up=1.0, eta=20.0, indpb=0.5)
    evaluations = 0

    def evaluate_new(individuals):
        nonlocal evaluations
        todo = [ind for ind in individuals if not ind.fitness.valid]
        for ind, f in zip(todo, evaluate([(float(ind[0]), float(ind[1])) for ind in todo])):
            ind.fitness.values = FAILED if f is None else f
        evaluations += len(todo)

    population = [toolbox.individual() for _ in range(POPULATION)]
    evaluate_new(population)
    population = tools.selNSGA2(population, POPULATION)  # assigns crowding distances
    for _ in range(GENERATIONS):
        offspring = [toolbox.clone(ind) for ind in tools.selTournamentDCD(population, POPULATION)]
        for child1, child2 in zip(offspring[::2], offspring[1::2]):
            if rng.random() <= 0.9:
                toolbox.mate(child1, child2)
            toolbox.mutate(child1)
            toolbox.mutate(child2)
            del child1.fitness.values, child2.fitness.values
        evaluate_new(offspring)
        population = tools.selNSGA2(population + offspring, POPULATION)
    return population, evaluations


def draw(front, path, title):
    f1 = np.linspace(0.0, 1.0, 201)
    figure, axes = plt.subplots(figsize=(6, 4.5))
    axes.plot(f1, 1 - np.sqrt(f1), color="grey", label="exact front: F2 = 1 - sqrt(F1)")
    axes.scatter([f[0] for _, f in front], [f[1] for _, f in front], color="tab:red", s=16, zorder=3,
                 label=f"found by NSGA-II ({len(front)} points)")
    axes.set_xlabel("F1")
    axes.set_ylabel("F2")
    axes.set_title(title, fontsize=10)
    axes.legend()
    figure.tight_layout()
    figure.savefig(path)


def report(population, evaluations, runs, seconds, csv_path, png_path):
    """Writes the front found as CSV and PNG, and prints how close it comes,
    as papers and other tools measure it: the hypervolume at REFERENCE, IGD,
    GD and IGD+ against 10,001 points of the exact front."""
    front = tools.sortNondominated(population, POPULATION, first_front_only=True)[0]
    front = sorted(((tuple(ind), ind.fitness.values) for ind in front if ind.fitness.values != FAILED),
                   key=lambda point: point[1])
    with open(csv_path, "w", newline="") as out:
        csv.writer(out).writerows([("X1", "X2", "F1", "F2")] + [(*x, *f) for x, f in front])
    points = [f for _, f in front]
    volume, exact = qel_morvak.front.hypervolume(points, REFERENCE), qel_morvak.front.front_hypervolume(REFERENCE)
    gd, igd, igd_plus = qel_morvak.front.gd(points), qel_morvak.front.igd(points), qel_morvak.front.igd_plus(points)
    draw(front, png_path, f"NSGA-II, {evaluations} evaluations: hypervolume ratio {volume / exact:.4f}, "
                          f"IGD {igd:.2g}, GD {gd:.2g}")
    print(f"evaluations: {evaluations} in {GENERATIONS + 1} generations")
    print(f"program runs: {runs}")
    print(f"search time: {seconds:.1f} s")
    print(f"points on the front found: {len(front)}")
    print(f"hypervolume at (1.1, 1.1): {volume:.10g} (exact front: {exact:.10g})")
    print(f"hypervolume ratio at (1.1, 1.1): {volume / exact:.6g}")
    print(f"IGD: {igd:.3g}")
    print(f"GD: {gd:.3g}")
    print(f"IGD+: {igd_plus:.3g}")
    print(f"wrote {csv_path} and {png_path}")


def arguments(description="Pareto front of qel_morvak with NSGA-II."):
    """The command line's parser, for this client and the ones built on it."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--csv", default="pareto_front.csv", help="CSV file (default: %(default)s)")
    parser.add_argument("--png", default="pareto_front.png", help="PNG file (default: %(default)s)")
    parser.add_argument("program", nargs="?", help="the qel_morvak_batch executable")
    return parser


def main():
    args = arguments().parse_args()
    started = time.monotonic()
    try:
        qel_morvak.program(args.program or "qel_morvak_batch")  # fails here, before the search
        population, evaluations = search(
            lambda points: [None if result is None else result.f
                            for result in qel_morvak.evaluate_many(points, program=args.program)])
    except ProgramError as error:
        print(f"{os.path.basename(sys.argv[0])}: {error}", file=sys.stderr)
        return 2
    report(population, evaluations, GENERATIONS + 1, time.monotonic() - started, args.csv, args.png)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
