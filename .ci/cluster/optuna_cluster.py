#!/usr/bin/python3
"""optuna_front.py on a PostgreSQL server of our own, and on SQLite:

    optuna_cluster.py PROGRAM TLS_FOLDER WORK OUT

PROGRAM is qel_morvak_batch; TLS_FOLDER holds ca.crt and database.crt/.key
(for the address 127.0.0.1), as cluster.sh makes them. The server listens
on 127.0.0.1 and a Unix socket in WORK, takes only TLS and scram-sha-256
passwords over TCP, and is stopped by its process id. The clients find the
URL in OPTUNA_STORAGE and the password in a password file; a watch of every
process's command line must never see it. Then:
  - a client without the password, and one without TLS, are refused;
  - four processes create one study at once;
  - three optuna_front.py -n share a study while one of them is killed
    mid-trial and the server is restarted, twice; check_optuna_study.py
    then checks every trial the database holds;
  - optuna_front.py runs with its default SQLite storage and prints its
    front's distance from the known one; a run with -n on that study is
    refused; a run that joins it says so; its last process standing cleans
    up after a dead one.
Logs and outputs go to OUT.
"""
import glob
import os
import re
import secrets
import shutil
import signal
import subprocess
import sys
import time

import optuna

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import services  # noqa: E402

PYTHON = "/usr/bin/python3"
FRONT = os.path.abspath("examples/campaigns/optuna_study/optuna_front.py")
TRIALS = 150  # a process's, in the shared study
HERE = os.path.dirname(os.path.abspath(__file__))


def read(path):
    with open(path) as file:
        return file.read()


class Postgres:
    """A server of our own in WORK/pg; as root it runs as postgres."""

    def __init__(self, started, work, tls, out):
        self.started, self.out = started, out
        self.bin = sorted(glob.glob("/usr/lib/postgresql/*/bin"), key=lambda p: int(p.split("/")[-2]))[-1]
        self.folder = f"{work}/pg"
        self.port = services.free_port()
        os.mkdir(self.folder, 0o700)
        self.user = {}
        if os.geteuid() == 0:  # the server refuses to run as root
            self.user = {"user": "postgres", "group": "postgres", "extra_groups": [], "cwd": self.folder}
            shutil.chown(self.folder, "postgres")
            os.chmod(work, 0o711)
        data = f"{self.folder}/data"
        with open(f"{out}/initdb.log", "w") as log:
            subprocess.run([f"{self.bin}/initdb", "-D", data, "-U", "postgres", "--auth=reject", "--no-locale",
                            "-E", "UTF8"], stdout=log, check=True, **self.user)
        for name in ("database.crt", "database.key"):
            shutil.copy(f"{tls}/{name}", f"{data}/{name}")
            os.chmod(f"{data}/{name}", 0o600)
            if self.user:
                shutil.chown(f"{data}/{name}", "postgres")
        # The administrator comes in through the Unix socket, in a folder
        # that only the server's owner (and root) reach; over TCP only our
        # role to our database, only with TLS and a scram-sha-256 password.
        # Nothing else matches, so nothing else gets in.
        with open(f"{data}/pg_hba.conf", "w") as file:
            file.write("local   all         postgres                 trust\n"
                       "hostssl qel_morvak  optuna    127.0.0.1/32   scram-sha-256\n")
        self.command = [f"{self.bin}/postgres", "-D", data, "-c", "listen_addresses=127.0.0.1",
                        "-c", f"port={self.port}", "-k", self.folder, "-c", "ssl=on",
                        "-c", "ssl_cert_file=database.crt", "-c", "ssl_key_file=database.key",
                        "-c", "password_encryption=scram-sha-256",
                        # The data are thrown away, so nothing need reach the disk.
                        "-c", "fsync=off", "-c", "synchronous_commit=off"]
        self.start()

    def start(self):
        # SIGINT is the fast shutdown: clients are cut, as by a restart.
        self.process = self.started.start(self.command, f"{self.out}/postgres.log", stop_signal=signal.SIGINT,
                                          **self.user)
        services.wait_until(lambda: subprocess.run([f"{self.bin}/pg_isready", "-q", "-h", self.folder, "-p",
                                                    str(self.port)]).returncode == 0,
                            "PostgreSQL does not accept connections", process=self.process)

    def restart(self):
        self.started.stop(self.process)
        self.start()

    def psql(self, *arguments, **run):
        return subprocess.run([f"{self.bin}/psql", *arguments], text=True, **run)


def refused(out, name, command, env, cwd=None):
    run = subprocess.run(command, capture_output=True, text=True, timeout=60, env=env, cwd=cwd)
    print(run.stderr, end="")
    if run.returncode != 2 or run.stdout or len(run.stderr.splitlines()) != 1:
        raise services.Failure(f"{name}: status {run.returncode}, not one line and status 2")
    return run.stderr


def set_up_database(server, work, tls, out, started):
    """The role, its password (in a password file only) and the database;
    starts the watch of command lines. Returns the watch."""
    print(f"== cluster: a PostgreSQL server on 127.0.0.1: TLS, scram-sha-256, a role and database of our own",
          flush=True)
    services.check_loopback([server.process.pid], at_least=1)
    old = os.umask(0o077)
    password = secrets.token_hex(24)
    with open(f"{work}/secret", "w") as file:
        file.write(password + "\n")
    with open(f"{work}/pgpass", "w") as file:  # libpq ignores one that others may read
        file.write(f"127.0.0.1:{server.port}:qel_morvak:optuna:{password}\n")
    open(f"{work}/no-pgpass", "w").close()
    os.umask(old)
    # From now on a watch samples every process's command line until the end.
    canary = f"canary-{secrets.token_hex(4)}"
    watch = started.start([PYTHON, f"{HERE}/watch_cmdlines.py", f"{work}/secret", canary, f"{work}/watching",
                           f"{work}/stop-watching"], f"{out}/watch.txt")
    services.wait_until(lambda: os.path.exists(f"{work}/watching"), "the watch of command lines to start",
                        process=watch)
    subprocess.run(["sh", "-c", "sleep 0.2", canary], check=True)  # a command line the watch must see
    server.psql("-h", server.folder, "-p", str(server.port), "-U", "postgres", "-d", "postgres", "-q",
                "-v", "ON_ERROR_STOP=1", check=True,
                input=f"CREATE ROLE optuna LOGIN PASSWORD '{password}';\n"
                      "CREATE DATABASE qel_morvak OWNER optuna;\n")
    os.environ["PGPASSFILE"] = f"{work}/pgpass"
    os.environ["OPTUNA_STORAGE"] = (f"postgresql+psycopg2://optuna@127.0.0.1:{server.port}/qel_morvak"
                                    f"?sslmode=verify-full&sslrootcert={tls}/ca.crt")
    print(f"   server {server.process.pid}, OPTUNA_STORAGE={os.environ['OPTUNA_STORAGE']}")
    return watch


def clients_refused(server, program, work, out):
    print("== cluster: clients the database must refuse", flush=True)
    message = refused(out, "no-password", [PYTHON, FRONT, "--trials", "1", program],
                      dict(os.environ, PGPASSFILE=f"{work}/no-pgpass"))
    if "no password supplied" not in message:
        raise services.Failure("the client without the password was not refused for it")
    run = server.psql(f"host=127.0.0.1 port={server.port} dbname=qel_morvak user=optuna sslmode=disable",
                      "-c", "SELECT 1", capture_output=True)
    print(run.stderr, end="")
    if run.returncode != 2 or "no encryption" not in run.stderr:
        raise services.Failure(f"a client without TLS got in (status {run.returncode})")
    url = os.environ["OPTUNA_STORAGE"].replace("postgresql+psycopg2:", "postgresql:")
    run = server.psql(url, "-tAc", "SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()",
                      capture_output=True)
    if run.stdout.strip() != "t":
        raise services.Failure(f"the password file's client is not on TLS: {run.stdout}{run.stderr}")
    print("   with the password file and verify-full: in, over TLS")


def race(program, out):
    print("== cluster: four optuna_front.py processes create one study at once", flush=True)
    logs = [open(f"{out}/race{n}.txt", "w") for n in range(4)]
    starters = [subprocess.Popen([PYTHON, FRONT, "--study", "race", "--trials", "2", program], stdout=log,
                                 stderr=subprocess.STDOUT) for log in logs]
    for n, starter in enumerate(starters):
        if starter.wait() != 0:
            print(read(f"{out}/race{n}.txt"), end="")
            raise services.Failure(f"process {n + 1} of four ended with status {starter.returncode}")
    states = [t.state.name for t in optuna.load_study(study_name="race", storage=os.environ["OPTUNA_STORAGE"]).trials]
    if states != ["COMPLETE"] * 8:
        raise services.Failure(f"study race: {states}, not 8 complete trials")


def hanging(program, folder, at):
    """The environment and program of a client whose batch program hangs
    at its point number at."""
    os.makedirs(folder, exist_ok=True)
    return (dict(os.environ, QEL_HANGS_PROGRAM=program, QEL_HANGS_AT=str(at), QEL_HANGS_FOLDER=folder),
            f"{HERE}/batch_hangs.py")


def kill_the_hung(client, folder):
    """Kills the client once its batch program hangs, then the program."""
    hung = services.wait_until(lambda: os.path.exists(f"{folder}/hung") and read(f"{folder}/hung").strip(),
                               "the batch program never hung", process=client)
    client.send_signal(signal.SIGKILL)
    killed_at = time.time()
    if client.wait() != -signal.SIGKILL:
        raise services.Failure(f"the client ended with status {client.returncode}, not by SIGKILL")
    services.stop(int(hung), signal.SIGKILL, grace=5)
    return killed_at


def shared_study(server, program, work, out):
    print("== cluster: three optuna_front.py -n share a study; one is killed mid-trial, the server restarted",
          flush=True)
    optuna.logging.set_verbosity(optuna.logging.WARNING)
    study = optuna.create_study(storage=os.environ["OPTUNA_STORAGE"], study_name="front",
                                directions=["minimize", "minimize"])
    study.set_user_attr("notch", True)  # what optuna_front.py -n keeps in the studies it makes
    study.enqueue_trial({"X1": 0.99, "X2": 0.01})  # in the notch: refused
    study.enqueue_trial({"X1": 0.0, "X2": 0.0})    # the front's end (0, 1), a start as users give one
    study.enqueue_trial({"X1": 0.5, "X2": 0.0})    # and its middle: one of them may be a lost trial's
    started = time.monotonic()
    clients = []
    for n in range(3):
        env, runs = (os.environ, program) if n < 2 else hanging(program, f"{work}/hangs", 25)
        with open(f"{out}/optuna{n + 1}.txt", "w") as stdout, open(f"{out}/optuna{n + 1}.err", "w") as stderr:
            clients.append(subprocess.Popen([PYTHON, FRONT, "--study", "front", "--trials", str(TRIALS),
                                             "--heartbeat", "2", "-n", runs], stdout=stdout, stderr=stderr, env=env))
    killed_at = kill_the_hung(clients[2], f"{work}/hangs")
    print(f"   process {clients[2].pid} killed mid-trial at {time.monotonic() - started:.1f} s")
    # A survivor fails the dead trial within a few seconds (two heartbeats),
    # then the server goes down and comes back while the survivors work.
    time.sleep(3)
    if any(client.poll() is not None for client in clients[:2]):
        raise services.Failure("a survivor ended before the restart: the restart would not be mid-campaign")
    # Twice, two seconds apart: where an outage strikes a trial is chance,
    # and each strike is another try of the ways through it.
    for restart in (1, 2):
        began = time.monotonic()
        server.restart()
        print(f"   server restarted at {began - started:.1f} s, in {time.monotonic() - began:.1f} s; "
              f"now {server.process.pid}")
        if restart == 1:
            time.sleep(2)
    for n, client in enumerate(clients[:2], 1):
        status = client.wait(timeout=600)
        print(read(f"{out}/optuna{n}.txt") + read(f"{out}/optuna{n}.err"), end="")
        if status != 0:
            raise services.Failure(f"survivor {n} ended with status {status}")
        if "the database is back after" not in read(f"{out}/optuna{n}.err"):
            raise services.Failure(f"survivor {n} did not meet the restart")
    print(f"   3 processes, {TRIALS} trials each, in {time.monotonic() - started:.1f} s")
    return killed_at


def sqlite(program, work, out):
    print("== cluster: optuna_front.py with its default SQLite storage", flush=True)
    folder = f"{work}/sqlite"
    os.mkdir(folder)
    env = {k: v for k, v in os.environ.items() if k != "OPTUNA_STORAGE"}
    run = subprocess.run([PYTHON, FRONT, "--trials", "20", program], cwd=folder, env=env, stdout=subprocess.PIPE,
                         text=True)
    print(run.stdout, end="")
    if run.returncode != 0 or not os.path.isfile(f"{folder}/optuna_front.db"):
        raise services.Failure(f"status {run.returncode}; no optuna_front.db in the current folder?")
    if "study qel_morvak_front: 20 complete trials, 0 failed\n" not in run.stdout:
        raise services.Failure("the SQLite study does not hold 20 complete trials")
    if not all(re.search(rf"^{name}: \d\S*$", run.stdout, re.M)
               for name in (r"hypervolume ratio at \(1\.1, 1\.1\)", "IGD", "GD")):
        raise services.Failure("optuna_front.py does not give its front's hypervolume ratio, IGD and GD")
    # A study run without -n takes no run with it: refused and evaluated notches would mix.
    message = refused(out, "mixed-notch", [PYTHON, FRONT, "--trials", "1", "-n", program], dict(env), cwd=folder)
    if "was run with other settings (notch False there, True here)" not in message:
        raise services.Failure("a run with -n was not refused for it on a study run without")

    print("== cluster: the last process standing cleans up after a dead one", flush=True)
    # A process dies mid-trial and the only other one finishes before that
    # trial goes stale: it must wait for it, fail it and evaluate its point again.
    hung_env, runs = hanging(program, f"{folder}/hangs", 3)
    with open(f"{out}/sqlite-killed.txt", "w") as log:
        victim = subprocess.Popen([PYTHON, FRONT, "--trials", "20", "--heartbeat", "1", runs], cwd=folder,
                                  env={k: v for k, v in hung_env.items() if k != "OPTUNA_STORAGE"},
                                  stdout=log, stderr=subprocess.STDOUT)
    kill_the_hung(victim, f"{folder}/hangs")
    started = time.monotonic()
    run = subprocess.run([PYTHON, FRONT, "--trials", "1", "--heartbeat", "1", program], cwd=folder, env=env,
                         stdout=subprocess.PIPE, text=True)
    print(run.stdout, end="")
    print(f"   the last process ended {time.monotonic() - started:.1f} s after the kill")
    # Each joined a study with trials in it, and says so.
    for output in (read(f"{out}/sqlite-killed.txt"), run.stdout):
        if not re.match(r"study qel_morvak_front holds \d+ trials already: this run adds to them", output):
            raise services.Failure(f"a run that joins the study does not say so first: {output[:200]!r}")
    study = optuna.load_study(study_name="qel_morvak_front", storage=f"sqlite:///{folder}/optuna_front.db")
    left = [(t.number, t.state.name) for t in study.trials if not t.state.is_finished()]
    retried = [t.number for t in study.trials if t.state.name == "COMPLETE" and "failed_trial" in t.system_attrs]
    if run.returncode != 0 or left or len(retried) != 1:
        raise services.Failure(f"status {run.returncode}; left behind: {left}; points evaluated again: {retried}")


def main():
    program, tls, work, out = sys.argv[1:5]
    try:
        with services.Services() as started:
            server = Postgres(started, work, tls, out)
            watch = set_up_database(server, work, tls, out, started)
            clients_refused(server, program, work, out)
            race(program, out)
            killed_at = shared_study(server, program, work, out)
            open(f"{work}/stop-watching", "w").close()
            status = watch.wait(timeout=60)
            print(read(f"{out}/watch.txt"), end="")
            if status != 0:
                raise services.Failure("the watch of command lines failed")
            check = subprocess.run([PYTHON, f"{HERE}/check_optuna_study.py", program, "front",
                                    str(2 * TRIALS + 24), f"{work}/hangs/cut.txt", str(killed_at)])
            if check.returncode != 0:
                raise services.Failure("the shared study does not hold what it should")
        sqlite(program, work, out)
    except (services.Failure, subprocess.CalledProcessError, subprocess.TimeoutExpired) as failure:
        print(f"error: {failure}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
