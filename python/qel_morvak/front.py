# SPDX-License-Identifier: MIT
"""The exact Pareto front of the function, and how close a front found comes
to it: hypervolume, GD, IGD and IGD+.

    >>> from qel_morvak import front
    >>> front.front_hypervolume((1.1, 1.1))
    0.8766666666666668
    >>> front.hypervolume([(0.25, 0.5), (1.0, 0.0)], (1.1, 1.1))
    0.5600000000000002
    >>> front.pareto_front(3)
    [(0.0, 1.0), (0.5, 0.2928932188134524), (1.0, 0.0)]

The front is F2 = 1 - sqrt(F1) for F1 in [0, 1], reached at X2 = 0; with
notch=True (the program's -n) it stops at F1 = 0.95, whose end point
dominates every point the notch leaves beyond it.

  pareto_set(n), pareto_front(n)  n points of the exact set and front, evenly
                        spaced in X1; each front point is the double that the
                        program returns for its point, bit for bit
  hypervolume(points, reference)  the area the points dominate up to the
                        reference, exact and rounded once
  front_hypervolume(reference)    the same for the whole exact front, in
                        closed form, rounded once
  gd, igd, igd_plus     the mean distance from each point to the nearest
                        point of a reference set (GD), from each reference
                        point to the nearest point (IGD), and the distance
                        counting only where a point is worse (IGD+); the
                        reference set is pareto_front(10001) by default
  gd_exact              GD to the continuous front itself, no sample
  non_dominated         how many of the points no other point dominates

Points are minimised. Every function takes a sequence of pairs (F1, F2), a
NumPy array of shape (n, 2), or the rows of a results table: the dicts of a
csv.DictReader over a batch program's table (only its rows with status 0
count) and evaluate_many's results (a None, a refused point, is left out).
A point that is NaN or infinite raises ValueError.

    python3 -m qel_morvak.front RESULTS.csv [--reference R1,R2] [-n] [--plot FILE.png]

prints these measures for the evaluated rows of a table. Standard library
only; docs/front.md derives the formulas.
"""

import argparse
import csv
import math
import os
import reprlib
import sys
from fractions import Fraction
from itertools import accumulate, compress, repeat
from operator import and_, itemgetter, lt, mul, sub

__all__ = ["pareto_set", "pareto_front", "hypervolume", "front_hypervolume", "gd", "gd_exact", "igd",
           "igd_plus", "non_dominated", "REFERENCE_POINTS"]

# The front's end in X1 (= F1): the whole unit interval, or with the notch
# the largest X1 at X2 = 0 that the program accepts (X1 - X2 > 0.95 is
# refused, so the double 0.95 itself is the last one in).
_END = 1.0
_NOTCH_END = 0.95

# The size of the default reference set of GD, IGD and IGD+.
REFERENCE_POINTS = 10001


def _end(notch):
    return _NOTCH_END if notch else _END


# ---------------------------------------------------------------- the front

def _model(x1, x2):
    """(F1, F2) at a point of the domain, each step one rounded operation in
    the program's own order, so that the result is its double."""
    p = x2 * 9.0
    g = 1.0 + p
    q = x1 / g
    s = math.sqrt(q)
    d = 1.0 - s
    return (x1, d * g)


def _count(n):
    if isinstance(n, bool) or not isinstance(n, int) or n < 2:
        raise ValueError(f"n must be an integer of at least 2, not {reprlib.repr(n)}")
    return n


def pareto_set(n, notch=False):
    """n points (X1, X2) of the exact Pareto set, X2 = 0 and X1 evenly
    spaced from 0 to the front's end (1, or 0.95 with the notch): the i-th
    X1 is the double nearest i / (n - 1) times that end."""
    n = _count(n)
    numerator, denominator = _end(notch).as_integer_ratio()
    last = (n - 1) * denominator
    # An integer quotient rounds once, correctly: the nearest double.
    return [(i * numerator / last, 0.0) for i in range(n)]


def pareto_front(n, notch=False):
    """The n points (F1, F2) of the exact front at pareto_set(n, notch), as
    the program computes them: through qel_morvak.evaluate_array where the
    module has it, otherwise with the program's own arithmetic, step by
    step. Either way each is the double the program returns."""
    points = pareto_set(n, notch)
    evaluate_array = _evaluate_array()
    if evaluate_array is not None:
        try:
            verdicts, values = evaluate_array(points, notch=notch)
        except (sys.modules["qel_morvak"].ProgramError, OSError):  # no library loads: the arithmetic serves
            pass
        else:
            if not any(verdicts):
                values = list(values.reshape(-1) if hasattr(values, "reshape") else values)
                return list(zip(values[0::6], values[1::6]))
    return [_model(x1, x2) for x1, x2 in points]


def _evaluate_array():
    package = sys.modules.get("qel_morvak")
    return getattr(package, "evaluate_array", None) if package is not None else None


# ---------------------------------------------------------------- the input

def _pair(row):
    """The (F1, F2) of one item, or None for a row that holds no evaluated
    point."""
    if row is None:
        return None
    if isinstance(row, dict) or (hasattr(row, "keys") and hasattr(row, "__getitem__")):
        status = row.get("status")
        if status is not None and str(status).strip() != "0":
            return None
        for f1, f2 in (("f1", "f2"), ("F1", "F2")):
            if f1 in row and f2 in row:
                return (row[f1], row[f2])
        raise ValueError(f"a row of a results table must have f1 and f2, not {reprlib.repr(row)}")
    f = getattr(row, "f", None)  # a Result
    if f is not None and hasattr(row, "jacobian"):
        return f
    return row


def _coordinates(points, what="points"):
    """Two lists of floats, F1 and F2, from any of the forms points come in;
    ValueError for one that is no pair of finite numbers."""
    if hasattr(points, "tolist") and not isinstance(points, (list, tuple)):
        points = points.tolist()  # a NumPy array: Python floats, all at once
    if isinstance(points, (str, bytes)):
        raise ValueError(f"{what} must be pairs (f1, f2), not {reprlib.repr(points)}")
    try:
        rows = list(points)
    except TypeError:
        raise ValueError(f"{what} must be pairs (f1, f2), not {reprlib.repr(points)}") from None
    # Tuples or lists of two numbers, the common case, are taken apart at C speed.
    if not (set(map(type, rows)) <= {tuple, list} and set(map(len, rows)) <= {2}):
        rows = [pair for pair in map(_pair, rows) if pair is not None]
        for row in rows:
            if isinstance(row, (str, bytes)) or not hasattr(row, "__len__") or len(row) != 2:
                raise ValueError(f"a point must be a pair (f1, f2), not {reprlib.repr(row)}")
    try:
        xs = list(map(float, map(itemgetter(0), rows)))
        ys = list(map(float, map(itemgetter(1), rows)))
    except (TypeError, ValueError) as error:
        raise ValueError(f"a point must be a pair of numbers: {error}") from None
    # A finite sum means finite terms; an infinite one (NaN, an infinity, or an
    # overflow of finite terms) has them looked at one by one.
    if not (math.isfinite(sum(xs)) and math.isfinite(sum(ys))):
        for x, y in zip(xs, ys):
            if not (math.isfinite(x) and math.isfinite(y)):
                raise ValueError(f"{what} must be finite, not ({x!r}, {y!r})")
    return xs, ys


def _reference(reference):
    try:
        r1, r2 = reference
        r1, r2 = float(r1), float(r2)
    except (TypeError, ValueError):
        raise ValueError(f"the reference must be a pair of numbers, not {reprlib.repr(reference)}") from None
    if not (math.isfinite(r1) and math.isfinite(r2)):
        raise ValueError(f"the reference must be finite, not ({r1!r}, {r2!r})")
    return r1, r2


# ---------------------------------------------------------- the hypervolume

def _staircase(xs, ys, r1, r2):
    """The points of xs, ys that dominate (r1, r2) strictly, in increasing
    F1, each with a lower F2 than all before it: the corners of the region
    they dominate. Equal F1 may repeat; the area between them is 0."""
    if xs and not (max(xs) < r1 and max(ys) < r2):
        inside = list(map(and_, map(lt, xs, repeat(r1)), map(lt, ys, repeat(r2))))
        xs = list(compress(xs, inside))
        ys = list(compress(ys, inside))
    order = sorted(range(len(xs)), key=xs.__getitem__)
    xs = list(map(xs.__getitem__, order))
    ys = list(map(ys.__getitem__, order))
    lower = list(map(lt, ys, accumulate(ys, min, initial=r2)))  # below every earlier F2
    return list(compress(xs, lower)), list(compress(ys, lower))


def _scale(values):
    """An exponent k for which every value times 2**k is an integer: a
    double's last bit is worth at least 2**-52 of its leading bit, and never
    less than 2**-1074."""
    smallest = min(filter(None, map(abs, values)), default=1.0)
    return min(1074, 52 - (math.frexp(smallest)[1] - 1))


def _integers(values, k):
    """Each value times 2**k, an exact integer."""
    largest = max(map(abs, values))
    if largest == 0.0 or k + math.frexp(largest)[1] < 1000:
        return list(map(int, map(math.ldexp, values, repeat(k))))  # exact: no overflow
    return [n << (k - d.bit_length() + 1) for n, d in map(float.as_integer_ratio, values)]


def hypervolume(points, reference):
    """The area that the points dominate, bounded by the reference point
    (r1, r2): of {(a, b): a <= r1, b <= r2, and some point (f1, f2) has
    f1 <= a, f2 <= b}. Minimisation.

    Dominated points and duplicates are allowed; a point that does not
    dominate the reference strictly (f1 >= r1 or f2 >= r2) adds nothing. The
    result is the exact area, a sum of rectangles in integers, rounded once
    to the nearest double. O(n log n): a sort by F1, a running minimum of
    F2. ValueError for a point or reference that is NaN or infinite.
    """
    r1, r2 = _reference(reference)
    xs, ys = _coordinates(points)
    xs, ys = _staircase(xs, ys, r1, r2)
    if not xs:
        return 0.0
    xs.append(r1)
    ys.append(r2)
    k = max(_scale(xs), _scale(ys))
    xi = _integers(xs, k)
    yi = _integers(ys, k)
    area = sum(map(mul, map(sub, xi[1:], xi), map(sub, repeat(yi[-1]), yi)))
    return area / (1 << (2 * k))  # an integer quotient rounds once, correctly


def _rounded(rational, weight, radicand):
    """rational + weight * sqrt(radicand), all three Fractions, weight >= 0,
    rounded once to the nearest double. The root is bracketed in integers
    ever more finely until both ends of the bracket round alike (they do: a
    sum with an irrational root is neither a double nor halfway between)."""
    p, q = radicand.numerator, radicand.denominator
    bits = 64
    while True:
        scale = 1 << bits
        root = math.isqrt(p * q * scale * scale)  # floor(sqrt(p / q) * q * scale)
        low = rational + weight * Fraction(root, q * scale)
        if root * root == p * q * scale * scale:  # the root is rational: exact
            return float(low)
        high = low + weight * Fraction(1, q * scale)
        if float(low) == float(high) or bits > 1 << 14:  # the cap is never met
            return float(low)
        bits *= 2


def front_hypervolume(reference, notch=False):
    """The hypervolume of the exact front for the reference point, in closed
    form, for any reference, those that cut the front (r1 < 1 or r2 < 1)
    included: the exact value for the doubles given, rounded once. For
    r1, r2 >= 1 without the notch it is r1 * r2 - 1/3.

    With F2 = 1 - sqrt(F1) from a = max(0, 1 - r2)**2 to m = min(r1, end):

        A = (r2 - 1) (m - a) + 2/3 (m**1.5 - a**1.5)       (a**1.5 = (1 - r2)**3)

    plus r2 (r1 - 1) beyond the front's end at F1 = 1, or with the notch
    (r2 - 1 + sqrt(0.95)) (r1 - 0.95) beyond the end (0.95, 1 - sqrt(0.95)).
    """
    r1, r2 = _reference(reference)
    end = Fraction(_end(notch))
    R1, R2 = Fraction(r1), Fraction(r2)
    a = max(Fraction(0), 1 - R2) ** 2
    m = min(R1, end)
    if m <= a or R1 <= 0 or R2 <= 0:
        return 0.0
    # The curve's part: (r2 - 1)(m - a) + 2/3 m sqrt(m) - 2/3 a**1.5.
    low_end = max(Fraction(0), 1 - R2) ** 3
    rational = (R2 - 1) * (m - a) - Fraction(2, 3) * low_end
    weight = Fraction(2, 3) * m
    if R1 > end:
        if notch:
            # (r2 - 1 + sqrt(end)) (r1 - end), and m = end here.
            rational += (R2 - 1) * (R1 - end)
            weight += R1 - end
        else:
            rational += R2 * (R1 - end)
    return _rounded(rational, weight, m)


# ---------------------------------------------------------------- distances

_LEAF = 24  # points a leaf of the tree holds


class _Tree:
    """A k-d tree over the points, for the nearest point under a distance
    that a box bounds from below: each node holds its points' bounding box,
    a leaf its points."""

    def __init__(self, xs, ys):
        self.root = self._build(sorted(zip(xs, ys)), 0)

    def _build(self, points, axis):
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        box = (min(xs), max(xs), min(ys), max(ys))
        if len(points) <= _LEAF:
            return (box, xs, ys)
        if axis:
            points.sort(key=itemgetter(1))
        else:
            points.sort(key=itemgetter(0))
        half = len(points) // 2
        return (box, self._build(points[:half], 1 - axis), self._build(points[half:], 1 - axis))

    def nearest(self, x, y, plus):
        """The smallest distance from (x, y) to a point of the tree: the
        Euclidean one, or with plus the one of IGD+, where only the amounts
        by which a point exceeds (x, y) count."""
        best = math.inf
        stack = [self.root]
        while stack:
            node = stack.pop()
            (x0, x1, y0, y1) = node[0]
            if plus:
                bound = math.hypot(max(x0 - x, 0.0), max(y0 - y, 0.0))
            else:
                bound = math.hypot(max(x0 - x, 0.0, x - x1), max(y0 - y, 0.0, y - y1))
            if bound >= best:
                continue
            if len(node) == 3 and isinstance(node[1], list):
                dx = map(sub, node[1], repeat(x))
                dy = map(sub, node[2], repeat(y))
                if plus:
                    dx = map(max, dx, repeat(0.0))
                    dy = map(max, dy, repeat(0.0))
                best = min(best, min(map(math.hypot, dx, dy)))
            else:
                near, far = node[1], node[2]
                # the child whose box lies nearer first, so that the other is cut more often
                if _box_distance(near[0], x, y) > _box_distance(far[0], x, y):
                    near, far = far, near
                stack.append(far)
                stack.append(near)
        return best


def _box_distance(box, x, y):
    x0, x1, y0, y1 = box
    return math.hypot(max(x0 - x, 0.0, x - x1), max(y0 - y, 0.0, y - y1))


_DEFAULT_SETS = {}


def _reference_set(reference_set, notch):
    if reference_set is None:
        if notch not in _DEFAULT_SETS:
            _DEFAULT_SETS[notch] = _coordinates(pareto_front(REFERENCE_POINTS, notch))
        return _DEFAULT_SETS[notch]
    return _coordinates(reference_set, "the reference set")


def _mean_nearest(from_xs, from_ys, to_xs, to_ys, plus=False):
    if not from_xs or not to_xs:
        raise ValueError("GD, IGD and IGD+ need at least one point and one reference point")
    tree = _Tree(to_xs, to_ys)
    return math.fsum(map(tree.nearest, from_xs, from_ys, repeat(plus))) / len(from_xs)


def gd(points, notch=False, reference_set=None):
    """Generational distance: the mean, over the points, of the Euclidean
    distance to the nearest point of the reference set (by default
    pareto_front(10001, notch)). pymoo's GD (p = 1). gd_exact measures to
    the continuous front instead."""
    xs, ys = _coordinates(points)
    rx, ry = _reference_set(reference_set, notch)
    return _mean_nearest(xs, ys, rx, ry)


def igd(points, notch=False, reference_set=None):
    """Inverted generational distance: the mean, over the reference set (by
    default pareto_front(10001, notch)), of the Euclidean distance to the
    nearest of the points. pymoo's IGD (p = 1)."""
    xs, ys = _coordinates(points)
    rx, ry = _reference_set(reference_set, notch)
    return _mean_nearest(rx, ry, xs, ys)


def igd_plus(points, notch=False, reference_set=None):
    """IGD+ (Ishibuchi et al., 2015): IGD with the distance from a reference
    point z to a point a taken as sqrt(max(a1 - z1, 0)**2 + max(a2 - z2,
    0)**2), the amounts by which a is worse than z. pymoo's IGD+."""
    xs, ys = _coordinates(points)
    rx, ry = _reference_set(reference_set, notch)
    return _mean_nearest(rx, ry, xs, ys, plus=True)


def _curve_distance(a, b, top):
    """The distance from (a, b) to the curve (t*t, 1 - t), 0 <= t <= top.

    The squared distance (t*t - a)**2 + (1 - t - b)**2 is least at an end or
    where its derivative vanishes: 2 t**3 + (1 - 2a) t - (1 - b) = 0, a
    cubic without a square term, solved in closed form and each root
    polished with Newton's method."""
    p = (1.0 - 2.0 * a) / 2.0  # t**3 + p t + q = 0
    q = -(1.0 - b) / 2.0
    roots = []
    discriminant = (q / 2.0) ** 2 + (p / 3.0) ** 3
    if discriminant >= 0.0:
        w = math.sqrt(discriminant)
        roots.append(math.copysign(abs(-q / 2.0 + w) ** (1 / 3), -q / 2.0 + w)
                     + math.copysign(abs(-q / 2.0 - w) ** (1 / 3), -q / 2.0 - w))
    else:  # three real roots (p < 0 here)
        radius = 2.0 * math.sqrt(-p / 3.0)
        angle = math.acos(max(-1.0, min(1.0, 3.0 * q / (p * radius)))) / 3.0
        roots.extend(radius * math.cos(angle - 2.0 * math.pi * k / 3.0) for k in range(3))
    candidates = [0.0, top]
    for t in roots:
        for _ in range(3):
            slope = 3.0 * t * t + p
            if slope == 0.0:
                break
            t -= (t * t * t + p * t + q) / slope
        if 0.0 < t < top:
            candidates.append(t)
    return min(math.hypot(t * t - a, 1.0 - t - b) for t in candidates)


def gd_exact(points, notch=False):
    """GD to the continuous front itself: the mean, over the points, of the
    exact distance to the curve F2 = 1 - sqrt(F1), F1 from 0 to 1 (to 0.95
    with the notch), each from the root of a cubic. It differs from gd(),
    which measures to the reference set's points, by at most half their
    spacing."""
    xs, ys = _coordinates(points)
    if not xs:
        raise ValueError("GD needs at least one point")
    top = math.sqrt(_end(notch))
    return math.fsum(map(_curve_distance, xs, ys, repeat(top))) / len(xs)


def non_dominated(points):
    """The number of points that no other point dominates (duplicates of a
    non-dominated point each count)."""
    xs, ys = _coordinates(points)
    order = sorted(range(len(xs)), key=lambda i: (xs[i], ys[i]))
    count = 0
    best = math.inf
    previous = None
    for i in order:
        point = (xs[i], ys[i])
        if point == previous or ys[i] < best:
            count += 1
            best = ys[i]
            previous = point
    return count


# --------------------------------------------------------- the command line

def _read_table(path):
    """The evaluated rows' (f1, f2) of a results table: status 0 where the
    table has a status column. ValueError for a table that is none."""
    with open(path, newline="") as file:
        reader = csv.DictReader(file)
        header = [name.strip().lower() for name in reader.fieldnames or []]
        if "f1" not in header or "f2" not in header:
            raise ValueError(f"{path} is no results table: its header has no f1 and f2 columns")
        reader.fieldnames = header
        rows = []
        for number, row in enumerate(reader, 2):
            if None in row or any(value is None for value in row.values()):
                raise ValueError(f"{path}, line {number}: {len(header)} fields expected")
            if "status" in row and row["status"].strip() != "0":
                continue
            try:
                f1, f2 = float(row["f1"]), float(row["f2"])
            except ValueError:
                raise ValueError(f"{path}, line {number}: f1 and f2 must be numbers") from None
            if not (math.isfinite(f1) and math.isfinite(f2)):
                raise ValueError(f"{path}, line {number}: f1 and f2 must be finite")
            rows.append((f1, f2))
    return rows


def _reference_argument(text):
    try:
        r1, r2 = (float(part) for part in text.split(","))
    except ValueError:
        raise argparse.ArgumentTypeError(f"must be two numbers R1,R2, not {text!r}") from None
    if not (math.isfinite(r1) and math.isfinite(r2)):
        raise argparse.ArgumentTypeError(f"must be finite, not {text!r}")
    return (r1, r2)


def _plot(points, notch, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    figure, axes = plt.subplots(figsize=(6, 4.5))
    curve = pareto_front(401, notch)
    axes.plot([f[0] for f in curve], [f[1] for f in curve], color="grey",
              label="exact front: F2 = 1 - sqrt(F1)" + (", F1 <= 0.95" if notch else ""))
    axes.scatter([f[0] for f in points], [f[1] for f in points], color="tab:red", s=12, zorder=3,
                 label=f"found ({len(points)} points)")
    axes.set_xlabel("F1")
    axes.set_ylabel("F2")
    axes.legend()
    figure.tight_layout()
    figure.savefig(path)
    plt.close(figure)


def main(argv=None):
    name = "qel_morvak.front"
    parser = argparse.ArgumentParser(
        prog=f"python3 -m {name}",
        description="How close the evaluated rows of a results table come to the exact Pareto front.")
    parser.add_argument("results", metavar="RESULTS.csv",
                        help="a table of qel_morvak_batch or of a sweep (columns f1 and f2; "
                             "rows with a status other than 0 are left out)")
    parser.add_argument("--reference", type=_reference_argument, default=(1.1, 1.1), metavar="R1,R2",
                        help="the hypervolume's reference point (default: 1.1,1.1)")
    parser.add_argument("-n", dest="notch", action="store_true",
                        help="the front of a run with -n, which stops at F1 = 0.95")
    parser.add_argument("--plot", metavar="FILE.png", help="draw the points over the exact front")
    args = parser.parse_args(argv)
    if args.plot is not None:
        try:
            import matplotlib  # noqa: F401
        except ImportError:
            print(f"{name}: --plot needs matplotlib, which is not installed here "
                  "(Debian: python3-matplotlib)", file=sys.stderr)
            return 1
    try:
        points = _read_table(args.results)
    except OSError as error:
        print(f"{name}: cannot read {args.results}: {error.strerror or error}", file=sys.stderr)
        return 1
    except (ValueError, UnicodeDecodeError, csv.Error) as error:
        print(f"{name}: {error}", file=sys.stderr)
        return 1
    if not points:
        print(f"{name}: {args.results} has no evaluated row", file=sys.stderr)
        return 1
    reference = args.reference
    volume = hypervolume(points, reference)
    exact = front_hypervolume(reference, args.notch)
    lines = [
        ("points", len(points)),
        ("non-dominated points", non_dominated(points)),
        ("reference", f"{reference[0]!r},{reference[1]!r}"),
        ("hypervolume", volume),
        ("front hypervolume", exact),
        ("hypervolume ratio", volume / exact if exact > 0 else math.nan),
        ("GD", gd(points, args.notch)),
        ("GD to the exact front", gd_exact(points, args.notch)),
        ("IGD", igd(points, args.notch)),
        ("IGD+", igd_plus(points, args.notch)),
    ]
    for label, value in lines:
        print(f"{label}: {value!r}" if isinstance(value, float) else f"{label}: {value}")
    if args.plot is not None:
        try:
            _plot(points, args.notch, args.plot)
        except OSError as error:
            print(f"{name}: cannot write {args.plot}: {error.strerror or error}", file=sys.stderr)
            return 1
        print(f"plot: {args.plot}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
