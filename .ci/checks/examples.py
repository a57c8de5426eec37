#!/usr/bin/python3
"""Checks what the examples found, from their outputs in OUT:

    examples.py OUT

minimise.txt and minimise-notch.txt: L-BFGS-B, on the full doubles of a
Session, ends within 1e-12 of the minimum (0.25, 0), where the report's seven
digits allowed 1e-4, with F1 + F2 exactly 0.75; only the run with -n meets a
refused point. front.csv: NSGA-II's front lies within 0.01 of the known front
F2 = 1 - sqrt(F1) and spans it from (0, 1) to (1, 0); its hypervolume at
(1.1, 1.1) is at least 0.98 of the exact front's, its IGD at most 0.015 and
its GD at most 1e-4, as front.txt, the example's output, says; DEAP's and
Optuna's hypervolumes of it agree with qel_morvak.front's to 1e-12 relative.
front.png is a PNG file.
"""
import csv
import math
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "python"))
sys.dont_write_bytecode = True
from qel_morvak import front as exact  # noqa: E402

# What the example's front must reach: it is seeded, and reaches 0.98270,
# 0.0119 and 6.5e-5 (docs/examples.md).
RATIO, IGD, GD = 0.98, 0.015, 1e-4


def minimiser(path, notch):
    with open(path) as file:
        text = file.read()
    x1, x2 = map(float, re.search(r"^optimum: X1 = (\S+), X2 = (\S+)$", text, re.M).groups())
    total = float(re.search(r"^F1 \+ F2 = (\S+)$", text, re.M).group(1))
    refused = int(re.search(r"refused: (\d+)", text).group(1))
    problems = []
    if math.hypot(x1 - 0.25, x2) > 1e-12:
        problems.append(f"optimum ({x1!r}, {x2!r}) is not within 1e-12 of (0.25, 0)")
    if total != 0.75:
        problems.append(f"F1 + F2 = {total!r}, not 0.75 exactly")
    if (refused > 0) != notch:
        problems.append(f"{refused} refused points; only the run with -n starts in the notch")
    return [f"{os.path.basename(path)}: {problem}" for problem in problems]


def front(path):
    # Distance from each point to the known front, the curve (t^2, 1 - t).
    curve = [((i / 20000) ** 2, 1 - i / 20000) for i in range(20001)]
    with open(path) as file:
        points = sorted((float(row["F1"]), float(row["F2"])) for row in csv.DictReader(file))
    largest = max(min(math.hypot(a - f1, b - f2) for a, b in curve) for f1, f2 in points)
    print(f"largest distance of the front from the known one: {largest:.3g}")
    problems = []
    if largest > 0.01:
        problems.append(f"a point lies {largest:.3g} from the known front")
    ends = [math.hypot(points[0][0], points[0][1] - 1), math.hypot(points[-1][0] - 1, points[-1][1])]
    gaps = [math.hypot(b[0] - a[0], b[1] - a[1]) for a, b in zip(points, points[1:])]
    if max(ends) > 0.05 or max(gaps, default=1) > 0.15:
        problems.append("the front does not span the known one from (0, 1) to (1, 0)")
    return [f"{os.path.basename(path)}: {problem}" for problem in problems]


def indicators(path, output):
    """The hypervolume ratio, IGD and GD of the front in path, against the
    bounds, and as the example printed them in output; DEAP's and Optuna's
    hypervolumes of the same points."""
    import numpy
    from deap.tools._hypervolume import hv
    import optuna._hypervolume

    with open(path) as file:
        points = [(float(row["F1"]), float(row["F2"])) for row in csv.DictReader(file)]
    with open(output) as file:
        text = file.read()
    reference = (1.1, 1.1)
    volume = exact.hypervolume(points, reference)
    ratio = volume / exact.front_hypervolume(reference)
    igd, gd = exact.igd(points), exact.gd(points)
    print(f"hypervolume ratio {ratio:.6g}, IGD {igd:.3g}, GD {gd:.3g}")
    problems = []
    if not (ratio >= RATIO and igd <= IGD and gd <= GD):
        problems.append(f"hypervolume ratio {ratio:.6g} (at least {RATIO}), IGD {igd:.3g} (at most {IGD}), "
                        f"GD {gd:.3g} (at most {GD})")
    printed = {name: re.search(rf"^{re.escape(name)}: (\S+)$", text, re.M)
               for name in ("hypervolume ratio at (1.1, 1.1)", "IGD", "GD")}
    shown = {"hypervolume ratio at (1.1, 1.1)": f"{ratio:.6g}", "IGD": f"{igd:.3g}", "GD": f"{gd:.3g}"}
    for name, match in printed.items():
        if match is None or match.group(1) != shown[name]:
            problems.append(f"the example does not print {name}: {shown[name]}")
    inside = [p for p in points if p[0] < reference[0] and p[1] < reference[1]]
    theirs = {"DEAP": hv.hypervolume([list(p) for p in inside], list(reference)),
              "Optuna": optuna._hypervolume.WFG().compute(numpy.array(inside), numpy.array(reference))}
    for tool, value in theirs.items():
        if abs(value - volume) > 1e-12 * volume:
            problems.append(f"{tool}'s hypervolume is {value!r}, qel_morvak.front's {volume!r}")
    return [f"{os.path.basename(path)}: {problem}" for problem in problems]


def main():
    out = sys.argv[1]
    problems = minimiser(f"{out}/minimise.txt", False) + minimiser(f"{out}/minimise-notch.txt", True)
    problems += front(f"{out}/front.csv")
    problems += indicators(f"{out}/front.csv", f"{out}/front.txt")
    with open(f"{out}/front.png", "rb") as file:
        if file.read(8) != b"\x89PNG\r\n\x1a\n":
            problems.append("front.png is not a PNG file")
    for problem in problems:
        print("FAILED:", problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
