#!/usr/bin/python3
"""The Dask campaign (examples/campaigns/dask_front) on a cluster of our own,
on loopback, mutual TLS only:

    dask_cluster.py PROGRAM TLS_FOLDER WORK OUT

PROGRAM is qel_morvak_batch; TLS_FOLDER holds ca.crt and the certificates
and keys of the scheduler, the workers, the client and an intruder (signed
by another CA), as cluster.sh makes them. A scheduler and two single-thread
workers (no nanny, so a killed worker stays dead) listen on 127.0.0.1 only.
dask_front.py loses one worker to SIGKILL mid-run and must still write the
CSV of pareto_front.py's run on this machine, byte for byte, its lost chunk
run again; a client without a certificate, one whose certificate another CA
signed, and one whose program the workers lack each get one line and status
2, at once.
Logs and outputs go to OUT. Every service is stopped by its process id.
"""
import filecmp
import json
import os
import re
import signal
import subprocess
import sys
import time

import distributed

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import services  # noqa: E402

PYTHON = "/usr/bin/python3"
FRONT = "examples/pareto_front.py"
DASK_FRONT = "examples/campaigns/dask_front/dask_front.py"


def read(path):
    with open(path) as file:
        return file.read()


def refused(out, name, command, env=None):
    """Runs a client that must be refused: one line on standard error,
    nothing on standard output, status 2, within 60 s."""
    started = time.monotonic()
    try:
        run = subprocess.run(command, capture_output=True, text=True, timeout=60, env=env)
    except subprocess.TimeoutExpired:
        raise services.Failure(f"{name}: still running after 60 s") from None
    for suffix, text in (("out", run.stdout), ("err", run.stderr)):
        with open(os.path.join(out, f"{name}.{suffix}"), "w") as file:
            file.write(text)
    print(run.stderr, end="")
    if run.returncode != 2 or run.stdout or len(run.stderr.splitlines()) != 1:
        raise services.Failure(f"{name}: status {run.returncode}, not one line and status 2")
    print(f"   {name}: refused, status 2 after {time.monotonic() - started:.1f} s")


def run_local(program, out):
    print("== cluster: pareto_front.py on this machine", flush=True)
    run = subprocess.run([PYTHON, FRONT, "--csv", f"{out}/local.csv", "--png", f"{out}/local.png", program],
                         stdout=subprocess.PIPE, text=True)
    print(run.stdout, end="")
    if run.returncode != 0:
        raise services.Failure(f"pareto_front.py ended with status {run.returncode}")


def start_cluster(started, tls, work, out):
    """The scheduler's address and the two workers."""
    print("== cluster: a Dask scheduler and two workers on 127.0.0.1, mutual TLS only", flush=True)
    files = ["--tls-ca-file", f"{tls}/ca.crt"]
    scheduler = started.start(["dask", "scheduler", "--host", "127.0.0.1", "--port", "0", "--protocol", "tls",
                               "--dashboard-address", "127.0.0.1:0", *files, "--tls-cert", f"{tls}/scheduler.crt",
                               "--tls-key", f"{tls}/scheduler.key", "--scheduler-file", f"{work}/scheduler.json"],
                              f"{out}/scheduler.log")

    def address():
        try:
            with open(f"{work}/scheduler.json") as file:
                return json.load(file)["address"]
        except (OSError, ValueError, KeyError):
            return None
    address = services.wait_until(address, "no scheduler file", process=scheduler)
    if not address.startswith("tls://127.0.0.1:"):
        raise services.Failure(f"the scheduler listens at {address}, not tls://127.0.0.1")
    workers = [started.start(["dask", "worker", address, "--nthreads", "1", "--no-nanny", "--host", "127.0.0.1",
                              "--protocol", "tls", "--dashboard-address", "127.0.0.1:0",
                              "--local-directory", f"{work}/worker{n}", *files,
                              "--tls-cert", f"{tls}/worker.crt", "--tls-key", f"{tls}/worker.key"],
                             f"{out}/worker{n}.log") for n in (1, 2)]
    security = distributed.Security(tls_ca_file=f"{tls}/ca.crt", tls_client_cert=f"{tls}/client.crt",
                                    tls_client_key=f"{tls}/client.key", require_encryption=True)
    with distributed.Client(address, security=security, timeout=60) as client:
        client.wait_for_workers(2, timeout=60)
        listening = list(client.scheduler_info()["workers"])
    if not all(worker.startswith("tls://127.0.0.1:") for worker in listening):
        raise services.Failure(f"a worker listens beyond tls://127.0.0.1: {listening}")
    # Nothing of ours may listen beyond loopback: the scheduler, the workers
    # and their dashboards.
    services.check_loopback([scheduler.pid] + [w.pid for w in workers], at_least=6)
    print(f"   scheduler at {address}, workers {' '.join(str(w.pid) for w in workers)}")
    return address, workers


def kill_a_worker(program, tls, address, workers, work, out):
    print("== cluster: dask_front.py, one worker killed mid-run", flush=True)
    env = dict(os.environ, DASK_DISTRIBUTED__COMM__TLS__CA_FILE=f"{tls}/ca.crt",
               DASK_DISTRIBUTED__COMM__TLS__CLIENT__CERT=f"{tls}/client.crt",
               DASK_DISTRIBUTED__COMM__TLS__CLIENT__KEY=f"{tls}/client.key")
    with open(f"{out}/cluster.txt", "w") as log:
        search = subprocess.Popen([PYTHON, DASK_FRONT, "--scheduler", address, "--hold", f"{work}/go",
                                   "--csv", f"{out}/cluster.csv", "--png", f"{out}/cluster.png", program],
                                  stdout=log, stderr=subprocess.STDOUT, env=env)
    try:
        # The search waits, its second generation evaluated on the workers
        # but not yet collected, until the worker is dead: the results held
        # there are lost.
        services.wait_until(lambda: "waiting for" in read(f"{out}/cluster.txt"),
                            "the search never held", process=search)
        workers[0].send_signal(signal.SIGKILL)
        if workers[0].wait() != -signal.SIGKILL:
            raise services.Failure(f"the worker ended with status {workers[0].returncode}, not by SIGKILL")
        print(f"   worker {workers[0].pid} killed")
        open(f"{work}/go", "w").close()
        status = search.wait(timeout=300)
    finally:
        if search.poll() is None:
            services.stop(search)
    text = read(f"{out}/cluster.txt")
    print(text, end="")
    if status != 0:
        raise services.Failure(f"dask_front.py ended with status {status}")
    if not filecmp.cmp(f"{out}/local.csv", f"{out}/cluster.csv", shallow=False):
        raise services.Failure("the cluster's front differs from the local one")
    runs, tasks = map(int, re.search(r"^program runs: (\d+) for (\d+) tasks", text, re.M).groups())
    if runs <= tasks:
        raise services.Failure(f"{runs} program runs for {tasks} tasks: nothing was run again")
    print(f"   the same front, byte for byte; {runs} program runs for {tasks} tasks")


def main():
    program, tls, work, out = sys.argv[1:5]
    os.environ["DASK_DISTRIBUTED__COMM__REQUIRE_ENCRYPTION"] = "True"
    try:
        run_local(program, out)
        with services.Services() as started:
            address, workers = start_cluster(started, tls, work, out)
            print("== cluster: clients the scheduler must refuse", flush=True)
            refused(out, "no-certificate", [PYTHON, DASK_FRONT, "--scheduler", address, program])
            refused(out, "other-ca", [PYTHON, DASK_FRONT, "--scheduler", address, "--tls-ca-file", f"{tls}/ca.crt",
                                      "--tls-cert", f"{tls}/intruder.crt", "--tls-key", f"{tls}/intruder.key",
                                      program])
            kill_a_worker(program, tls, address, workers, work, out)
            print("== cluster: a program missing on the workers (certificates given as options)", flush=True)
            refused(out, "missing-program", [PYTHON, DASK_FRONT, "--scheduler", address, "--tls-ca-file",
                                             f"{tls}/ca.crt", "--tls-cert", f"{tls}/client.crt",
                                             "--tls-key", f"{tls}/client.key", f"{work}/no-such-program"])
    except services.Failure as failure:
        print(f"error: {failure}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
