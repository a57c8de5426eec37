# SPDX-License-Identifier: MIT
"""Reading qel_morvak's report: the Result of a point, the errors every call
raises, the script of a point and the messages of a refusal."""

import collections
import math
import re

__all__ = ["Result", "Refused", "ProgramError", "parse_report", "SCRIPT", "REFUSAL",
           "OUTSIDE_SQUARE", "IN_NOTCH", "message_of", "one_line"]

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
OUTSIDE_SQUARE = REFUSAL + "\nExpected domain is: X1, X2 in [0.0, 1.0]."
IN_NOTCH = (REFUSAL + "\nExpected domain is: X1, X2 in [0.0, 1.0]; X1 - X2 =< 0.95."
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




Result = collections.namedtuple("Result", "point f jacobian", module="qel_morvak")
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

    __module__ = "qel_morvak"


class ProgramError(Exception):
    """Anything but a report or a refusal, in one line: no program to run,
    an exit status other than 0 and 1, another message than a refusal, a
    timeout, a report or a row that does not parse, a batch process that
    ends early."""

    __module__ = "qel_morvak"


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


def message_of(lines):
    """The message of an error output, without its empty lines."""
    return "\n".join(lines).strip("\n")


def one_line(text, limit=120):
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
    message = message_of(lines)
    if message.startswith(REFUSAL):
        raise Refused(message)
    if message.startswith("Error: "):
        raise ProgramError(one_line(message))
    if len(matches) < len(lines) or len(lines) < len(_LINES):
        where = len(matches) + 1
        shown = lines[where - 1] if where <= len(lines) else "(missing)"
        raise ProgramError(f"the report does not parse: line {where} is {shown!r}")
    raise ProgramError(f"the report does not parse: {len(lines)} lines, not {len(_LINES)}")

