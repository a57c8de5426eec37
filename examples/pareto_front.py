#!/usr/bin/python3
"""Search the Pareto front of (F1, F2) over the unit square with DEAP's
NSGA-II, evaluating each generation in one batch: one run of
qel_morvak_batch on this machine, or one Dask task a chunk with --scheduler.

    /usr/bin/python3 pareto_front.py [--csv FILE] [--png FILE]
                                     [--scheduler ADDRESS] [--tls-ca-file FILE
                                     --tls-cert FILE --tls-key FILE] [PROGRAM]

PROGRAM is the qel_morvak_batch executable (default: the one installed with
the module qel_morvak, else qel_morvak_batch on PATH). Writes the front found
as CSV (X1, X2, F1, F2, the full doubles), draws it beside the exact front
F2 = 1 - sqrt(F1), and says how close it comes: its hypervolume at (1.1,
1.1) as a share of the exact front's, IGD and GD (qel_morvak.front). With
--scheduler (e.g. tls://10.0.0.5:8786) each generation is split into one
chunk per worker thread, and each worker runs the program at the same path,
so it must be installed there on each worker (a relative path is made
absolute here first; a bare name is looked up on each worker's PATH). The
front is the same, byte for byte, whatever runs the evaluations, even when
a worker dies and Dask runs its chunks again.

A tls:// scheduler takes the client's certificate from Dask's configuration
(distributed.comm.tls.ca-file, .client.cert and .client.key, in a YAML file
under ~/.config/dask/ or DASK_DISTRIBUTED__COMM__TLS__CA_FILE and so on), or
from --tls-ca-file, --tls-cert and --tls-key, as Dask's own commands name
them.
"""
import argparse
import csv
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
import qel_morvak.front  # noqa: E402
from qel_morvak import ProgramError  # noqa: E402  (also: no cluster, or no program on a worker)

POPULATION = 40  # a multiple of 4, as the tournament selection needs
GENERATIONS = 40
FAILED = (1e3, 1e3)  # the fitness of a point the program refuses
SEED = 13  # the same front and picture on every run
REFERENCE = (1.1, 1.1)  # the hypervolume's reference point, the one usual for this problem


def evaluate_chunk(points, program, topic=None):
    """[(F1, F2), or None where the program refuses the point], from one run
    of the batch program. As a Dask task (topic given) it first tells the
    scheduler that it runs, so that a run whose result is lost with its
    worker still counts."""
    if topic is not None:
        import distributed
        distributed.get_worker().log_event(topic, None)
    return [None if result is None else result.f for result in qel_morvak.evaluate_many(points, program=program)]


def cannot_run(program):
    """Why the program cannot be run from here, or None when it can."""
    try:
        qel_morvak.program(program or "qel_morvak_batch")
    except ProgramError as error:
        return str(error)
    return None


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


class Cluster:
    """Generations evaluated on a Dask cluster, one task a chunk. Tasks get
    plain numbers: DEAP's creator classes exist only in this process and do
    not unpickle on a worker. tls holds the files of --tls-ca-file,
    --tls-cert and --tls-key, or None to take them from Dask's configuration."""

    def __init__(self, address, program, tls, hold):
        import cloudpickle
        import distributed
        # The module's code travels with each task: the workers need the
        # program, not the module.
        cloudpickle.register_pickle_by_value(qel_morvak)
        if tls is not None:
            security = distributed.Security(tls_ca_file=tls[0], tls_client_cert=tls[1],
                                            tls_client_key=tls[2], require_encryption=True)
        else:
            security = distributed.Security()  # what Dask's configuration says
        if address.startswith("tls://") and not (security.tls_ca_file and security.tls_client_cert):
            raise ProgramError(f"the scheduler at {address} speaks TLS and this client has no certificate: "
                               "set distributed.comm.tls.ca-file, .client.cert and .client.key in "
                               "Dask's configuration, or give --tls-ca-file, --tls-cert and --tls-key")
        try:  # a client the scheduler refuses must not wait for the connection timeout
            self.client = distributed.Client(address, security=security)
        except (OSError, TypeError, ValueError) as error:
            raise ProgramError(f"cannot connect to the Dask scheduler at {address}: "
                               f"{connection_problem(error)}") from None
        problems = [f"{problem}, on the worker at {worker}"
                    for worker, problem in self.client.run(cannot_run, program).items() if problem]
        if problems:
            self.client.close()  # left open, it times out noisily as Python exits
            raise ProgramError(problems[0])
        self.program, self.hold = program, hold  # hold: a file to wait for, in generation 2
        self.chunks = max(1, sum(self.client.nthreads().values()))
        self.topic = f"qel_morvak runs {self.client.id}"  # this search's events only
        self.tasks = self.generations = 0

    def __call__(self, points):
        size = -(-len(points) // self.chunks)
        chunks = [points[i:i + size] for i in range(0, len(points), size)]
        futures = self.client.map(evaluate_chunk, chunks, program=self.program, topic=self.topic,
                                  pure=False)  # every chunk a task, even a repeated one
        self.tasks += len(chunks)
        self.generations += 1
        if self.hold is not None and self.generations == 2:
            self.wait_for_hold(futures)
        return [result for chunk in self.client.gather(futures) for result in chunk]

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

    def runs(self):
        return f"{len(self.client.get_events(self.topic))} for {self.tasks} tasks (reruns included)"


def search(evaluate):
    """NSGA-II from a fixed seed, each generation one call of evaluate.
    Returns the final population and the number of evaluations."""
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


def measures(front):
    """How close the front comes to the exact one, as papers and other tools
    measure it: (hypervolume, the exact front's, GD, IGD, IGD+), the
    hypervolume at REFERENCE and the distances against 10,001 points of the
    exact front."""
    points = [f for _, f in front]
    return (qel_morvak.front.hypervolume(points, REFERENCE), qel_morvak.front.front_hypervolume(REFERENCE),
            qel_morvak.front.gd(points), qel_morvak.front.igd(points), qel_morvak.front.igd_plus(points))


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


def arguments():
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
    parser.add_argument("program", nargs="?", help="the qel_morvak_batch executable")
    args = parser.parse_args()
    tls = (args.tls_ca_file, args.tls_cert, args.tls_key)
    if (args.hold or any(tls)) and not args.scheduler:
        parser.error("--hold, --tls-ca-file, --tls-cert and --tls-key need --scheduler")
    if any(tls) and not all(tls):
        parser.error("--tls-ca-file, --tls-cert and --tls-key go together")
    args.tls = tls if all(tls) else None
    if args.program and (os.sep in args.program or (os.altsep and os.altsep in args.program)):
        args.program = os.path.abspath(args.program)  # the same file for every worker
    return args


def main():
    args = arguments()
    name = os.path.basename(sys.argv[0])
    started = time.monotonic()
    cluster = None
    try:
        if args.scheduler:
            evaluate = cluster = Cluster(args.scheduler, args.program, args.tls, args.hold)
        elif cannot_run(args.program):
            raise ProgramError(cannot_run(args.program))
        else:
            evaluate = lambda points: evaluate_chunk(points, args.program)  # noqa: E731
        population, evaluations = search(evaluate)
        runs = cluster.runs() if cluster else str(GENERATIONS + 1)
    except ProgramError as error:
        print(f"{name}: {error}", file=sys.stderr)
        return 2
    finally:
        if cluster is not None:
            cluster.client.close()
    seconds = time.monotonic() - started

    front = tools.sortNondominated(population, POPULATION, first_front_only=True)[0]
    front = sorted(((tuple(ind), ind.fitness.values) for ind in front if ind.fitness.values != FAILED),
                   key=lambda point: point[1])
    with open(args.csv, "w", newline="") as out:
        csv.writer(out).writerows([("X1", "X2", "F1", "F2")] + [(*x, *f) for x, f in front])
    volume, exact, gd, igd, igd_plus = measures(front)
    draw(front, args.png, f"NSGA-II, {evaluations} evaluations: hypervolume ratio {volume / exact:.4f}, "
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
    print(f"wrote {args.csv} and {args.png}")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
