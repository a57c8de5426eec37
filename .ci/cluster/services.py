"""The lives of CI's services (Dask, PostgreSQL, Slurm, ...), for the
programs in .ci/cluster/: each service runs as a process group of its own
with its log in a file, on 127.0.0.1 or a Unix socket, and is stopped by its
process id, never by its name.

    import services                       # .ci/cluster/ is on sys.path for them

    services.Failure                      a check that did not hold; main
                                          prints "error: ..." and exits 1
    services.free_port(host="127.0.0.1")  a port free on loopback now
    services.free_ports(count, host=...)  that many, all different
    services.start(command, log, **popen) a Popen in a new session (so its
                                          process group is its pid), stdin
                                          from /dev/null, stdout and stderr
                                          appended to the file log; further
                                          keywords go to subprocess.Popen
                                          (env, cwd, user, ...)
    services.wait_until(condition, what, timeout=60, interval=0.1,
                        process=None) the first true value condition()
                                          returns; Failure("WHAT after N s")
                                          when the time is up, or at once
                                          when process (a Popen) has ended
    services.wait_for_port(port, host="127.0.0.1", timeout=60,
                           process=None)  waits until a TCP connect succeeds
    services.stop(process, signal=SIGTERM, grace=10)
                                          sends signal to the process group
                                          of process (a Popen, or the pid
                                          of a group leader), waits grace
                                          seconds for its leader to end,
                                          then SIGKILLs what is left of the
                                          group; returns the exit status
                                          when process is our child
    services.listeners(pids)              the inet sockets that the pids
                                          listen on (TCP in LISTEN, UDP
                                          not connected): (pid, address,
                                          port) with the address as text
    services.check_loopback(pids, at_least=1)
                                          those listeners, or Failure when
                                          one is beyond loopback or fewer
                                          than at_least are found (a check
                                          that sees nothing proves nothing)
    with services.Services() as started:  started.start(...) as start(),
        ...                               remembered; started.stop(p) as
                                          stop(); on leaving, also through
                                          an exception, SIGTERM, SIGHUP or
                                          SIGINT, every service still
                                          running is stopped, the last
                                          started first

Listeners and ended processes are found with psutil (Debian's
python3-psutil); another user's sockets need root (CI runs as root). Unix
sockets are always fine: only inet sockets are checked. The stop is ours:
psutil signals processes, not process groups.

As a command, for what is still shell:

    services.py free-ports [COUNT]        prints COUNT (1) free ports
    services.py check-loopback PID...     prints the listeners; status 1
                                          when one is beyond loopback
    services.py stop [--grace S] PID...   stops each group as stop() does
"""
import contextlib
import ipaddress
import os
import signal as signals
import socket
import subprocess
import sys
import time

import psutil


class Failure(Exception):
    """A check that did not hold, or a service that did not come up."""


def free_ports(count, host="127.0.0.1"):
    """count different ports free on host now. They are bound together, so
    they differ; another process may still take one before the service
    does, which the service's start then reports."""
    with contextlib.ExitStack() as stack:
        sockets = [stack.enter_context(socket.socket()) for _ in range(count)]
        for s in sockets:
            s.bind((host, 0))
        return [s.getsockname()[1] for s in sockets]


def free_port(host="127.0.0.1"):
    return free_ports(1, host)[0]


def start(command, log, **popen):
    """Starts command in a session of its own, its output appended to log."""
    with open(log, "ab") as output:
        return subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=output,
                                stderr=subprocess.STDOUT, start_new_session=True, **popen)


def wait_until(condition, what, timeout=60, interval=0.1, process=None):
    """The first true value of condition(), polled every interval seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if process is not None and process.poll() is not None:
            raise Failure(f"{what}: process {process.pid} ended with status {process.returncode}")
        if time.monotonic() >= deadline:
            raise Failure(f"{what} after {timeout:g} s")
        time.sleep(interval)


def wait_for_port(port, host="127.0.0.1", timeout=60, process=None):
    def accepts():
        with socket.socket(socket.AF_INET6 if ":" in host else socket.AF_INET) as s:
            s.settimeout(1)
            return s.connect_ex((host, port)) == 0
    wait_until(accepts, f"nothing accepts connections on {host} port {port}", timeout, process=process)


def _ended(pid):
    """True when pid is gone or a zombie (ended, not yet reaped)."""
    try:
        return psutil.Process(pid).status() == psutil.STATUS_ZOMBIE
    except psutil.NoSuchProcess:
        return True


def _signal_group(pid, signal):
    """Signals the group that pid leads; pid alone when it leads none. A
    group outlives its leader, and its id is not reused meanwhile."""
    try:
        os.killpg(pid, signal)
    except ProcessLookupError:
        with contextlib.suppress(ProcessLookupError):
            os.kill(pid, signal)


def stop(process, signal=signals.SIGTERM, grace=10):
    """Stops the process group of process: signal, grace seconds for its
    leader to end, then SIGKILL for whatever of the group is left."""
    child = isinstance(process, subprocess.Popen)
    pid = process.pid if child else int(process)
    if child and process.poll() is not None:
        _signal_group(pid, signals.SIGKILL)  # what it left behind
        return process.returncode
    _signal_group(pid, signal)
    deadline = time.monotonic() + grace
    while not (process.poll() is not None if child else _ended(pid)):
        if time.monotonic() >= deadline:
            break
        time.sleep(0.05)
    _signal_group(pid, signals.SIGKILL)
    return process.wait() if child else None


def listeners(pids):
    """[(pid, address, port)] of the inet sockets the pids listen on: TCP in
    LISTEN, and UDP not connected (a connected one only hears its peer)."""
    found = []
    for pid in pids:
        with contextlib.suppress(psutil.NoSuchProcess):
            for connection in psutil.Process(int(pid)).connections(kind="inet"):
                if (connection.status == psutil.CONN_LISTEN if connection.type == socket.SOCK_STREAM
                        else not connection.raddr):
                    found.append((int(pid), connection.laddr.ip, connection.laddr.port))
    return sorted(set(found))


def is_loopback(address):
    ip = ipaddress.ip_address(address)
    mapped = getattr(ip, "ipv4_mapped", None)
    return (mapped or ip).is_loopback


def check_loopback(pids, at_least=1):
    """The pids' listeners, all on loopback and at least at_least of them."""
    found = listeners(pids)
    beyond = [f"process {pid} on {address} port {port}" for pid, address, port in found
              if not is_loopback(address)]
    if beyond:
        raise Failure("listening beyond loopback: " + "; ".join(beyond))
    if len(found) < at_least:
        raise Failure(f"{len(found)} listening sockets of processes {' '.join(map(str, pids))}, "
                      f"expected {at_least} at least: {found}")
    return found


class Services:
    """Services started in a with block, all stopped when it is left."""

    def __init__(self):
        self.running = []
        self._handlers = {}

    def start(self, command, log, stop_signal=signals.SIGTERM, **popen):
        process = start(command, log, **popen)
        self.running.append((process, stop_signal))
        return process

    def stop(self, process, grace=10):
        for entry in self.running:
            if entry[0] is process:
                self.running.remove(entry)
                return stop(process, entry[1], grace)
        return stop(process, grace=grace)

    def __enter__(self):
        # A signal ends the program through the with block's exit, as an
        # exception would, so that nothing is left running.
        for number in (signals.SIGTERM, signals.SIGHUP, signals.SIGINT):
            self._handlers[number] = signals.signal(number, self._interrupted)
        return self

    @staticmethod
    def _interrupted(number, frame):
        raise SystemExit(128 + number)

    def __exit__(self, *error):
        # A second signal must not cut the stopping short.
        for number in self._handlers:
            signals.signal(number, signals.SIG_IGN)
        while self.running:
            process, signal = self.running.pop()
            stop(process, signal)
        for number, handler in self._handlers.items():
            signals.signal(number, handler)
        return False


def main(arguments):
    if arguments[:1] == ["free-ports"]:
        print(*free_ports(int(arguments[1]) if len(arguments) > 1 else 1))
    elif arguments[:1] == ["check-loopback"] and len(arguments) > 1:
        try:
            for pid, address, port in check_loopback(arguments[1:]):
                print(pid, address, port)
        except Failure as failure:
            print(f"error: {failure}", file=sys.stderr)
            return 1
    elif arguments[:1] == ["stop"]:
        grace = 10.0
        if arguments[1:2] == ["--grace"]:
            grace, arguments = float(arguments[2]), arguments[2:]
        for pid in arguments[1:]:
            stop(int(pid), grace=grace)
    else:
        print(__doc__.rpartition("As a command, for what is still shell:\n")[2].rstrip(), file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
