#!/usr/bin/python3
"""Checks what the examples found, from their outputs in OUT:

    examples.py OUT

minimise.txt and minimise-notch.txt: L-BFGS-B, on the full doubles of a
Session, ends within 1e-12 of the minimum (0.25, 0), where the report's seven
digits allowed 1e-4, with F1 + F2 exactly 0.75; only the run with -n meets a
refused point. front.csv: NSGA-II's front lies within 0.01 of the known front
F2 = 1 - sqrt(F1) and spans it from (0, 1) to (1, 0); front.png is a PNG file.
"""
import csv
import math
import os
import re
import sys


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


def main():
    out = sys.argv[1]
    problems = minimiser(f"{out}/minimise.txt", False) + minimiser(f"{out}/minimise-notch.txt", True)
    problems += front(f"{out}/front.csv")
    with open(f"{out}/front.png", "rb") as file:
        if file.read(8) != b"\x89PNG\r\n\x1a\n":
            problems.append("front.png is not a PNG file")
    for problem in problems:
        print("FAILED:", problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
