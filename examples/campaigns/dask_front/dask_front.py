#!/usr/bin/python3
"""pareto_front.py's NSGA-II search with its evaluations on a Dask cluster,
one task a chunk of each generation, over mutual TLS where the scheduler
asks for it, and the same front, byte for byte, even when a worker dies
and Dask runs its chunks again.

    /usr/bin/python3 dask_front.py --scheduler ADDRESS [--tls-ca-file FILE
                                   --tls-cert FILE --tls-key FILE]
                                   [--csv FILE] [--png FILE] [PROGRAM]

PROGRAM is the qel_morvak_batch executable (default: the one installed with
the module qel_morvak, else qel_morvak_batch on PATH). Each generation is
split into one chunk per worker thread, and each worker runs the program at
the same path, so it must be installed there on each worker (a relative path
is made absolute here first; a bare name is looked up on each worker's
PATH). The search, the CSV, the picture and the measures are
pareto_front.py's, two folders up, which this client imports.

A tls:// scheduler takes the client's certificate from Dask's configuration
(distributed.comm.tls.ca-file, .client.cert and .client.key, in a YAML file
under ~/.config/dask/ or DASK_DISTRIBUTED__COMM__TLS__CA_FILE and so on), or
from --tls-ca-file, --tls-cert and --tls-key, as Dask's own commands name
them.
"""
import os
import re
import ssl
import sys
import time

# pareto_front.py sits two folders up, in a checkout as where the examples
# are installed; it finds the module qel_morvak in turn. No __pycache__ is
# written beside either.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir))
import pareto_front  # noqa: E402
import qel_morvak  # noqa: E402
from qel_morvak import ProgramError  # noqa: E402  (also: no cluster, or no program on a worker)


def evaluate_chunk(points, program, topic):
    """[(F1, F2), or None where the program refuses the point], from one run
    of the batch program, as a Dask task. It first tells the scheduler that
    it runs, so that a run whose result is lost with its worker still
    counts."""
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


def arguments():
    parser = pareto_front.arguments("Pareto front of qel_morvak with NSGA-II, on a Dask cluster.")
    parser.add_argument("--scheduler", metavar="ADDRESS", required=True,
                        help="evaluate on the Dask cluster of this scheduler, e.g. tls://10.0.0.5:8786")
    for option, what in (("--tls-ca-file", "the CA's certificate"), ("--tls-cert", "this client's certificate"),
                         ("--tls-key", "this client's private key")):
        parser.add_argument(option, metavar="FILE",
                            help=f"with a tls:// scheduler: {what} (PEM; default: Dask's configuration)")
    parser.add_argument("--hold", metavar="FILE",
                        help="once the second generation is evaluated on the workers, before "
                             "collecting it, wait until FILE exists (for testing the loss of a "
                             "worker mid-run)")
    args = parser.parse_args()
    tls = (args.tls_ca_file, args.tls_cert, args.tls_key)
    if any(tls) and not all(tls):
        parser.error("--tls-ca-file, --tls-cert and --tls-key go together")
    args.tls = tls if all(tls) else None
    if args.program and (os.sep in args.program or (os.altsep and os.altsep in args.program)):
        args.program = os.path.abspath(args.program)  # the same file for every worker
    return args


def main():
    args = arguments()
    started = time.monotonic()
    cluster = None
    try:
        cluster = Cluster(args.scheduler, args.program, args.tls, args.hold)
        population, evaluations = pareto_front.search(cluster)
        runs = cluster.runs()
    except ProgramError as error:
        print(f"{os.path.basename(sys.argv[0])}: {error}", file=sys.stderr)
        return 2
    finally:
        if cluster is not None:
            cluster.client.close()
    pareto_front.report(population, evaluations, runs, time.monotonic() - started, args.csv, args.png)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
