# SPDX-License-Identifier: MIT
"""Evaluate qel_morvak from Python: in this process through the C library,
or through the programs themselves.

    >>> import qel_morvak
    >>> result = qel_morvak.evaluate(0.25, 0.0)
    >>> result.f
    (0.25, 0.5)
    >>> result.jacobian[1]
    (-1.0, 6.75)
    >>> [r and r.f for r in qel_morvak.evaluate_many([(0.5, 0.5), (2, 0)])]
    [(0.5, 3.8416876048223), None]

The ways to the same function:

  evaluate_array(points) n points in this process through the C library,
                        libqel_morvak: a NumPy (n, 2) array in, arrays of
                        verdicts and values out, tens of millions a second.
  evaluate_many(points) a list of Result (None where refused): the library
                        when it loads, else one run of qel_morvak_batch.
  Session()             session.evaluate(x1, x2) one point at a time
                        (ask-and-tell optimisers, SciPy): the library when
                        it loads, else one qel_morvak_batch process.
  evaluate(x1, x2)      one run of qel_morvak on a script, read from its
                        report: 7 significant digits, a process a point. The
                        way to test a driver of a black-box program, since it
                        runs the very program such a driver runs.

All but evaluate give the full doubles, with the same bits whichever runs.
A point refused raises `Refused` (evaluate_many gives None in its place,
evaluate_array a verdict); any other failure raises `ProgramError`; an
argument that cannot be a point, a time limit or a program raises
`ValueError`. `parse_report(text)` reads a report that is already at hand,
`program()` says which executable runs, `library()` which library loads.
`python -m qel_morvak [-n] script` runs the program with its own output and
exit status.

Standard library only (ctypes for the library), Python 3.8 or later.
"""

# Also here for callers, beside __all__: NAME and BATCH_NAME (the programs'
# names), SCRIPT (the script of a point), REFUSAL (the first line of every
# refusal), HEADER (the batch program's first line).
from .batch import HEADER  # noqa: F401
from .c_library import evaluate_array, library
from .calls import Session, evaluate_many
from .process import evaluate
from .programs import BATCH_NAME, NAME, program  # noqa: F401
from .report import REFUSAL, SCRIPT, ProgramError, Refused, Result, parse_report  # noqa: F401

__all__ = ["Result", "Refused", "ProgramError", "Session", "evaluate", "evaluate_many",
           "evaluate_array", "library", "parse_report", "program"]
__version__ = "1.0.0"
