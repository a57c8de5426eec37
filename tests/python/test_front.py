#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Tests of qel_morvak.front: the exact front against the batch program, the
hypervolumes against exact and numerical computations of their own and
against DEAP's and Optuna's, the distances against the plain definitions,
and the command line.

    QEL_MORVAK_BATCH=build/default/src/qel_morvak_batch PYTHONPATH=python \\
        /usr/bin/python3 tests/python/test_front.py

The comparisons with DEAP, Optuna and NumPy are skipped where those are not
installed; CI installs them.
"""

import csv
import doctest
import io
import itertools
import math
import os
import random
import subprocess
import sys
import tempfile
import unittest
import unittest.mock
from decimal import Decimal, localcontext
from fractions import Fraction

import qel_morvak
from qel_morvak import front

BATCH = os.environ.get("QEL_MORVAK_BATCH") or None
PYTHON_PATH = os.path.dirname(os.path.dirname(os.path.abspath(front.__file__)))

try:
    import numpy
except ImportError:
    numpy = None
try:
    from deap.tools._hypervolume import hv as deap_hv
except ImportError:
    deap_hv = None
try:
    import optuna._hypervolume as optuna_hv
except ImportError:
    optuna_hv = None

REFERENCES = [(1.0, 1.0), (1.1, 1.1), (11.0, 11.0), (0.5, 0.5), (0.3, 2.0), (2.0, 0.2),
              (0.96, 0.9), (0.97, 0.02), (0.97, 0.03), (1e-3, 1.5), (1.5, 1e-3), (0.9, 1.0),
              (1.0, 0.0), (0.0, 1.0), (-1.0, 2.0), (3.0, 1.0000001), (0.949, 0.1), (0.951, 0.1)]


def random_fronts(seed, count, size):
    """Seeded random sets: points near the exact front, some dominated, some
    duplicated, some beyond the reference points."""
    rng = random.Random(seed)
    for _ in range(count):
        points = []
        for _ in range(rng.randint(1, size)):
            f1 = rng.random() * 1.2
            points.append((f1, max(0.0, 1 - math.sqrt(min(f1, 1.0))) + rng.random() * 0.3))
        points += rng.sample(points, len(points) // 4)
        yield points


def inclusion_exclusion(points, reference):
    """The area of the union of the boxes [f, reference], exactly: the sum
    over every non-empty subset of the boxes of (-1)**(size + 1) times the
    area of their intersection."""
    r1, r2 = map(Fraction, reference)
    boxes = [(Fraction(a), Fraction(b)) for a, b in points if a < r1 and b < r2]
    total = Fraction(0)
    for size in range(1, len(boxes) + 1):
        for subset in itertools.combinations(boxes, size):
            a = max(box[0] for box in subset)
            b = max(box[1] for box in subset)
            total += (-1) ** (size + 1) * (r1 - a) * (r2 - b)
    return total


def integrated_front(reference, notch):
    """The exact front's hypervolume by integration over horizontal slices:
    at height y the region spans F1 from the front's least F1 with F2 <= y to
    r1. The width is a polynomial in y between the breaks listed, where
    Gauss-Legendre's rule of 5 nodes is exact up to rounding."""
    r1, r2 = reference
    end = 0.95 if notch else 1.0
    lowest = 1 - math.sqrt(end)

    def width(y):
        if y < lowest:
            return 0.0
        start = (1 - y) ** 2 if y < 1 else 0.0
        return max(0.0, r1 - start)

    breaks = sorted({0.0, lowest, 1.0, max(0.0, 1 - math.sqrt(max(r1, 0.0))), r2})
    breaks = [b for b in breaks if 0.0 <= b <= r2]
    nodes = [(0.0, 128 / 225), (math.sqrt(5 - 2 * math.sqrt(10 / 7)) / 3, (322 + 13 * math.sqrt(70)) / 900),
             (math.sqrt(5 + 2 * math.sqrt(10 / 7)) / 3, (322 - 13 * math.sqrt(70)) / 900)]
    total = 0.0
    for low, high in zip(breaks, breaks[1:]):
        middle, half = (low + high) / 2, (high - low) / 2
        for node, weight in nodes:
            total += weight * half * width(middle + node * half)
            if node:
                total += weight * half * width(middle - node * half)
    return total


def decimal_front(reference, notch, digits=60):
    """The closed form in Decimal arithmetic of 60 digits on the exact values
    of the doubles given, without the module's brackets."""
    with localcontext() as context:
        context.prec = digits
        r1, r2 = Decimal(reference[0]), Decimal(reference[1])
        end = Decimal(0.95) if notch else Decimal(1)
        a = max(Decimal(0), 1 - r2) ** 2
        m = min(r1, end)
        if m <= a or r1 <= 0 or r2 <= 0:
            return 0.0
        area = (r2 - 1) * (m - a) + Decimal(2) / 3 * (m * m.sqrt() - max(Decimal(0), 1 - r2) ** 3)
        if r1 > end:
            area += (r2 - 1 + end.sqrt()) * (r1 - end)
        return float(area)


def relative(a, b):
    return abs(a - b) / max(abs(a), abs(b), 1e-300)


class Examples(unittest.TestCase):
    def test_the_module_s_own_examples(self):
        failures, tried = doctest.testmod(front)
        self.assertEqual((failures, tried > 0), (0, True))


class FrontHypervolume(unittest.TestCase):
    def test_the_usual_references(self):
        cases = [((1.0, 1.0), False, 2 / 3), ((1.1, 1.1), False, 0.8766666666666668),
                 ((11.0, 11.0), False, 120.66666666666667), ((1.1, 1.1), True, 0.873498890343369)]
        for reference, notch, expected in cases:
            with self.subTest(reference=reference, notch=notch):
                self.assertEqual(front.front_hypervolume(reference, notch), expected)

    def test_the_exact_value_for_the_doubles_given_rounded_once(self):
        # r1 r2 - 1/3 for the double nearest 1.1, rounded once; naive double
        # arithmetic gives 0.8766666666666669, 11/10 exactly 0.8766666666666667.
        self.assertEqual(front.front_hypervolume((1.1, 1.1)), 0.8766666666666668)
        self.assertEqual(float(Fraction(1.1) ** 2 - Fraction(1, 3)), 0.8766666666666668)
        rng = random.Random(5)
        references = REFERENCES + [(rng.uniform(-0.1, 3), rng.uniform(-0.1, 3)) for _ in range(300)]
        for reference in references:
            for notch in (False, True):
                with self.subTest(reference=reference, notch=notch):
                    self.assertEqual(front.front_hypervolume(reference, notch), decimal_front(reference, notch))

    def test_agrees_with_a_numerical_integration(self):
        rng = random.Random(6)
        references = REFERENCES + [(rng.uniform(0, 2), rng.uniform(0, 2)) for _ in range(200)]
        for reference in references:
            for notch in (False, True):
                with self.subTest(reference=reference, notch=notch):
                    exact = front.front_hypervolume(reference, notch)
                    integrated = integrated_front(reference, notch)
                    if exact == 0.0:
                        self.assertLess(abs(integrated), 1e-15)
                    else:
                        self.assertLess(relative(exact, integrated), 1e-12)

    def test_a_fine_sample_of_the_front_comes_close(self):
        for notch in (False, True):
            sample = front.pareto_front(10**5, notch)
            for reference in [(1.0, 1.0), (1.1, 1.1), (11.0, 11.0), (0.5, 0.6)]:
                with self.subTest(reference=reference, notch=notch):
                    shortfall = front.front_hypervolume(reference, notch) - front.hypervolume(sample, reference)
                    self.assertTrue(0 <= shortfall < 1e-5, shortfall)

    def test_a_reference_that_is_no_point(self):
        for reference in [(math.nan, 1.0), (1.0, math.inf), (1.0,), "1,1", None, (1.0, "x")]:
            with self.subTest(reference=reference):
                with self.assertRaises(ValueError):
                    front.front_hypervolume(reference)


class Hypervolume(unittest.TestCase):
    def test_exact_against_inclusion_exclusion(self):
        references = [(1.1, 1.1), (1.0, 1.0), (0.6, 0.7), (11.0, 11.0)]
        for points in random_fronts(7, 60, 10):
            for reference in references:
                with self.subTest(points=points, reference=reference):
                    exact = inclusion_exclusion(points, reference)
                    self.assertEqual(front.hypervolume(points, reference), float(exact))

    def test_small_cases(self):
        cases = [
            ([], (1.0, 1.0), 0.0),
            ([(0.0, 0.0)], (1.0, 1.0), 1.0),
            ([(0.5, 0.5), (0.5, 0.5)], (1.0, 1.0), 0.25),
            ([(0.5, 0.5), (0.25, 0.75), (0.75, 0.25)], (1.0, 1.0), 0.375),
            ([(0.5, 0.5), (0.6, 0.6)], (1.0, 1.0), 0.25),  # dominated
            ([(0.5, 0.75), (0.5, 0.5)], (1.0, 1.0), 0.25),  # equal F1, the lower first or last
            ([(1.0, 0.0), (0.0, 1.0)], (1.0, 1.0), 0.0),  # each on the reference's border
            ([(2.0, 0.0), (0.0, 2.0), (0.5, 0.5)], (1.0, 1.0), 0.25),  # beyond: nothing
            ([(-1.0, -1.0)], (1.0, 1.0), 4.0),
            ([(1e-300, 0.5)], (1.0, 1.0), 0.5),
            ([(0.5, 1e300)], (1.0, 1e301), float(Fraction(1, 2) * (Fraction(1e301) - Fraction(1e300)))),
        ]
        for points, reference, expected in cases:
            with self.subTest(points=points, reference=reference):
                self.assertEqual(front.hypervolume(points, reference), expected)
                self.assertEqual(front.hypervolume(list(reversed(points)), reference), expected)

    def test_tiny_and_huge_values_are_exact(self):
        rng = random.Random(8)
        for _ in range(50):
            points = [(rng.random() * 10 ** rng.randint(-300, 0), rng.random()) for _ in range(6)]
            with self.subTest(points=points):
                self.assertEqual(front.hypervolume(points, (1.0, 1.0)), float(inclusion_exclusion(points, (1.0, 1.0))))

    def test_nan_and_infinities(self):
        for bad in [(math.nan, 0.5), (0.5, math.inf), (-math.inf, 0.5)]:
            with self.subTest(bad=bad):
                with self.assertRaisesRegex(ValueError, "finite"):
                    front.hypervolume([(0.1, 0.9), bad], (1.0, 1.0))
                with self.assertRaisesRegex(ValueError, "finite"):
                    front.igd([bad])

    @unittest.skipIf(deap_hv is None, "DEAP is not installed")
    def test_agrees_with_deap(self):
        for points, reference in self.cross_check_cases():
            with self.subTest(points=len(points), reference=reference):
                inside = [list(p) for p in points if p[0] < reference[0] and p[1] < reference[1]]
                theirs = deap_hv.hypervolume(inside, list(reference)) if inside else 0.0
                self.assertLessEqual(relative(front.hypervolume(points, reference), theirs), 1e-12)

    @unittest.skipIf(optuna_hv is None or numpy is None, "Optuna or NumPy is not installed")
    def test_agrees_with_optuna(self):
        for points, reference in self.cross_check_cases():
            with self.subTest(points=len(points), reference=reference):
                inside = [p for p in points if p[0] < reference[0] and p[1] < reference[1]]
                theirs = optuna_hypervolume(inside, reference) if inside else 0.0
                self.assertLessEqual(relative(front.hypervolume(points, reference), theirs), 1e-12)

    @staticmethod
    def cross_check_cases():
        fronts = list(random_fronts(9, 20, 200)) + [front.pareto_front(101), front.pareto_front(1000, True)]
        for points in fronts:
            for reference in [(1.1, 1.1), (1.0, 1.0), (11.0, 11.0), (0.7, 0.5)]:
                yield points, reference


def optuna_hypervolume(points, reference):
    array, point = numpy.array(points, dtype=float), numpy.array(reference, dtype=float)
    if hasattr(optuna_hv, "compute_hypervolume"):
        return float(optuna_hv.compute_hypervolume(array, point))
    return float(optuna_hv.WFG().compute(array, point))


class Inputs(unittest.TestCase):
    POINTS = [(0.1, 0.9), (0.5, 0.4), (0.3, 0.6), (0.9, 0.2)]

    def expected(self):
        return (front.hypervolume(self.POINTS, (1.1, 1.1)), front.igd(self.POINTS), front.gd(self.POINTS))

    def measures(self, points):
        return (front.hypervolume(points, (1.1, 1.1)), front.igd(points), front.gd(points))

    def test_lists_and_generators(self):
        self.assertEqual(self.measures([list(p) for p in self.POINTS]), self.expected())
        measures = (front.hypervolume(iter(self.POINTS), (1.1, 1.1)), front.igd(iter(self.POINTS)),
                    front.gd(iter(self.POINTS)))
        self.assertEqual(measures, self.expected())
        self.assertEqual(self.measures([(Fraction(a), Decimal(b)) for a, b in self.POINTS]), self.expected())

    @unittest.skipIf(numpy is None, "NumPy is not installed")
    def test_a_numpy_array(self):
        self.assertEqual(self.measures(numpy.array(self.POINTS)), self.expected())
        self.assertEqual(front.hypervolume(numpy.zeros((0, 2)), (1, 1)), 0.0)

    def test_rows_of_a_results_table(self):
        text = "x1,x2,status,f1,f2,df1_dx1,df1_dx2,df2_dx1,df2_dx2\n"
        for f1, f2 in self.POINTS:
            text += f"{f1!r},0,0,{f1!r},{f2!r},1,0,-1,9\n" + "2,0,1,,,,,,\n"
        self.assertEqual(self.measures(list(csv.DictReader(io.StringIO(text)))), self.expected())
        self.assertEqual(self.measures([{"F1": a, "F2": b} for a, b in self.POINTS]), self.expected())

    def test_results_of_evaluate_many(self):
        results = [qel_morvak.Result((a, 0.0), (a, b), ((1.0, 0.0), (-1.0, 9.0))) for a, b in self.POINTS]
        self.assertEqual(self.measures(results + [None]), self.expected())

    def test_what_is_no_point(self):
        for points in [[(0.1, 0.2, 0.3)], [0.5], ["ab"], [(0.1, "x")], "0.1,0.2", 5, [{"x1": 0.1}]]:
            with self.subTest(points=points):
                with self.assertRaises(ValueError):
                    front.hypervolume(points, (1.0, 1.0))


def plain_nearest(from_points, to_points, distance):
    return sum(min(distance(a, b) for b in to_points) for a in from_points) / len(from_points)


def euclid(a, b):
    return math.sqrt((a[0] - b[0]) ** 2 + (a[1] - b[1]) ** 2)


def plus(z, a):
    return math.sqrt(max(a[0] - z[0], 0) ** 2 + max(a[1] - z[1], 0) ** 2)


class Distances(unittest.TestCase):
    def test_against_the_plain_definitions(self):
        rng = random.Random(10)
        for points in random_fronts(11, 25, 80):
            reference_set = [(rng.random(), rng.random()) for _ in range(rng.randint(1, 300))]
            with self.subTest(points=len(points), reference_set=len(reference_set)):
                self.assertAlmostEqual(front.gd(points, reference_set=reference_set),
                                       plain_nearest(points, reference_set, euclid), delta=1e-15)
                self.assertAlmostEqual(front.igd(points, reference_set=reference_set),
                                       plain_nearest(reference_set, points, euclid), delta=1e-15)
                self.assertAlmostEqual(front.igd_plus(points, reference_set=reference_set),
                                       plain_nearest(reference_set, points, plus), delta=1e-15)

    def test_the_default_reference_set(self):
        points = next(random_fronts(12, 1, 30))
        for notch in (False, True):
            reference_set = front.pareto_front(10001, notch)
            with self.subTest(notch=notch):
                self.assertEqual(front.gd(points, notch), front.gd(points, reference_set=reference_set))
                self.assertAlmostEqual(front.igd(points, notch), plain_nearest(reference_set, points, euclid),
                                       delta=1e-15)
                self.assertAlmostEqual(front.igd_plus(points, notch), plain_nearest(reference_set, points, plus),
                                       delta=1e-15)

    def test_the_exact_front_scores_nothing(self):
        for notch in (False, True):
            sample = front.pareto_front(10001, notch)
            with self.subTest(notch=notch):
                self.assertEqual(front.gd(sample, notch), 0.0)
                self.assertEqual(front.igd(sample, notch), 0.0)
                self.assertEqual(front.igd_plus(sample, notch), 0.0)
                self.assertLess(front.gd_exact(sample, notch), 1e-16)

    def test_exact_gd_against_a_search_along_the_curve(self):
        # Points on every side: below, above, beyond both ends, and where
        # the cubic has three real roots (F1 > 1/2, far above the curve).
        rng = random.Random(13)
        points = [(rng.uniform(-0.5, 2), rng.uniform(-0.5, 2)) for _ in range(300)]
        points += [(0.9, 0.9), (0.75, 2.0), (1.5, 1.5), (0.25, 0.5), (0.0, 1.0), (1.0, 0.0), (0.99, 0.0)]
        for notch in (False, True):
            top = math.sqrt(0.95 if notch else 1.0)
            for point in points:
                with self.subTest(point=point, notch=notch):
                    self.assertAlmostEqual(front.gd_exact([point], notch), searched_distance(point, top), delta=1e-13)

    def test_gd_to_the_sample_and_to_the_curve(self):
        # GD to the sample exceeds GD to the curve by at most half the widest
        # gap between neighbouring points of the sample.
        points = next(random_fronts(14, 1, 200)) + [(0.0, 1.005), (1e-4, 0.99), (0.999, 0.0)]
        for notch in (False, True):
            sample = front.pareto_front(10001, notch)
            gap = max(math.dist(a, b) for a, b in zip(sample, sample[1:])) / 2
            for point in points:
                with self.subTest(point=point, notch=notch):
                    difference = front.gd([point], notch) - front.gd_exact([point], notch)
                    self.assertTrue(-1e-15 <= difference <= gap, difference)

    def test_no_points(self):
        for measure in (front.gd, front.igd, front.igd_plus, front.gd_exact):
            with self.subTest(measure=measure.__name__):
                with self.assertRaises(ValueError):
                    measure([])


def searched_distance(point, top):
    """The least distance from the point to the curve (t*t, 1 - t), 0 <= t <=
    top: a grid of t, each of its local minima refined by golden-section
    search."""
    def distance(t):
        return math.hypot(t * t - point[0], 1 - t - point[1])

    steps = 2000
    grid = [top * i / steps for i in range(steps + 1)]
    values = [distance(t) for t in grid]
    best = min(values)
    ratio = (math.sqrt(5) - 1) / 2
    for i in range(steps + 1):
        if values[i] <= values[max(i - 1, 0)] and values[i] <= values[min(i + 1, steps)]:
            low, high = grid[max(i - 1, 0)], grid[min(i + 1, steps)]
            for _ in range(80):
                a, b = high - ratio * (high - low), low + ratio * (high - low)
                if distance(a) < distance(b):
                    high = b
                else:
                    low = a
            best = min(best, distance(low), distance(high))
    return best


class ExactFront(unittest.TestCase):
    def test_the_set(self):
        for notch, end in ((False, 1.0), (True, 0.95)):
            points = front.pareto_set(1001, notch)
            with self.subTest(notch=notch):
                self.assertEqual(points[0], (0.0, 0.0))
                self.assertEqual(points[-1], (end, 0.0))
                for i, (x1, x2) in enumerate(points):
                    self.assertEqual(x1, float(Fraction(i, 1000) * Fraction(end)))
                    self.assertEqual(x2, 0.0)
        for n in (0, 1, 2.0, True, "3"):
            with self.subTest(n=n):
                with self.assertRaises(ValueError):
                    front.pareto_set(n)

    @unittest.skipIf(BATCH is None, "QEL_MORVAK_BATCH is not set")
    def test_every_point_is_what_the_batch_program_returns(self):
        # Through evaluate_array where the C library loads, and through the
        # module's own arithmetic where it does not.
        ways = {"as found": front._evaluate_array, "arithmetic": lambda: None}
        for notch in (False, True):
            points = front.pareto_set(20001, notch)
            returned = [r.f for r in qel_morvak.evaluate_many(points, notch=notch, program=BATCH)]
            for way, finder in ways.items():
                with self.subTest(notch=notch, way=way), unittest.mock.patch.object(front, "_evaluate_array", finder):
                    mine = front.pareto_front(20001, notch)
                    self.assertEqual([(a.hex(), b.hex()) for a, b in mine],
                                     [(a.hex(), b.hex()) for a, b in returned])

    def test_through_evaluate_array(self):
        try:
            qel_morvak.library()
        except (AttributeError, qel_morvak.ProgramError):
            self.skipTest("no C library loads")
        with unittest.mock.patch.object(front, "_model", side_effect=AssertionError("the library serves")):
            self.assertEqual(front.pareto_front(3), [(0.0, 1.0), (0.5, 0.2928932188134524), (1.0, 0.0)])

    @unittest.skipIf(BATCH is None, "QEL_MORVAK_BATCH is not set")
    def test_the_model_off_the_front_too(self):
        # The module's arithmetic serves where evaluate_array is missing; it
        # is the program's at any point, not only at X2 = 0.
        rng = random.Random(15)
        points = [(rng.random(), rng.random()) for _ in range(20000)] + [(0.0, 0.5), (1.0, 1.0), (5e-324, 0.1)]
        returned = [r.f for r in qel_morvak.evaluate_many(points, program=BATCH)]
        self.assertEqual([tuple(map(float.hex, front._model(*p))) for p in points],
                         [tuple(map(float.hex, f)) for f in returned])

    def test_the_notch_leaves_nothing_beyond_the_end(self):
        # Every point the notch admits beyond F1 = 0.95 is dominated by the end.
        end = front.pareto_front(2, True)[-1]
        for i in range(1, 2001):
            x1 = 0.95 + 0.05 * i / 2000
            x2 = x1 - 0.95
            f1, f2 = front._model(x1, x2)
            self.assertTrue(f1 > end[0] and f2 > end[1], (x1, f1, f2))


class CommandLine(unittest.TestCase):
    def run_front(self, *arguments, path=None):
        env = dict(os.environ, PYTHONPATH=path or PYTHON_PATH)
        return subprocess.run([sys.executable, "-m", "qel_morvak.front", *arguments], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(subprocess.run, ["rm", "-rf", self.folder])

    def table(self, rows, name="results.csv"):
        path = os.path.join(self.folder, name)
        with open(path, "w") as file:
            file.write("x1,x2,status,f1,f2,df1_dx1,df1_dx2,df2_dx1,df2_dx2\n" + "".join(rows))
        return path

    def test_prints_the_measures(self):
        rng = random.Random(16)
        design = [(rng.random(), rng.random() * 0.01) for _ in range(200)] + [(0.99, 0.0), (2.0, 0.5)]
        rows, points = [], []
        for x1, x2 in design:
            if 0 <= x1 <= 1 and 0 <= x2 <= 1:
                f1, f2 = front._model(x1, x2)
                rows.append(f"{x1!r},{x2!r},0,{f1!r},{f2!r},1,0,-1,9\n")
                points.append((f1, f2))
            else:
                rows.append(f"{x1!r},{x2!r},1,,,,,,\n")
        path = self.table(rows)
        for arguments, reference, notch in (([], (1.1, 1.1), False), (["--reference", "1,2", "-n"], (1.0, 2.0), True)):
            with self.subTest(arguments=arguments):
                run = self.run_front(path, *arguments)
                volume = front.hypervolume(points, reference)
                exact = front.front_hypervolume(reference, notch)
                expected = (f"points: {len(points)}\n"
                            f"non-dominated points: {front.non_dominated(points)}\n"
                            f"reference: {reference[0]!r},{reference[1]!r}\n"
                            f"hypervolume: {volume!r}\n"
                            f"front hypervolume: {exact!r}\n"
                            f"hypervolume ratio: {volume / exact!r}\n"
                            f"GD: {front.gd(points, notch)!r}\n"
                            f"GD to the exact front: {front.gd_exact(points, notch)!r}\n"
                            f"IGD: {front.igd(points, notch)!r}\n"
                            f"IGD+: {front.igd_plus(points, notch)!r}\n")
                self.assertEqual((run.returncode, run.stdout, run.stderr), (0, expected, ""))

    def test_non_dominated_points(self):
        cases = [([], 0), ([(0.5, 0.5)], 1), ([(0.5, 0.5), (0.5, 0.5)], 2), ([(0.5, 0.5), (0.6, 0.6)], 1),
                 ([(0.5, 0.6), (0.5, 0.5)], 1), ([(0.1, 0.9), (0.9, 0.1), (0.5, 0.5)], 3)]
        for points, count in cases:
            with self.subTest(points=points):
                self.assertEqual(front.non_dominated(points), count)

    def test_a_table_with_no_evaluated_row(self):
        for rows in ([], ["2,0,1,,,,,,\n", "0.5,-1,1,,,,,,\n"]):
            with self.subTest(rows=rows):
                path = self.table(rows)
                run = self.run_front(path)
                self.assertEqual((run.returncode, run.stdout, run.stderr),
                                 (1, "", f"qel_morvak.front: {path} has no evaluated row\n"))

    def test_what_is_no_table(self):
        missing = os.path.join(self.folder, "missing.csv")
        other = os.path.join(self.folder, "other.csv")
        with open(other, "w") as file:
            file.write("a,b\n1,2\n")
        cases = [([missing], 1, f"cannot read {missing}: No such file or directory"),
                 ([other], 1, f"{other} is no results table: its header has no f1 and f2 columns"),
                 ([self.table(["0.5,0,0,0.5,nan,1,0,-1,9\n"])], 1, "line 2: f1 and f2 must be finite"),
                 ([self.table(["0.5,0,0,0.5\n"], "short.csv")], 1, "line 2: 9 fields expected")]
        for arguments, status, message in cases:
            with self.subTest(arguments=arguments):
                run = self.run_front(*arguments)
                self.assertEqual((run.returncode, run.stdout), (status, ""))
                self.assertIn(message, run.stderr)
        for reference in ("1", "1,x", "1,inf"):
            with self.subTest(reference=reference):
                run = self.run_front(self.table([]), "--reference", reference)
                self.assertEqual(run.returncode, 2)
                self.assertIn("--reference", run.stderr)

    def test_plot_without_matplotlib(self):
        shadow = os.path.join(self.folder, "shadow")
        os.makedirs(os.path.join(shadow, "matplotlib"))
        with open(os.path.join(shadow, "matplotlib", "__init__.py"), "w") as file:
            file.write("raise ImportError('not here')\n")
        path = self.table(["0.5,0,0,0.5,0.2928932188134524,1,0,-1,9\n"])
        run = self.run_front(path, "--plot", os.path.join(self.folder, "front.png"),
                             path=os.pathsep.join([shadow, PYTHON_PATH]))
        self.assertEqual((run.returncode, run.stdout), (1, ""))
        self.assertEqual(run.stderr, "qel_morvak.front: --plot needs matplotlib, which is not installed here "
                                     "(Debian: python3-matplotlib)\n")
        self.assertFalse(os.path.exists(os.path.join(self.folder, "front.png")))

    def test_plot(self):
        try:
            import matplotlib  # noqa: F401
        except ImportError:
            self.skipTest("matplotlib is not installed")
        picture = os.path.join(self.folder, "front.png")
        run = self.run_front(self.table(["0.5,0,0,0.5,0.2928932188134524,1,0,-1,9\n"]), "--plot", picture)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertTrue(run.stdout.endswith(f"plot: {picture}\n"))
        with open(picture, "rb") as file:
            self.assertEqual(file.read(8), b"\x89PNG\r\n\x1a\n")


if __name__ == "__main__":
    unittest.main()
