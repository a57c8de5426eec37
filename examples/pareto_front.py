#!/usr/bin/python3
"""Search the Pareto front of (F1, F2) over the unit square with DEAP's
NSGA-II, running qel_morvak once per evaluation, several at a time: on this
machine's threads, or on a Dask cluster with --scheduler.

    /usr/bin/python3 pareto_front.py [--csv FILE] [--png FILE]
                                     [--scheduler ADDRESS] [--tls-ca-file FILE
                                     --tls-cert FILE --tls-key FILE] [PROGRAM]

PROGRAM is the qel_morvak executable (default: qel_morvak on PATH). Writes
the front found as CSV (X1, X2, F1, F2) and draws it beside the known front
F2 = 1 - sqrt(F1). With --scheduler (e.g. tcp://10.0.0.5:8786) every worker
runs the program at the same path, so it must be installed there on each
worker (a relative path is made absolute here first; a bare name is looked up
on each worker's PATH). The front is the same, byte for byte, whatever runs
the evaluations, even when a worker dies and Dask reruns its tasks.

A tls:// scheduler takes the client's certificate from Dask's configuration
(distributed.comm.tls.ca-file, .client.cert and .client.key, in a YAML file
under ~/.config/dask/ or DASK_DISTRIBUTED__COMM__TLS__CA_FILE and so on), or
from --tls-ca-file, --tls-cert and --tls-key, as Dask's own commands name
them.
"""
import argparse
import concurrent.futures
import csv
import math
import os
import random
import re
import ssl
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

POPULATION = 40  # a multiple of 4, as the tournament selection needs
GENERATIONS = 40
FAILED = (1e3, 1e3)  # the fitness of a point the program refuses
SEED = 13  # the same front and picture on every run


# The program could not be run, or failed other than by refusing the point,
# or the cluster could not be reached: each ends the search the same way.
ProgramError = qel_morvak.ProgramError


def evaluate(program, x1, x2):
    """(F1, F2) at (x1, x2), or None when the program refuses the point."""
    try:
        return qel_morvak.evaluate(x1, x2, program=program).f
    except qel_morvak.Refused:
        return None


def evaluate_on_worker(topic, program, x1, x2):
    """evaluate() as a Dask task: tells the scheduler first, under the
    search's topic, that the program runs, so that a run whose result is
    lost with its worker still counts."""
    import distributed
    distributed.get_worker().log_event(topic, None)
    return evaluate(program, x1, x2)


def cannot_run(program):
    """Why the program cannot be run from here, or None when it can."""
    try:
        qel_morvak.program(program)
    except qel_morvak.ProgramError as error:
        return str(error)
    return None


def distance_from_known_front(f1, f2):
    """Distance from (f1, f2) to the curve F2 = 1 - sqrt(F1), 0 <= F1 <= 1,
    sampled finely."""
    t = np.linspace(0.0, 1.0, 100001)
    return float(np.min(np.hypot(t * t - f1, 1.0 - t - f2)))


class ThreadEvaluator:
    """Evaluations on this machine, one thread per core; each thread waits
    for its own run of the program."""

    def __init__(self, program):
        self.program = program
        self.pool = concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count())
        self.runs = 0

    def map(self, points):
        results = list(self.pool.map(lambda point: evaluate(self.program, *point), points))
        self.runs += len(points)
        return results

    def close(self):
        self.pool.shutdown()


def connect(address, tls):
    """A Dask client of the scheduler at address. tls holds the files of
    --tls-ca-file, --tls-cert and --tls-key, or None to take them from Dask's
    configuration. Any failure is one ProgramError, soon: a client the
    scheduler refuses must not wait for the connection timeout."""
    import distributed
    if tls is not None:
        security = distributed.Security(tls_ca_file=tls[0], tls_client_cert=tls[1],
                                        tls_client_key=tls[2], require_encryption=True)
    else:
        security = distributed.Security()  # what Dask's configuration says
    if address.startswith("tls://") and not (security.tls_ca_file and security.tls_client_cert):
        raise ProgramError(f"the scheduler at {address} speaks TLS and this client has no certificate: "
                           "set distributed.comm.tls.ca-file, .client.cert and .client.key in "
                           "Dask's configuration, or give --tls-ca-file, --tls-cert and --tls-key")
    try:
        return distributed.Client(address, security=security)
    except (OSError, TypeError, ValueError) as error:
        raise ProgramError(f"cannot connect to the Dask scheduler at {address}: "
                           f"{connection_problem(error)}") from None


def connection_problem(error):
    """What went wrong in a failed connection, in a few words: Dask wraps a
    refused TLS handshake in errors that speak of timeouts."""
    seen = error
    while seen is not None:
        if isinstance(seen, ssl.SSLCertVerificationError):
            return f"the scheduler's certificate does not verify against our CA file ({seen.verify_message})"
        # A refusal by the other end arrives as an alert, in the text of a
        # closed-connection error: "... SSLError: [SSL: NAME] what (_ssl.c:N)".
        text = seen.reason if isinstance(seen, ssl.SSLError) and seen.reason else str(seen)
        if isinstance(seen, ssl.SSLError) or "[SSL: " in text:
            what = re.sub(r" \(_ssl\.c:\d+\)$", "", text.split("] ")[-1]).lower().replace("_", " ")
            return f"the scheduler refused the TLS handshake ({what}): is this client's certificate signed by the cluster's CA?"
        seen = seen.__cause__ or seen.__context__
    return str(error).splitlines()[0] if str(error) else type(error).__name__


class DaskEvaluator:
    """Evaluations on a Dask cluster. Tasks get plain numbers: DEAP's creator
    classes exist only in this process and do not unpickle on a worker."""

    def __init__(self, address, program, hold, tls):
        import cloudpickle
        # The module's code travels with each task: the workers need the
        # program, not the module.
        cloudpickle.register_pickle_by_value(qel_morvak)
        self.client = connect(address, tls)
        self.program = program
        self.hold = hold  # a file to wait for after the first generation, or None
        self.generations = 0
        self.topic = f"qel_morvak runs {self.client.id}"  # this search's events only
        for worker, problem in self.client.run(cannot_run, program).items():
            if problem is not None:
                raise ProgramError(f"{problem}, on the worker at {worker}")

    def map(self, points):
        import distributed
        futures = self.client.map(evaluate_on_worker, [self.topic] * len(points),
                                  [self.program] * len(points),
                                  [x1 for x1, _ in points], [x2 for _, x2 in points],
                                  pure=False)  # every evaluation a task, even of a repeated point
        self.generations += 1
        if self.hold is not None and self.generations == 2:
            self.wait_for_hold(futures)
        return self.client.gather(futures)

    def wait_for_hold(self, futures):
        """For a test that stops a worker mid-run: with the second generation
        evaluated on the workers but not yet collected, says so and waits
        (at most ten minutes) for the file named by --hold."""
        import distributed
        distributed.wait(futures)
        print(f"second generation evaluated on the workers; waiting for {self.hold}", flush=True)
        deadline = time.monotonic() + 600
        while not os.path.exists(self.hold):
            if time.monotonic() > deadline:
                raise ProgramError(f"gave up waiting for {self.hold}")
            time.sleep(0.05)

    @property
    def runs(self):
        return len(self.client.get_events(self.topic))

    def close(self):
        self.client.close()


def search(evaluator):
    """NSGA-II from a fixed seed. Returns the final population and the
    number of evaluations asked for."""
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

    def evaluate_all(individuals):
        """Evaluates those without a fitness, all at once."""
        nonlocal evaluations
        todo = [ind for ind in individuals if not ind.fitness.valid]
        results = evaluator.map([(float(ind[0]), float(ind[1])) for ind in todo])
        for ind, result in zip(todo, results):
            ind.fitness.values = FAILED if result is None else result
        evaluations += len(todo)

    population = [toolbox.individual() for _ in range(POPULATION)]
    evaluate_all(population)
    population = tools.selNSGA2(population, POPULATION)  # assigns crowding distances
    for _ in range(GENERATIONS):
        parents = tools.selTournamentDCD(population, POPULATION)
        offspring = [toolbox.clone(ind) for ind in parents]
        for child1, child2 in zip(offspring[::2], offspring[1::2]):
            if rng.random() <= 0.9:
                toolbox.mate(child1, child2)
            toolbox.mutate(child1)
            toolbox.mutate(child2)
            del child1.fitness.values, child2.fitness.values
        evaluate_all(offspring)
        population = tools.selNSGA2(population + offspring, POPULATION)
    return population, evaluations


def main():
    parser = argparse.ArgumentParser(description="Pareto front of qel_morvak with NSGA-II.")
    parser.add_argument("--csv", default="pareto_front.csv", help="CSV file (default: %(default)s)")
    parser.add_argument("--png", default="pareto_front.png", help="PNG file (default: %(default)s)")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="evaluate on the Dask cluster of this scheduler, e.g. tls://10.0.0.5:8786")
    for option, what in (("--tls-ca-file", "the CA's certificate"), ("--tls-cert", "this client's certificate"),
                         ("--tls-key", "this client's private key")):
        parser.add_argument(option, metavar="FILE",
                            help=f"with a tls:// scheduler: {what} (PEM; default: Dask's configuration)")
    parser.add_argument("--hold", metavar="FILE",
                        help="with --scheduler: once the second generation is evaluated on the "
                             "workers, before collecting it, wait until FILE exists (for testing "
                             "the loss of a worker mid-run)")
    parser.add_argument("program", nargs="?", default="qel_morvak")
    args = parser.parse_args()
    if args.hold and not args.scheduler:
        parser.error("--hold needs --scheduler")
    tls = (args.tls_ca_file, args.tls_cert, args.tls_key)
    if any(tls) and not args.scheduler:
        parser.error("--tls-ca-file, --tls-cert and --tls-key need --scheduler")
    if any(tls) and not all(tls):
        parser.error("--tls-ca-file, --tls-cert and --tls-key go together")
    name = os.path.basename(sys.argv[0])
    program = args.program
    if os.sep in program or (os.altsep and os.altsep in program):
        program = os.path.abspath(program)  # the same file for every worker
    started = time.monotonic()
    evaluator = None
    try:
        if args.scheduler:
            evaluator = DaskEvaluator(args.scheduler, program, args.hold, tls if all(tls) else None)
        else:
            problem = cannot_run(program)
            if problem is not None:
                raise ProgramError(problem)
            evaluator = ThreadEvaluator(program)
        population, evaluations = search(evaluator)
        runs = evaluator.runs
    except ProgramError as error:
        print(f"{name}: {error}", file=sys.stderr)
        return 2
    finally:
        if evaluator is not None:
            evaluator.close()
    seconds = time.monotonic() - started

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
    print(f"program runs: {runs}" + (" (on the cluster, reruns included)" if args.scheduler else ""))
    print(f"search time: {seconds:.1f} s")
    print(f"points on the front found: {len(front)}")
    print(f"largest distance from the known front: {largest:.3g}")
    print(f"wrote {args.csv} and {args.png}")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
