# SPDX-License-Identifier: MIT
"""Run qel_morvak from Python: write the script, run the program, read the report.

    >>> import qel_morvak
    >>> result = qel_morvak.evaluate(0.25, 0.0)
    >>> result.f
    (0.25, 0.5)
    >>> result.jacobian[1]
    (-1.0, 6.75)

`evaluate(x1, x2)` runs the program once at (x1, x2) and returns a `Result`;
a point the program refuses raises `Refused`, any other failure raises
`ProgramError`. `parse_report(text)` reads a report that is already at hand,
`program()` says which executable runs. `python -m qel_morvak [-n] script`
runs that executable with its own output and exit status.

Standard library only, Python 3.8 or later.
"""

import collections
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

__all__ = ["Result", "Refused", "ProgramError", "evaluate", "parse_report", "program"]
__version__ = "1.0.0"

NAME = "qel_morvak"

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

# The message that begins every refusal of a point, whatever the reason.
REFUSAL = "Error: input point is out of domain."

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


class Result(collections.namedtuple("Result", "point f jacobian")):
    """One report, in floats.

    point     (X1, X2) as line 2 of the report shows them (7 digits)
    f         (F1, F2)
    jacobian  ((dF1/dX1, dF1/dX2), (dF2/dX1, dF2/dX2))

    The report's special texts become floats: "-1.#INF00e+000" is -inf, and
    "-1.#IND00e+000" (also "#QNAN", "#SNAN") is nan. Only dF2/dX1 can be
    special: -inf where X1 is 0 or so small that the slope overflows, nan
    at X1 = -0.
    """

    __slots__ = ()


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
    timeout, or a report that does not parse."""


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


def _script_number(x):
    """The number's full repr, so the program reads the very double given.
    An infinity, which has no repr the script accepts, is written as a
    number too large for a double: the program reads it as that infinity."""
    x = float(x)
    if math.isnan(x):
        raise ValueError("a point's coordinates cannot be NaN: the script has no way to write it")
    if math.isinf(x):
        return "-1e999" if x < 0 else "1e999"
    return repr(x)


# _bundled()'s answer, once found: reading the metadata costs more than a run.
# (A plain list rather than functools.lru_cache: a Dask client may send this
# module's functions to its workers by value, and a cache object would not go.)
_BUNDLED = []


def _bundled():
    """The executable that the wheel installed with this module, or None.

    pip puts the wheel's scripts in the environment's bin (Scripts) folder,
    wherever that is (a venv, --user, --prefix, --target); the wheel's
    RECORD, read through importlib.metadata, says where. It counts only
    when that installation is this very module, not another copy on the
    path.
    """
    if not _BUNDLED:
        _BUNDLED.append(_find_bundled())
    return _BUNDLED[0]


def _find_bundled():
    try:
        from importlib import metadata
        distribution = metadata.distribution(NAME)
        files = distribution.files or []
    except Exception:  # no metadata, or unreadable: no wheel
        return None
    here = os.path.realpath(os.path.dirname(os.path.abspath(__file__)))
    mine = False
    executable = None
    for path in files:
        if path.name == "__init__.py" and path.parent.name == NAME:
            located = os.path.realpath(os.path.dirname(str(distribution.locate_file(path))))
            mine = located == here
        elif path.name in (NAME, NAME + ".exe") and path.parent.name in ("bin", "Scripts"):
            executable = os.path.abspath(str(distribution.locate_file(path)))
    if mine and executable is not None and os.path.isfile(executable):
        return executable
    return None


def program(name=None):
    """The path of the executable that evaluate() runs.

    With no name: the executable installed with this module by its wheel,
    else qel_morvak on PATH. With a name: that program, a path or a name
    looked up on PATH. Raises ProgramError, in one line, when there is no
    such executable.
    """
    if name is None:
        bundled = _bundled()
        if bundled is not None:
            return bundled
        found = shutil.which(NAME)
        if found is None:
            raise ProgramError(f"cannot run {NAME}: not installed with this module and not found on PATH")
        return found
    name = os.fspath(name)
    found = shutil.which(name)
    if found is not None:
        return found
    if os.sep in name or (os.altsep and os.altsep in name):
        raise ProgramError(f"cannot run {name}: no executable file at that path")
    raise ProgramError(f"cannot run {name}: not found on PATH")


# How the script reaches the program. On Linux it is written into a pipe
# before the program starts, and the program reads it as /dev/stdin: no file
# is made, and with the script already waiting in the pipe (it is far below
# the pipe's capacity) the run needs no thread or poll loop to feed it.
# Elsewhere (Windows has no /dev/stdin) a temporary file carries it.
# bench/python_evaluate.py measures these ways.
_PIPE = sys.platform.startswith("linux") and os.path.exists("/dev/stdin")


def _run(command, script, timeout):
    """Runs the program with the script; returns (status, output bytes).
    Standard error is left to the caller's: the program writes nothing there."""
    data = script.encode("ascii")
    if _PIPE:
        reader, writer = os.pipe()
        try:
            os.write(writer, data)
        finally:
            os.close(writer)
        try:
            run = subprocess.run(command + ["/dev/stdin"], stdin=reader, stdout=subprocess.PIPE,
                                 timeout=timeout)
        finally:
            os.close(reader)
        return run.returncode, run.stdout
    handle, path = tempfile.mkstemp(prefix="qel_morvak-", suffix=".txt")
    try:
        with os.fdopen(handle, "wb") as file:
            file.write(data)
        run = subprocess.run(command + [path], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             timeout=timeout)
        return run.returncode, run.stdout
    finally:
        os.unlink(path)


def evaluate(x1, x2, notch=False, program=None, timeout=None):
    """Evaluates F1, F2 and their gradient at (x1, x2) with one run of the program.

    x1, x2   numbers (anything float() takes); the script holds each one's
             full repr, so the program reads exactly these doubles
    notch    run with -n: the program also refuses X1 - X2 > 0.95
    program  the executable to run (a path, or a name on PATH); default:
             the one installed with this module, else qel_morvak on PATH
    timeout  seconds to wait for the program, or None for no limit

    Returns a Result. Raises Refused when the program refuses the point,
    ProgramError for anything else: no program, a timeout, another exit
    status or message, a report that does not parse, or one whose line 2
    shows another point. A NaN coordinate raises ValueError (the script
    cannot express it); an infinity is passed on and refused.
    """
    script = SCRIPT.format(x1=_script_number(x1), x2=_script_number(x2))
    if program is None:
        program = _bundled() or NAME  # subprocess looks a bare name up on PATH
    command = [os.fspath(program)] + (["-n"] if notch else [])
    where = f"at ({float(x1)!r}, {float(x2)!r})"
    try:
        status, output = _run(command, script, timeout)
    except subprocess.TimeoutExpired:
        raise ProgramError(f"{program} did not finish within {timeout} s {where}") from None
    except OSError as error:
        raise ProgramError(f"cannot run {program}: {error.strerror or error}") from None
    text = output.decode("utf-8", errors="replace")
    if status == 1:
        message = _message(text.splitlines())
        if message.startswith(REFUSAL):
            raise Refused(message)
        raise ProgramError(f"{program} failed {where}: {_one_line(message) or 'no message'}")
    if status < 0:
        raise ProgramError(f"{program} was killed by signal {-status} {where}")
    if status != 0:
        raise ProgramError(f"{program} failed {where} with exit status {status}")
    try:
        result = parse_report(text)
    except (Refused, ProgramError) as error:
        raise ProgramError(f"{program} {where}: {_one_line(str(error))}") from None
    for asked, shown in zip((float(x1), float(x2)), result.point):
        if not math.isclose(shown, asked, rel_tol=_POINT_TOLERANCE):
            raise ProgramError(f"{program} evaluated another point {where}: "
                               f"line 2 shows ({result.point[0]!r}, {result.point[1]!r})")
    return result
