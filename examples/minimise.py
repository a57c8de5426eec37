#!/usr/bin/python3
"""Minimise F1 + F2 over the unit square with SciPy's L-BFGS-B, taking the
gradient from qel_morvak's report.

    /usr/bin/python3 minimise.py [-n] [PROGRAM]

PROGRAM is the qel_morvak executable (default: qel_morvak on PATH). With -n
the program also refuses the notch X1 - X2 > 0.95, and the search starts
inside it, to show how refused points are handled.
"""
import argparse
import math
import os
import shutil
import subprocess
import sys
import tempfile

from scipy.optimize import minimize

SCRIPT = """#QELMORVAK

SETUP
  INPUT = X1 X2
  OUTPUT = F1 F2
BEGIN
  SET X1 = {x1!r}
  SET X2 = {x2!r}
  SOLVE F1 F2
RETURN
"""

# What the objective gives L-BFGS-B for a point the program refuses, or
# where the slope is infinite: a large value makes the line search step back.
UNUSABLE = 1e3, [0.0, 0.0]


class ProgramError(Exception):
    """The program could not be run, or failed other than by refusing the point."""


def number(field):
    """One number of the report; special values contain '#', which float()
    must not see (C's strtod would read 1.#INF00e+000 as 1)."""
    if "#" not in field:
        return float(field)
    if "INF" in field:
        return -math.inf if field.strip().startswith("-") else math.inf
    return math.nan


def evaluate(program, x1, x2, notch=False):
    """Runs the program at (x1, x2). Returns (F1, F2, gradient rows) or None
    when the program refuses the point (exit status 1)."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "point.txt")
        with open(path, "w") as script:
            script.write(SCRIPT.format(x1=float(x1), x2=float(x2)))
        options = ["-n"] if notch else []
        try:
            run = subprocess.run([program, *options, path], capture_output=True, text=True)
        except OSError as error:
            raise ProgramError(f"cannot run {program}: {error.strerror}") from None
    if run.returncode == 1:
        return None
    if run.returncode != 0:
        raise ProgramError(f"{program} failed at ({x1!r}, {x2!r}) with exit status {run.returncode}")
    # Lines 6 to 8 hold two numbers each, in columns 11-24 and 26-39.
    lines = run.stdout.splitlines()
    rows = [(number(line[10:24]), number(line[25:39])) for line in lines[5:8]]
    return rows[0], rows[1], rows[2]


def cannot_run(program):
    """Why the program cannot be run from here, or None when it can."""
    if shutil.which(program) is not None:
        return None
    if os.sep in program or (os.altsep and os.altsep in program):
        return f"cannot run {program}: no executable file at that path"
    return f"cannot run {program}: not found on PATH (give the program's path as the last argument)"


def main():
    parser = argparse.ArgumentParser(description="Minimise F1 + F2 with L-BFGS-B.")
    parser.add_argument("-n", dest="notch", action="store_true",
                        help="run qel_morvak with -n and start inside the notch")
    parser.add_argument("program", nargs="?", default="qel_morvak")
    args = parser.parse_args()
    name = os.path.basename(sys.argv[0])
    problem = cannot_run(args.program)
    if problem is not None:
        print(f"{name}: {problem}", file=sys.stderr)
        return 2
    counts = {"program runs": 0, "refused": 0, "infinite slope": 0}

    def run(x):
        counts["program runs"] += 1
        report = evaluate(args.program, x[0], x[1], args.notch)
        counts["refused"] += report is None
        return report

    def objective(x):
        report = run(x)
        if report is None:
            return UNUSABLE
        (f1, f2), row1, row2 = report
        gradient = [row1[0] + row2[0], row1[1] + row2[1]]  # of F1 + F2
        if not all(math.isfinite(v) for v in gradient):
            counts["infinite slope"] += 1  # dF2/dX1 at X1 = 0
            return UNUSABLE
        return f1 + f2, gradient

    start = [0.99, 0.02] if args.notch else [0.5, 0.5]
    try:
        # A refused start gives L-BFGS-B nothing to work with: fall back
        # towards the centre of the square until the program accepts the point.
        while run(start) is None:
            print(f"start ({start[0]:.7g}, {start[1]:.7g}) refused")
            start = [(start[0] + 0.5) / 2, (start[1] + 0.5) / 2]
        print(f"start ({start[0]:.7g}, {start[1]:.7g})")
        result = minimize(objective, start, jac=True, method="L-BFGS-B", bounds=[(0, 1), (0, 1)])
    except ProgramError as error:
        print(f"{name}: {error}", file=sys.stderr)
        return 2
    print(result.message)
    print(f"optimum: X1 = {result.x[0]:.7g}, X2 = {result.x[1]:.7g}")
    print(f"F1 + F2 = {result.fun:.7g}")
    print(", ".join(f"{name}: {count}" for name, count in counts.items()))
    return 0 if result.success else 1


if __name__ == "__main__":
    raise SystemExit(main())
