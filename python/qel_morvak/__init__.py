# SPDX-License-Identifier: MIT
"""Run qel_morvak from Python: one run of the program a point, or many points
through the batch program in one process.

    >>> import qel_morvak
    >>> result = qel_morvak.evaluate(0.25, 0.0)
    >>> result.f
    (0.25, 0.5)
    >>> result.jacobian[1]
    (-1.0, 6.75)
    >>> [r and r.f for r in qel_morvak.evaluate_many([(0.5, 0.5), (2, 0)])]
    [(0.5, 3.8416876048223), None]

Three ways to the same function, each returning a `Result`:

  evaluate(x1, x2)      one run of qel_morvak on a script, read from its
                        report: 7 significant digits, a process a point. The
                        way to test a driver of a black-box program, since it
                        runs the very program such a driver runs.
  evaluate_many(points) every point through one run of qel_morvak_batch:
                        full doubles, hundreds of times the points a second.
  Session()             one qel_morvak_batch process for many
                        session.evaluate(x1, x2) calls, one round trip each:
                        full doubles, one point at a time (ask-and-tell
                        optimisers, SciPy).

A point the program refuses raises `Refused` (evaluate_many gives None in
its place); any other failure raises `ProgramError`; an argument that cannot
be a point, a time limit or a program raises `ValueError`.
`parse_report(text)` reads a report that is already at hand, `program()`
says which executable runs. `python -m qel_morvak [-n] script` runs the
program with its own output and exit status.

Standard library only, Python 3.8 or later.
"""

import collections
import collections.abc
import itertools
import math
import os
import re
import reprlib
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import weakref

__all__ = ["Result", "Refused", "ProgramError", "Session", "evaluate", "evaluate_many",
           "parse_report", "program"]
__version__ = "1.0.0"

NAME = "qel_morvak"
BATCH_NAME = "qel_morvak_batch"

# The script template; only the two numbers change.
SCRIPT = """#QELMORVAK

SETUP
  INPUT = X1 X2
  OUTPUT = F1 F2
BEGIN
  SET X1 = {x1}
  SET X2 = {x2}
  SOLVE F1 F2
RETURN
"""

# The message that begins every refusal of a point, whatever the reason,
# and the whole messages of the two reasons: outside the unit square, and
# (with -n) in the notch.
REFUSAL = "Error: input point is out of domain."
_OUTSIDE_SQUARE = REFUSAL + "\nExpected domain is: X1, X2 in [0.0, 1.0]."
_IN_NOTCH = (REFUSAL + "\nExpected domain is: X1, X2 in [0.0, 1.0]; X1 - X2 =< 0.95."
             "\nForced undefined behavior in X1 - X2 > 0.95 was requested by -n option.")

# Line 2 shows each number as -d.dddddde+ddd; lines 6 to 8 hold two numbers
# of 14 characters each, a blank or "-" first, at columns 11-24 and 26-39.
# The special texts of an infinity and of NaNs have the same width.
_NUMBER = r"-?(?:\d\.\d{6}e[+-]\d{3}|1\.#(?:INF00|IND00|QNAN0|SNAN0)e\+000)"
_FIELD = r"[ -](?:\d\.\d{6}e[+-]\d{3}|1\.#(?:INF00|IND00|QNAN0|SNAN0)e\+000)"
_LINES = [
    re.compile(r""),
    re.compile(r"Solving in \[(%s), (%s)\]\." % (_NUMBER, _NUMBER)),
    re.compile(r""),
    re.compile(r"Result:"),
    re.compile(r""),
    re.compile(r"Function: (%s) (%s)" % (_FIELD, _FIELD)),
    re.compile(r"Gradient: (%s) (%s)" % (_FIELD, _FIELD)),
    re.compile(r"          (%s) (%s)" % (_FIELD, _FIELD)),
    re.compile(r""),
]

# The relative difference above which line 2 shows another point than the
# one asked for: it prints 7 significant digits.
_POINT_TOLERANCE = 1e-6

_POSIX = os.name == "posix"


Result = collections.namedtuple("Result", "point f jacobian")
Result.__doc__ = """One evaluation, in floats: Result(point, f, jacobian).

    point     (X1, X2)
    f         (F1, F2)
    jacobian  ((dF1/dX1, dF1/dX2), (dF2/dX1, dF2/dX2)), the 2x2 matrix that
              the report calls "Gradient"

From evaluate() (a report) each number is the report's, 7 significant
digits; from evaluate_many() and a Session, the full double. The report's
special texts become floats: "-1.#INF00e+000" is -inf, and "-1.#IND00e+000"
(also "#QNAN", "#SNAN") is nan. Only dF2/dX1 can be special: -inf where X1
is 0 or so small that the slope overflows, nan at X1 = -0.
"""
Result.point.__doc__ = "(X1, X2)"
Result.f.__doc__ = "(F1, F2)"
Result.jacobian.__doc__ = "((dF1/dX1, dF1/dX2), (dF2/dX1, dF2/dX2))"


class Refused(Exception):
    """The program refused the point (exit status 1): it lies outside the
    unit square, or in the notch X1 - X2 > 0.95 when notch=True. str() of
    it is the message as the program printed it, without the empty lines
    around it and with "\\n" line ends, e.g.

        Error: input point is out of domain.
        Expected domain is: X1, X2 in [0.0, 1.0].
    """


class ProgramError(Exception):
    """Anything but a report or a refusal, in one line: no program to run,
    an exit status other than 0 and 1, another message than a refusal, a
    timeout, a report or a row that does not parse, a batch process that
    ends early."""


def _number(text):
    """One number of the report. Python's float() must not see the special
    texts (C's strtod reads "1.#INF00e+000" as 1)."""
    text = text.strip()
    if "#" not in text:
        return float(text)
    sign = -1.0 if text.startswith("-") else 1.0
    if "INF" in text:
        return sign * math.inf
    return math.copysign(math.nan, sign)


def _message(lines):
    """The message of an error output, without its empty lines."""
    return "\n".join(lines).strip("\n")


def _one_line(text, limit=120):
    text = " ".join(text.split())
    return text if len(text) <= limit else text[: limit - 3] + "..."


def parse_report(text):
    """Reads the program's whole output, a str with LF or CR LF line ends.

    Returns a Result for a report. Raises Refused for the message of a
    refused point, and ProgramError when the text is neither (another
    message, or a report that is cut short or changed).
    """
    lines = text.splitlines()
    matches = []
    for pattern, line in zip(_LINES, lines):
        match = pattern.fullmatch(line)
        if match is None:
            break
        matches.append(match)
    if len(matches) == len(_LINES) == len(lines):
        numbers = [_number(field) for match in matches for field in match.groups()]
        x1, x2, f1, f2, d11, d12, d21, d22 = numbers
        return Result((x1, x2), (f1, f2), ((d11, d12), (d21, d22)))
    message = _message(lines)
    if message.startswith(REFUSAL):
        raise Refused(message)
    if message.startswith("Error: "):
        raise ProgramError(_one_line(message))
    if len(matches) < len(lines) or len(lines) < len(_LINES):
        where = len(matches) + 1
        shown = lines[where - 1] if where <= len(lines) else "(missing)"
        raise ProgramError(f"the report does not parse: line {where} is {shown!r}")
    raise ProgramError(f"the report does not parse: {len(lines)} lines, not {len(_LINES)}")


# The arguments. Whatever cannot be a point, a time limit or a program is a
# ValueError, raised before any process starts; a number that is a point,
# however far outside the domain, goes to the program, which refuses it.

def _is_bool(value):
    # numpy.bool_ (numpy.bool since NumPy 2) is no subclass of bool.
    return type(value).__name__ in ("bool", "bool_")


def _coordinate(value, name):
    """The double that the program reads for a coordinate given as a number
    (anything float() takes, but a bool), or ValueError."""
    if _is_bool(value):
        raise ValueError(f"{name} must be a number, not {value!r}")
    try:
        x = float(value)
    except OverflowError:
        # An integer beyond the doubles: the program reads its digits as an
        # infinity, as it reads "1e999", and refuses it.
        return -math.inf if value < 0 else math.inf
    except (TypeError, ValueError):
        raise ValueError(f"{name} must be a number, not {reprlib.repr(value)}") from None
    if x != x:
        raise ValueError(f"{name} cannot be NaN: the program has no way to read it")
    return x


def _text(x):
    """A coordinate's text for the program: the float's repr, the shortest
    text that reads back as the same double (the program's reader rounds
    correctly). An infinity, which has no such text, is written as a number
    too large for a double: the program reads it as that infinity."""
    if x in (math.inf, -math.inf):
        return "-1e999" if x < 0 else "1e999"
    return repr(x)


def _limit(timeout):
    """Seconds to wait, or None for no limit. ValueError unless a positive
    number (an infinity is no limit)."""
    if timeout is None:
        return None
    try:
        if _is_bool(timeout):
            raise TypeError
        seconds = float(timeout)
    except OverflowError:
        seconds = math.inf if timeout > 0 else -math.inf
    except (TypeError, ValueError):
        raise ValueError(f"timeout must be a number of seconds or None, "
                         f"not {reprlib.repr(timeout)}") from None
    if not seconds > 0:
        raise ValueError(f"timeout must be more than 0 seconds, not {reprlib.repr(timeout)}")
    return None if seconds == math.inf else seconds


class _Bundled:
    """The executables that the wheel installed with this module, found once
    (reading the metadata costs more than a run), under a lock so that
    threads that ask at once read it once. Pickled (a Dask client may send
    this module's code to its workers by value, and a lock does not go) as
    a new one that has found nothing yet: each machine finds its own."""

    def __init__(self):
        self._lock = threading.Lock()
        self._found = None

    def __reduce__(self):
        return (_Bundled, ())

    def get(self, name):
        found = self._found
        if found is None:
            with self._lock:
                if self._found is None:
                    self._found = _find_bundled()
                found = self._found
        return found.get(name)


_BUNDLED = _Bundled()


def _find_bundled():
    """{name: path} of the executables installed with this very module.

    pip puts the wheel's scripts in the environment's bin (Scripts) folder,
    wherever that is (a venv, --user, --prefix, --target); the wheel's
    RECORD, read through importlib.metadata, says where. They count only
    when that installation is this very module, not another copy on the
    path.
    """
    try:
        from importlib import metadata
        distribution = metadata.distribution(NAME)
        files = distribution.files or []
    except Exception:  # no metadata, or unreadable: no wheel
        return {}
    here = os.path.realpath(os.path.dirname(os.path.abspath(__file__)))
    mine = False
    executables = {}
    for path in files:
        if path.name == "__init__.py" and path.parent.name == NAME:
            located = os.path.realpath(os.path.dirname(str(distribution.locate_file(path))))
            mine = located == here
        elif path.parent.name in ("bin", "Scripts"):
            stem = path.name[:-4] if path.name.endswith(".exe") else path.name
            if stem in (NAME, BATCH_NAME):
                executable = os.path.abspath(str(distribution.locate_file(path)))
                if os.path.isfile(executable):
                    executables[stem] = executable
    return executables if mine else {}


def _executable(name, default):
    """program(name), with the default name given."""
    name = default if name is None else os.fspath(name)
    if not name:
        raise ValueError("program must name an executable, not be empty")
    if name in (NAME, BATCH_NAME):
        bundled = _BUNDLED.get(name)
        if bundled is not None:
            return bundled
    found = shutil.which(name)
    if found is not None:
        return found
    if os.sep in name or (os.altsep and os.altsep in name):
        raise ProgramError(f"cannot run {name}: no executable file at that path")
    if name in (NAME, BATCH_NAME):
        raise ProgramError(f"cannot run {name}: not installed with this module and not found on PATH")
    raise ProgramError(f"cannot run {name}: not found on PATH")


def program(name=None):
    """The path of an executable that this module runs.

    program() is qel_morvak, which evaluate() runs; program("qel_morvak_batch")
    is the batch program, which evaluate_many() and Session run. Each of
    these two names is the executable the wheel installed with this module,
    else the one on PATH. Any other name is a path, or a name looked up on
    PATH. The calls' program= argument is found the same way.

    Raises ProgramError, in one line, when there is no such executable,
    and ValueError for an empty name.
    """
    return _executable(name, NAME)


# How the script reaches the program. On Linux it is written into a pipe
# before the program starts, and the program reads it as /dev/stdin: no file
# is made, and with the script already waiting in the pipe (it is far below
# the pipe's capacity) nothing has to feed it. Elsewhere (Windows has no
# /dev/stdin) a temporary file carries it. bench/python_evaluate.py measures
# these ways.
_PIPE = sys.platform.startswith("linux") and os.path.exists("/dev/stdin")

# More output than this is no report: the run is ended rather than read on.
_OUTPUT_LIMIT = 1 << 20


class _TooMuchOutput(Exception):
    pass


def _kill(process):
    """Kills the program and, on POSIX, every process of its group: it was
    started in a session of its own, so a script's children go with it.
    Windows' standard library can end only the program itself."""
    if process.returncode is not None:
        return
    if _POSIX:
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


def _run(command, script, timeout):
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
    if _PIPE:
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
                                       stderr=subprocess.STDOUT, start_new_session=_POSIX)
        finally:
            if _PIPE:
                os.close(stdin)
        with process:
            try:
                if _POSIX:
                    deadline = None if timeout is None else time.monotonic() + timeout
                    output = _read_output(process, deadline)
                else:
                    output, _ = process.communicate(timeout=timeout)
            except BaseException:
                _kill(process)
                raise
        return process.returncode, output
    finally:
        if path is not None:
            os.unlink(path)


def evaluate(x1, x2, notch=False, program=None, timeout=None):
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
    """
    x1 = _coordinate(x1, "x1")
    x2 = _coordinate(x2, "x2")
    timeout = _limit(timeout)
    path = _executable(program, NAME)
    script = SCRIPT.format(x1=_text(x1), x2=_text(x2))
    command = [path] + (["-n"] if notch else [])
    where = f"at ({x1!r}, {x2!r})"
    try:
        status, output = _run(command, script, timeout)
    except subprocess.TimeoutExpired:
        raise ProgramError(f"{path} did not finish within {timeout} s {where}") from None
    except _TooMuchOutput:
        raise ProgramError(f"{path} wrote more than {_OUTPUT_LIMIT} bytes {where}: no report") from None
    except OSError as error:
        raise ProgramError(f"cannot run {path}: {error.strerror or error}") from None
    text = output.decode("utf-8", errors="replace")
    if status == 1:
        message = _message(text.splitlines())
        if message.startswith(REFUSAL):
            raise Refused(message)
        raise ProgramError(f"{path} failed {where}: {_one_line(message) or 'no message'}")
    if status < 0:
        raise ProgramError(f"{path} was killed by signal {-status} {where}")
    if status != 0:
        message = _one_line(_message(text.splitlines()))
        raise ProgramError(f"{path} failed {where} with exit status {status}"
                           + (f": {message}" if message else ""))
    try:
        result = parse_report(text)
    except (Refused, ProgramError) as error:
        raise ProgramError(f"{path} {where}: {_one_line(str(error))}") from None
    for asked, shown in zip((x1, x2), result.point):
        if not math.isclose(shown, asked, rel_tol=_POINT_TOLERANCE):
            raise ProgramError(f"{path} evaluated another point {where}: "
                               f"line 2 shows ({result.point[0]!r}, {result.point[1]!r})")
    return result


# The batch program: it writes HEADER before it reads anything, then a row
# for each line read, "x1,x2,status,f1,f2,d11,d12,d21,d22", the numbers
# printed so that float() gives back the very doubles. A refused point's
# row has its six numbers empty.
HEADER = "x1,x2,status,f1,f2,df1_dx1,df1_dx2,df2_dx1,df2_dx2"
_FIELDS = 9
_REFUSED_END = ",1,,,,,,\n"
_REFUSED_FILLED = ",1,0,0,0,0,0,0\n"  # a refused row, with numbers that float() reads
_POINTS_A_WRITE = 4096
_new_tuple = tuple.__new__
_FIRST_ROW = (1.0, 0.0)


def _start_batch(program, notch):
    """The batch process, started in a session of its own, its standard
    error kept in a temporary file for the message of a failure."""
    path = _executable(program, BATCH_NAME)
    command = [path] + (["-n"] if notch else [])
    errors = tempfile.TemporaryFile()
    try:
        process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=errors, start_new_session=_POSIX)
    except OSError as error:
        errors.close()
        raise ProgramError(f"cannot run {path}: {error.strerror or error}") from None
    return path, process, errors


def _how_it_ended(path, process, errors):
    """What a batch process that has ended, or is ending, said, in one line."""
    try:
        status = process.wait(timeout=5)
    except subprocess.TimeoutExpired:  # it closed its output but runs on
        _kill(process)
        status = process.wait()
    errors.seek(0)
    message = _one_line(errors.read(4096).decode("utf-8", errors="replace"))
    if status < 0:
        ended = f"{path} was killed by signal {-status}"
    else:
        ended = f"{path} ended with exit status {status}"
    return f"{ended}: {message}" if message else ended


def _checked(block, first):
    """The points of a block, whose first point has the index first, as
    (pairs, doubles): a tuple of the two doubles that the program reads for
    each point, and all the coordinates one after the other. ValueError,
    naming the point's index and value, for the first that is no point.

    Tuples or lists of two floats, the common case, are seen at C speed,
    and tuples serve as the results' points as they are (a NumPy array's
    tolist() gives lists). Any other point is taken apart once, so that a
    point given as an iterator is read once."""
    kinds = set(map(type, block))
    if kinds == {list}:
        block = list(map(tuple, block))
        kinds = {tuple}
    if kinds == {tuple} and set(map(len, block)) == {2}:
        doubles = list(itertools.chain.from_iterable(block))
        # A sum of floats is NaN only when a term is (or where +inf meets
        # -inf): then the slow way below finds which.
        if set(map(type, doubles)) == {float}:
            total = sum(doubles)
            if total == total:
                return block, doubles
    pairs = [_pair(point, index) for index, point in enumerate(block, first)]
    return pairs, list(itertools.chain.from_iterable(pairs))


def _pair(point, index):
    """One point as the pair of doubles that the program reads, or
    ValueError naming it."""
    try:
        if isinstance(point, (str, bytes)):
            raise TypeError
        items = tuple(point)
    except TypeError:
        items = None
    shown = reprlib.repr(point if items is None or type(point) in (tuple, list) else items)
    if items is None or len(items) != 2:
        raise ValueError(f"point {index} is {shown}: a point must be a pair (x1, x2)")
    try:
        return _coordinate(items[0], "x1"), _coordinate(items[1], "x2")
    except ValueError as error:
        raise ValueError(f"point {index} is {shown}: {error}") from None


def _blocks(points):
    """The points as checked blocks: all checked at once, before anything
    runs, when they are a sequence at hand; else checked as each block is
    read."""
    if isinstance(points, collections.abc.Sequence) and not isinstance(points, (str, bytes)):
        return [_checked(points[start:start + _POINTS_A_WRITE], start)
                for start in range(0, len(points), _POINTS_A_WRITE)]
    return _streamed(iter(points))


def _streamed(iterator):
    start = 0
    while True:
        block = list(itertools.islice(iterator, _POINTS_A_WRITE))
        if not block:
            return
        yield _checked(block, start)
        start += len(block)


def _feed(process, blocks, sent, failure):
    """Writes the points to the batch process, a block at a time, and closes
    its input. Each point goes into sent, a tuple of the doubles that the
    program reads, before its line is written. An exception from the points
    is kept in failure, and ends the process."""
    try:
        for block, doubles in blocks:
            text = ("%r,%r\n" * len(block)) % tuple(doubles)
            if "n" in text:  # only "inf" holds an n: NaN is no point
                text = text.replace("inf", "1e999")
            sent.extend(block)
            try:
                process.stdin.write(text.encode("ascii"))
            except OSError:
                return  # the process has gone; its status says why
    except BaseException as error:
        failure.append(error)
        _kill(process)
    finally:
        try:
            process.stdin.close()
        except OSError:
            pass


def _bad_row(path, lines, first):
    """The ProgramError for the first row among lines (numbered from first)
    that is no row of a point."""
    for number, line in enumerate(lines, first):
        fields = line.split(",")
        problem = None
        if len(fields) != _FIELDS:
            problem = f"{len(fields)} fields, not {_FIELDS}"
        elif fields[2] not in ("0", "1"):
            problem = "status is neither 0 nor 1"
        elif fields[0] == "" and fields[1] == "":
            problem = "the program read no point on that line"
        else:
            try:
                [float(field) for field in fields[:2] + (fields[3:] if fields[2] == "0" else [])]
            except ValueError:
                problem = "a number does not parse"
            if fields[2] == "1" and any(fields[3:]):
                problem = "a refused point has numbers"
        if problem is not None:
            return ProgramError(f"{path}: row {number} does not parse ({problem}): {reprlib.repr(line)}")
    return ProgramError(f"{path}: its rows do not parse")


def _read_rows(path, text, first, results, sent):
    """Appends the results of text, whole rows, to results; each row's
    point must be the one sent on its line (first is the first row's
    number, from 1). The rows are taken apart by the column, so that the
    work of each row is done in C."""
    count = text.count("\n")
    refused = text.count(_REFUSED_END)
    flat = text.replace(_REFUSED_END, _REFUSED_FILLED).replace("\n", ",").split(",")
    flat.pop()  # the empty text after the last line end
    try:
        if len(flat) != _FIELDS * count:
            raise ValueError
        values = list(map(float, flat))
    except ValueError:
        raise _bad_row(path, text.split("\n")[:-1], first) from None
    statuses = values[2::_FIELDS]
    if statuses.count(1.0) != refused or statuses.count(0.0) != count - refused:
        # a status that is neither 0 nor 1, or a refused row with numbers
        raise _bad_row(path, text.split("\n")[:-1], first)
    start = len(results)
    points = sent[start:start + count]
    if len(points) < count:
        raise ProgramError(f"{path} wrote more rows than it was given points")
    doubles = list(itertools.chain.from_iterable(points))
    if values[0::_FIELDS] != doubles[0::2] or values[1::_FIELDS] != doubles[1::2]:
        rows = zip(values[0::_FIELDS], values[1::_FIELDS], points)
        for number, (row_x1, row_x2, (x1, x2)) in enumerate(rows, first):
            if (row_x1, row_x2) != (x1, x2):
                raise ProgramError(f"{path}: row {number} is for ({row_x1!r}, {row_x2!r}), "
                                   f"not for its point ({x1!r}, {x2!r})")
    # dF1/dX1 and dF1/dX2 are 1 and 0 wherever a point is evaluated (the
    # rows refused are filled with 0 here): then one tuple serves them all,
    # and a million results take less memory and time.
    if flat[5::_FIELDS].count("1") == count - refused and flat[6::_FIELDS].count("0") == count:
        first_rows = itertools.repeat(_FIRST_ROW)
    else:
        first_rows = zip(values[5::_FIELDS], values[6::_FIELDS])
    made = map(_new_tuple, itertools.repeat(Result), zip(
        points, zip(values[3::_FIELDS], values[4::_FIELDS]),
        zip(first_rows, zip(values[7::_FIELDS], values[8::_FIELDS]))))
    if refused:
        made = [None if status else result for status, result in zip(statuses, made)]
    results.extend(made)


def _read_batch(path, process, sent):
    """Reads the batch process's output to its end: a list of results."""
    fd = process.stdout.fileno()
    results = []
    pending = b""
    header = None
    while True:
        chunk = os.read(fd, 1 << 16)
        if not chunk:
            break
        pending += chunk
        end = pending.rfind(b"\n") + 1
        if end == 0:
            if len(pending) > 1 << 16:  # no row is that long
                raise ProgramError(f"{path} wrote a line of more than 64 KiB")
            continue
        try:
            text = pending[:end].decode("ascii")
        except UnicodeDecodeError:
            raise ProgramError(f"{path} wrote bytes that are not ASCII") from None
        pending = pending[end:]
        if header is None:
            header, _, text = text.partition("\n")
            if header != HEADER:
                raise ProgramError(f"{path} is no batch program: its first line is {reprlib.repr(header)}")
        if text:
            _read_rows(path, text, len(results) + 1, results, sent)
    if header is None:
        raise ProgramError(f"{path} is no batch program: it wrote nothing")
    if pending:
        cut = pending.decode("ascii", "replace")
        raise ProgramError(f"{path}: its last row is cut short: {reprlib.repr(cut)}")
    return results


def evaluate_many(points, notch=False, program=None):
    """Evaluates every point in one run of the batch program, qel_morvak_batch.

    points   an iterable of pairs (x1, x2) of numbers (anything float() takes,
             but a bool), such as a list of tuples, a generator, or a NumPy
             array of shape (n, 2); read once. A sequence (a list, a tuple,
             an array) is checked whole before the process starts; the
             points of an iterator are checked as the process takes them
    notch    run with -n: the program also refuses X1 - X2 > 0.95
    program  the batch executable, found as program(program) finds it;
             default: the one installed with this module, else
             qel_morvak_batch on PATH

    Returns a list with one item a point, in order: a Result, or None for a
    point that the program refuses (the others are evaluated all the same).
    Each number is the full double, not the report's 7 digits; each equals
    the report's number once rounded to its format. evaluate() runs the
    program itself, a process a point, and remains the way to test a driver
    of a black box.

    Raises ProgramError when the process cannot start, fails, or writes
    anything but a row for each point; ValueError, naming the index and
    the value, for a point that cannot be one (a bool, a NaN, not a pair of
    numbers): before anything runs for a sequence, else when the point is
    read, after ending the process.
    An infinity or an integer too large for a double is a point: refused.
    """
    if hasattr(points, "tolist"):
        points = points.tolist()  # a NumPy array: Python floats, all at once
    blocks = _blocks(points)
    path, process, errors = _start_batch(program, notch)
    sent = []
    failure = []
    writer = threading.Thread(target=_feed, args=(process, blocks, sent, failure), daemon=True)
    with errors, process:
        writer.start()
        problem = None
        try:
            results = _read_batch(path, process, sent)
        except ProgramError as error:
            # Unless the process failed first (its status then says why),
            # what it wrote is at fault: it is ended.
            problem = error if process.poll() in (None, 0) else None
            _kill(process)
        except BaseException:
            _kill(process)
            writer.join()
            raise
        writer.join()
        process.wait()
        if failure:
            raise failure.pop()
        if problem is not None:
            raise problem
        if process.returncode != 0:
            raise ProgramError(_how_it_ended(path, process, errors))
        if len(results) != len(sent):
            raise ProgramError(f"{path} wrote {len(results)} rows for {len(sent)} points")
        return results


def _end_session(process, errors):
    """Ends a Session's batch process: closes its input, so that it ends as
    at the end of a file; kills its group if it does not end soon after."""
    try:
        process.stdin.close()
    except OSError:
        pass
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        _kill(process)
        process.wait()
    process.stdout.close()
    errors.close()


class Session:
    """One batch process, qel_morvak_batch, for many evaluations one at a time.

        with qel_morvak.Session() as session:
            result = session.evaluate(0.25, 0.0)

    Each session.evaluate(x1, x2) writes one line and reads one row: one
    round trip through a pipe, no process started. It gives the
    full doubles, not the report's 7 digits; evaluate() runs the program
    itself, a process a point, and remains the way to test a driver of a
    black box.

    notch    run with -n: the program also refuses X1 - X2 > 0.95
    program  the batch executable, found as program(program) finds it;
             default: the one installed with this module, else
             qel_morvak_batch on PATH

    The process starts with the Session (ProgramError when it cannot), runs
    in a session of its own, and ends with close(), at the end of a with
    block, when the Session is collected, or when Python exits. Calls from
    several threads take turns. A call interrupted while it waits for its
    row (KeyboardInterrupt) ends the process and closes the Session: that
    row can never be taken for another point's.
    """

    def __init__(self, notch=False, program=None):
        self._notch = bool(notch)
        self._why = ""
        self._lock = threading.Lock()
        self._path, self._process, errors = _start_batch(program, notch)
        self._errors = errors
        self._end = weakref.finalize(self, _end_session, self._process, errors)
        header = self._process.stdout.readline()
        if header != HEADER.encode("ascii") + b"\n":
            if header:
                message = (f"{self._path} is no batch program: its first line is "
                           f"{reprlib.repr(header.decode('ascii', 'replace'))}")
            else:
                message = _how_it_ended(self._path, self._process, errors)
            self.close()
            raise ProgramError(message)

    def evaluate(self, x1, x2):
        """F1, F2 and their Jacobian at (x1, x2), full doubles: a Result.

        Raises Refused for a point that the program refuses, with the
        message that evaluate() would give; ProgramError when the process
        has ended (the Session is closed then) or the session was closed;
        ValueError for an argument that cannot be a coordinate, as
        evaluate() does.
        """
        x1 = x1 if type(x1) is float and x1 == x1 else _coordinate(x1, "x1")
        x2 = x2 if type(x2) is float and x2 == x2 else _coordinate(x2, "x2")
        line = f"{_text(x1)},{_text(x2)}\n".encode("ascii")
        with self._lock:
            process = self._process
            if process is None:
                raise ProgramError(f"the session of {self._path} is closed{self._why}")
            try:
                process.stdin.write(line)
                process.stdin.flush()
                row = process.stdout.readline()
            except OSError:
                row = b""
            except BaseException as error:
                # Interrupted (KeyboardInterrupt, say) between the line and
                # its row: the row may come later and be taken for the next
                # point's. The process is ended, and the session with it.
                self._process = None
                self._why = f": a call was interrupted ({type(error).__name__})"
                _kill(process)
                self._end()
                raise
            if not row.endswith(b"\n"):
                self._process = None
                message = _how_it_ended(self._path, process, self._errors)
                self._end()
                raise ProgramError(message)
        fields = row.decode("ascii", "replace")[:-1].split(",")
        try:
            if (len(fields) != _FIELDS or fields[2] not in ("0", "1")
                    or (fields[2] == "1" and any(fields[3:]))):
                raise ValueError
            numbers = [float(field) for field in fields[:2] + (fields[3:] if fields[2] == "0" else [])]
            if numbers[:2] != [x1, x2]:
                raise ValueError
        except ValueError:
            self.close()  # its rows are not those of this session's points
            raise ProgramError(f"{self._path} answered ({x1!r}, {x2!r}) with "
                               f"{reprlib.repr(row.decode('ascii', 'replace'))}") from None
        if fields[2] == "1":
            inside = 0.0 <= x1 <= 1.0 and 0.0 <= x2 <= 1.0
            raise Refused(_IN_NOTCH if self._notch and inside else _OUTSIDE_SQUARE)
        _, _, f1, f2, d11, d12, d21, d22 = numbers
        return Result((x1, x2), (f1, f2), ((d11, d12), (d21, d22)))

    def close(self):
        """Ends the batch process and waits for it. Closing a closed
        Session does nothing."""
        with self._lock:
            self._process = None
            self._end()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def __repr__(self):
        state = "closed" if self._process is None else f"process {self._process.pid}"
        return f"<qel_morvak.Session of {self._path}, {state}>"
