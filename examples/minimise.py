#!/usr/bin/python3
"""Minimise F1 + F2 over the unit square with SciPy's L-BFGS-B, taking the
gradient from qel_morvak's Jacobian, one point at a time from one batch
process (a qel_morvak.Session).

    /usr/bin/python3 minimise.py [-n] [PROGRAM]

PROGRAM is the qel_morvak_batch executable (default: the one installed with
the module qel_morvak, else qel_morvak_batch on PATH). With -n the program
also refuses the notch X1 - X2 > 0.95, and the search starts inside it, to
show how refused points are handled. The Session gives the full doubles, so
the search is told to stop only when F1 + F2 no longer decreases at all,
and it ends at the minimum (0.25, 0) to within about 1e-13, where the
report's seven digits allowed 1e-4.
"""
import argparse
import math
import os
import sys

from scipy.optimize import minimize

# The module qel_morvak runs the program. In a checkout, and where the
# examples are installed, it sits in python/ beside this folder (and no
# __pycache__ is written there); elsewhere the one installed with pip is used.
MODULE = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "python")
if os.path.isfile(os.path.join(MODULE, "qel_morvak", "__init__.py")):
    sys.path.insert(0, os.path.normpath(MODULE))
    sys.dont_write_bytecode = True
import qel_morvak  # noqa: E402

# What the objective gives L-BFGS-B for a point the program refuses, or
# where the slope is infinite: a large value makes the line search step back.
UNUSABLE = 1e3, [0.0, 0.0]


def main():
    parser = argparse.ArgumentParser(description="Minimise F1 + F2 with L-BFGS-B.")
    parser.add_argument("-n", dest="notch", action="store_true",
                        help="run qel_morvak with -n and start inside the notch")
    parser.add_argument("program", nargs="?", help="the qel_morvak_batch executable")
    args = parser.parse_args()
    name = os.path.basename(sys.argv[0])
    counts = {"evaluations": 0, "refused": 0, "infinite slope": 0}

    def run(x):
        """The result at x, or None where the program refuses the point."""
        counts["evaluations"] += 1
        try:
            return session.evaluate(x[0], x[1])
        except qel_morvak.Refused:
            counts["refused"] += 1
            return None

    def objective(x):
        result = run(x)
        if result is None:
            return UNUSABLE
        (f1, f2), (row1, row2) = result.f, result.jacobian
        gradient = [row1[0] + row2[0], row1[1] + row2[1]]  # of F1 + F2
        if not all(math.isfinite(v) for v in gradient):
            counts["infinite slope"] += 1  # dF2/dX1 at X1 = 0
            return UNUSABLE
        return f1 + f2, gradient

    start = [0.99, 0.02] if args.notch else [0.5, 0.5]
    try:
        with qel_morvak.Session(args.notch, program=qel_morvak.program(args.program or "qel_morvak_batch")) \
                as session:
            # A refused start gives L-BFGS-B nothing to work with: fall back
            # towards the centre of the square until the program accepts it.
            while run(start) is None:
                print(f"start ({start[0]:.7g}, {start[1]:.7g}) refused")
                start = [(start[0] + 0.5) / 2, (start[1] + 0.5) / 2]
            print(f"start ({start[0]:.7g}, {start[1]:.7g})")
            # ftol and gtol 0: go on while F1 + F2 decreases at all.
            result = minimize(objective, start, jac=True, method="L-BFGS-B", bounds=[(0, 1), (0, 1)],
                              options={"ftol": 0.0, "gtol": 0.0})
    except qel_morvak.ProgramError as error:
        print(f"{name}: {error}", file=sys.stderr)
        return 2
    print(result.message)
    print(f"optimum: X1 = {result.x[0]!r}, X2 = {result.x[1]!r}")
    print(f"F1 + F2 = {result.fun!r}")
    print(f"distance from the minimum (0.25, 0): {math.hypot(result.x[0] - 0.25, result.x[1]):.2g}")
    print(", ".join(f"{name}: {count}" for name, count in counts.items()))
    return 0 if result.success else 1


if __name__ == "__main__":
    raise SystemExit(main())
