# SPDX-License-Identifier: MIT
"""Running qel_morvak, a process a point: evaluate(), and the ways of
ending a process that the batch calls share."""

import math
import os
import signal
import subprocess
import sys
import tempfile
import time

from .points import coordinate, coordinate_text, limit
from .programs import NAME, executable
from .report import REFUSAL, SCRIPT, ProgramError, Refused, message_of, one_line, parse_report

__all__ = ["evaluate", "kill", "POSIX", "PIPE"]

POSIX = os.name == "posix"

# The relative difference above which line 2 shows another point than the
# one asked for: it prints 7 significant digits.
_POINT_TOLERANCE = 1e-6

# How the script reaches the program. On Linux it is written into a pipe
# before the program starts, and the program reads it as /dev/stdin: no file
# is made, and with the script already waiting in the pipe (it is far below
# the pipe's capacity) nothing has to feed it. Elsewhere (Windows has no
# /dev/stdin) a temporary file carries it. bench/python_evaluate.py measures
# these ways; evaluate(pipe=) chooses.
PIPE = sys.platform.startswith("linux") and os.path.exists("/dev/stdin")

# More output than this is no report: the run is ended rather than read on.
_OUTPUT_LIMIT = 1 << 20


class _TooMuchOutput(Exception):
    pass


def kill(process):
    """Kills the program and, on POSIX, every process of its group: it was
    started in a session of its own, so a script's children go with it.
    Windows' standard library can end only the program itself."""
    if process.returncode is not None:
        return
    if POSIX:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
    else:
        try:
            process.kill()
        except OSError:
            pass


def _exit_handle(pid):
    """A descriptor that becomes readable when the process exits (Linux
    5.3, Python 3.9), or None."""
    try:
        return os.pidfd_open(pid)
    except (AttributeError, OSError):
        return None


def _read_output(process, deadline):
    """The program's standard output, read until it closes it or exits.

    A child that the program leaves running may hold the pipe open after
    the program has exited; what the program wrote is in the pipe by then,
    so it is read without waiting for the end of the pipe. Raises
    subprocess.TimeoutExpired at the deadline.
    """
    import select

    fd = process.stdout.fileno()
    poller = select.poll()
    poller.register(fd, select.POLLIN)
    exited = _exit_handle(process.pid)
    if exited is not None:
        poller.register(exited, select.POLLIN)
    chunks = []
    size = 0
    try:
        while True:
            wait = None if deadline is None else max(0.0, deadline - time.monotonic())
            if wait == 0.0:
                raise subprocess.TimeoutExpired(process.args, None)
            if exited is None:  # look at the process now and then
                wait = 0.05 if wait is None else min(wait, 0.05)
            ready = [event_fd for event_fd, _ in poller.poll(None if wait is None else wait * 1000)]
            if fd in ready:
                chunk = os.read(fd, 65536)
                if not chunk:
                    process.wait(None if deadline is None else max(0.0, deadline - time.monotonic()))
                    return b"".join(chunks)
                chunks.append(chunk)
                size += len(chunk)
                if size > _OUTPUT_LIMIT:
                    raise _TooMuchOutput
            elif exited in ready or (exited is None and process.poll() is not None):
                process.wait()
                os.set_blocking(fd, False)
                while size <= _OUTPUT_LIMIT:
                    try:
                        chunk = os.read(fd, 65536)
                    except BlockingIOError:
                        break
                    if not chunk:
                        break
                    chunks.append(chunk)
                    size += len(chunk)
                return b"".join(chunks)
    finally:
        if exited is not None:
            os.close(exited)


def _run(command, script, timeout, pipe):
    """Runs the program with the script; returns (status, output bytes).
    Standard error joins the output: qel_morvak writes nothing there, and
    whatever another program given writes belongs in the error raised,
    not on the caller's terminal.

    On POSIX the program runs in a session of its own, and a timeout ends
    its whole process group. On Windows the standard library can end only
    the program itself (TerminateProcess): processes that it started run on,
    and output that one of them holds open is waited for until the timeout.
    """
    data = script.encode("ascii")
    path = None
    if pipe:
        reader, writer = os.pipe()
        try:
            os.write(writer, data)
        finally:
            os.close(writer)
        stdin, arguments = reader, command + ["/dev/stdin"]
    else:
        handle, path = tempfile.mkstemp(prefix="qel_morvak-", suffix=".txt")
        with os.fdopen(handle, "wb") as file:
            file.write(data)
        stdin, arguments = subprocess.DEVNULL, command + [path]
    try:
        try:
            process = subprocess.Popen(arguments, stdin=stdin, stdout=subprocess.PIPE,
                                       stderr=subprocess.STDOUT, start_new_session=POSIX)
        finally:
            if pipe:
                os.close(stdin)
        with process:
            try:
                if POSIX:
                    deadline = None if timeout is None else time.monotonic() + timeout
                    output = _read_output(process, deadline)
                else:
                    output, _ = process.communicate(timeout=timeout)
            except BaseException:
                kill(process)
                raise
        return process.returncode, output
    finally:
        if path is not None:
            os.unlink(path)


def evaluate(x1, x2, notch=False, program=None, timeout=None, *, pipe=None):
    """Evaluates F1, F2 and their Jacobian at (x1, x2) with one run of the program.

    x1, x2   numbers (anything float() takes, but a bool); the script holds
             each one's full repr, so the program reads exactly these doubles
    notch    run with -n: the program also refuses X1 - X2 > 0.95
    program  the executable to run, found as program(program) finds it;
             default: the one installed with this module, else qel_morvak
             on PATH
    timeout  seconds to wait for the program (more than 0), or None for no
             limit. The program runs in a session of its own, and on a
             timeout its whole process group is ended (POSIX; on Windows,
             the program alone)

    Returns a Result of the report's values, 7 significant digits: this is
    the program itself, as a driver of a black box runs it, and the way to
    test such a driver. For the full doubles, and far more points a
    second, use evaluate_many() or a Session.

    Raises Refused when the program refuses the point, ProgramError for
    anything else that the program does: none to run, a timeout, another
    exit status or message, a report that does not parse, or one whose line
    2 shows another point. Raises ValueError, before running anything, for
    an argument that cannot be a point or a limit: a bool, a NaN, something
    float() does not take, a timeout of 0 or less, an empty program. An
    infinity or an integer too large for a double is a point: the program
    refuses it.

    pipe     how the script reaches the program: True, a pipe that it reads
             as /dev/stdin (Linux); False, a temporary file; None, the
             way of this system (PIPE)
    """
    pipe = PIPE if pipe is None else bool(pipe)
    x1 = coordinate(x1, "x1")
    x2 = coordinate(x2, "x2")
    timeout = limit(timeout)
    path = executable(program, NAME)
    script = SCRIPT.format(x1=coordinate_text(x1), x2=coordinate_text(x2))
    command = [path] + (["-n"] if notch else [])
    where = f"at ({x1!r}, {x2!r})"
    try:
        status, output = _run(command, script, timeout, pipe)
    except subprocess.TimeoutExpired:
        raise ProgramError(f"{path} did not finish within {timeout} s {where}") from None
    except _TooMuchOutput:
        raise ProgramError(f"{path} wrote more than {_OUTPUT_LIMIT} bytes {where}: no report") from None
    except OSError as error:
        raise ProgramError(f"cannot run {path}: {error.strerror or error}") from None
    text = output.decode("utf-8", errors="replace")
    if status == 1:
        message = message_of(text.splitlines())
        if message.startswith(REFUSAL):
            raise Refused(message)
        raise ProgramError(f"{path} failed {where}: {one_line(message) or 'no message'}")
    if status < 0:
        raise ProgramError(f"{path} was killed by signal {-status} {where}")
    if status != 0:
        message = one_line(message_of(text.splitlines()))
        raise ProgramError(f"{path} failed {where} with exit status {status}"
                           + (f": {message}" if message else ""))
    try:
        result = parse_report(text)
    except (Refused, ProgramError) as error:
        raise ProgramError(f"{path} {where}: {one_line(str(error))}") from None
    for asked, shown in zip((x1, x2), result.point):
        if not math.isclose(shown, asked, rel_tol=_POINT_TOLERANCE):
            raise ProgramError(f"{path} evaluated another point {where}: "
                               f"line 2 shows ({result.point[0]!r}, {result.point[1]!r})")
    return result
