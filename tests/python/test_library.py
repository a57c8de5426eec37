#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Tests of the Python module on the C library: evaluate_array, and
evaluate_many and Session in this process, against the batch program bit
for bit; the checks of what is given; where the library is looked for.

    QEL_MORVAK_LIBRARY=build/default/src/library/libqel_morvak.so.1 \\
    QEL_MORVAK_BATCH=build/default/src/qel_morvak_batch PYTHONPATH=python \\
        python3 tests/python/test_library.py

QEL_MORVAK_LIBRARY is the library to load; QEL_MORVAK_BATCH the batch
program the results are compared with. NumPy, where it is installed, for
the tests of NumPy arrays.
"""

import array
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

import qel_morvak
from qel_morvak import c_library

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from test_batch import BATCH, bits, vector_points  # noqa: E402
from test_module import Case, assertNoChildren, flat  # noqa: E402

LIBRARY = os.path.abspath(os.environ["QEL_MORVAK_LIBRARY"])
QUIET_NAN = struct.pack("<d", struct.unpack("<d", bytes.fromhex("000000000000f8ff"))[0])

try:
    import numpy
except ImportError:
    numpy = None


def design():
    """Points inside, outside, in the notch, on every edge, and every
    vector's point."""
    rng = random.Random(37)
    points = [(rng.uniform(-0.1, 1.1), rng.uniform(-0.1, 1.1)) for _ in range(20000)]
    special = [0.0, -0.0, 5e-324, -5e-324, 1e-300, 0.05, 0.95, 1.0, 1.0000000000000002,
               0.9500000000000001, 0.04999999999999999, math.inf, -math.inf]
    points += [(a, b) for a in special for b in special]
    points += [point for _, _, point in vector_points()]
    return points


class Agreement(Case):
    def test_the_library_loaded_is_the_one_given(self):
        self.assertEqual(qel_morvak.library(), LIBRARY)

    def test_every_way_gives_the_batch_programs_bits(self):
        """evaluate_array, evaluate_many and a Session on the library: each
        point refused where the batch program refuses it, with the verdict
        of the domain rules, and each value the bits of its row."""
        points = design()
        coordinates = array.array("d", [x for point in points for x in point])
        for notch in (False, True):
            expected = qel_morvak.evaluate_many(points, notch=notch, program=BATCH)
            verdicts, values = qel_morvak.evaluate_array(coordinates, notch=notch)
            self.assertEqual((verdicts.typecode, len(verdicts)), ("B", len(points)))
            self.assertEqual((values.typecode, len(values)), ("d", 6 * len(points)))
            many = qel_morvak.evaluate_many(points, notch=notch)
            self.assertEqual([bits(flat(r)) if r else None for r in many],
                             [bits(flat(r)) if r else None for r in expected])
            with qel_morvak.Session(notch=notch) as session:
                self.assertIn("in this process", repr(session))
                for index, (point, row) in enumerate(zip(points, expected)):
                    six = values[6 * index:6 * index + 6]
                    if row is None:
                        x1, x2 = point
                        inside = 0.0 <= x1 <= 1.0 and 0.0 <= x2 <= 1.0
                        self.assertEqual(verdicts[index], 2 if inside else 1, f"at {point}")
                        self.assertEqual(six.tobytes(), QUIET_NAN * 6, f"at {point}")
                        with self.assertRaises(qel_morvak.Refused):
                            session.evaluate(*point)
                        continue
                    self.assertEqual(verdicts[index], 0, f"at {point}")
                    self.assertEqual(bits(six), bits(flat(row)[2:]), f"at {point}")
                    self.assertEqual(bits(flat(session.evaluate(*point))), bits(flat(row)), f"at {point}")
        assertNoChildren(self)

    def test_the_refusals_read_as_the_programs(self):
        cases = {(2.0, 0.0): False, (1.0, 0.0): True, (-0.5, 0.5): True}
        with qel_morvak.Session(notch=True) as inside, qel_morvak.Session(True, BATCH) as process:
            for point in cases:
                with self.subTest(point=point):
                    messages = []
                    for session in (inside, process):
                        with self.assertRaises(qel_morvak.Refused) as caught:
                            session.evaluate(*point)
                        messages.append(str(caught.exception))
                    self.assertEqual(messages[0], messages[1])
        assertNoChildren(self)

    def test_a_program_given_runs_instead(self):
        with qel_morvak.Session(program=BATCH) as session:
            self.assertIn("process", repr(session))
        with qel_morvak.Session() as session:
            self.assertNotIn("process ", repr(session))
            session.close()
            with self.assertRaises(qel_morvak.ProgramError) as caught:
                session.evaluate(0.5, 0.5)
            self.assertIn("is closed", str(caught.exception))

    def test_points_of_every_kind(self):
        """The points evaluate_many takes, evaluate_array takes too, with
        the same values."""
        points = [(1, 0), ("0.25", " 0.75 "), (10 ** 400, 0.5), (0.5, 0.5)]
        expected = qel_morvak.evaluate_many(points, program=BATCH)
        self.assertEqual(qel_morvak.evaluate_many(points), expected)
        self.assertEqual(qel_morvak.evaluate_many(iter(points)), expected)
        verdicts, values = qel_morvak.evaluate_array(points)
        self.assertEqual(list(verdicts), [0, 0, 1, 0])
        self.assertEqual(values[6:8].tolist(), [0.25, expected[1].f[1]])
        self.assertEqual(qel_morvak.evaluate_many([]), [])
        self.assertEqual(qel_morvak.evaluate_array([]), (array.array("B"), array.array("d")))


class Buffers(Case):
    """Buffers of doubles in, array('B') and array('d') out; every point
    read in place."""

    def test_buffers_of_doubles(self):
        coordinates = array.array("d", [0.5, 0.5, 2.0, 0.0, 0.25, 0.0])
        expected = qel_morvak.evaluate_array(coordinates)
        read_only = memoryview(coordinates.tobytes()).cast("d")
        two_columns = memoryview(coordinates).cast("B").cast("d", (3, 2))
        for label, points in {"a memoryview": memoryview(coordinates), "a read-only one": read_only,
                              "one of shape (3, 2)": two_columns}.items():
            with self.subTest(label):
                verdicts, values = qel_morvak.evaluate_array(points)
                self.assertEqual(verdicts, expected[0])
                self.assertEqual(values.tobytes(), expected[1].tobytes())

    def test_out(self):
        coordinates = array.array("d", [0.5, 0.5, 2.0, 0.0])
        out = (array.array("B", [9, 9]), array.array("d", [7.0] * 12))
        given = qel_morvak.evaluate_array(coordinates, notch=True, out=out)
        self.assertIs(given[0], out[0])
        self.assertIs(given[1], out[1])
        self.assertEqual(out[0].tolist(), [0, 1])
        self.assertEqual(out[1].tobytes(), qel_morvak.evaluate_array(coordinates)[1].tobytes())

    def test_what_is_refused_before_anything_is_computed(self):
        """A ValueError that says what is wrong, and the arrays given to
        fill untouched."""
        good = array.array("d", [0.5, 0.5, 0.25, 0.0])
        cases = {
            "a buffer of floats": (array.array("f", [0.5, 0.5]), None, "format 'f'"),
            "a buffer of bytes": (b"0123456789abcdef", None, "format 'B'"),
            "an odd length": (array.array("d", [0.5, 0.5, 0.5]), None, "even number of doubles, not 3"),
            "shape (2, 3)": (memoryview(array.array("d", [0.5] * 6)).cast("B").cast("d", (2, 3)), None,
                             "shape (n, 2) or (2n,), not (2, 3)"),
            "not contiguous": (memoryview(array.array("d", [0.5] * 8))[::2], None, "C-contiguous"),
            "a NaN": (array.array("d", [0.5, 0.5, 0.25, math.nan]), None, "point 1 is (0.25, nan): x2"),
            "a bool in a list": ([(0.5, 0.5), (True, 0.5)], None, "point 1 is (True, 0.5)"),
            "a NaN in a list": ([(0.5, 0.5), (math.nan, 0.5)], None, "point 1 is (nan, 0.5)"),
            "no pairs": (0.5, None, "a buffer or an iterable of pairs"),
            "out not a pair": (good, array.array("d", [0.0] * 12), "out must be a pair"),
            "out of another type": (good, (array.array("b", [0, 0]), array.array("d", [0.0] * 12)),
                                    "format 'B', not 'b'"),
            "out too short": (good, (array.array("B", [0, 0]), array.array("d", [0.0] * 11)),
                              "must hold 12 items, not 11"),
            "out read-only": (good, (array.array("B", [0, 0]), memoryview(bytes(96)).cast("d")),
                              "writeable"),
        }
        for label, (points, out, words) in cases.items():
            with self.subTest(label):
                with self.assertRaises(ValueError) as caught:
                    qel_morvak.evaluate_array(points, out=out)
                self.assertIn(words, str(caught.exception))


@unittest.skipIf(numpy is None, "NumPy is not installed")
class NumPyArrays(Case):
    def test_arrays_in_and_out(self):
        points = numpy.array(design())
        verdicts, values = qel_morvak.evaluate_array(points, notch=True)
        self.assertEqual((verdicts.dtype, verdicts.shape), (numpy.uint8, (len(points),)))
        self.assertEqual((values.dtype, values.shape), (numpy.float64, (len(points), 6)))
        buffer_verdicts, buffer_values = qel_morvak.evaluate_array(
            array.array("d", points.ravel().tolist()), notch=True)
        self.assertEqual(verdicts.tobytes(), buffer_verdicts.tobytes())
        self.assertEqual(values.tobytes(), buffer_values.tobytes())
        out = (numpy.full(len(points), 9, numpy.uint8), numpy.full((len(points), 6), 7.0))
        given = qel_morvak.evaluate_array(points, notch=True, out=out)
        self.assertIs(given[0], out[0])
        self.assertIs(given[1], out[1])
        self.assertEqual(out[1].tobytes(), values.tobytes())
        self.assertEqual(out[0].tobytes(), verdicts.tobytes())
        self.assertEqual([bits(flat(r)) if r else None for r in qel_morvak.evaluate_many(points)],
                         [bits(flat(r)) if r else None for r in qel_morvak.evaluate_many(points.tolist())])
        empty = qel_morvak.evaluate_array(numpy.empty((0, 2)))
        self.assertEqual((empty[0].shape, empty[1].shape), ((0,), (0, 6)))

    def test_what_is_refused_before_anything_is_computed(self):
        good = numpy.array([[0.5, 0.5], [0.25, 0.0]])
        nan = good.copy()
        nan[1, 1] = math.nan
        wide = numpy.zeros((2, 4))
        cases = {
            "float32": (good.astype(numpy.float32), None, "float64"),
            "bools": (numpy.array([[True, False]]), None, "float64"),
            "integers": (numpy.array([[1, 0]]), None, "float64"),
            "the other byte order": (good.astype(">f8" if sys.byteorder == "little" else "<f8"), None,
                                     "byte order"),
            "one column": (numpy.zeros((2, 1)), None, "shape (n, 2), not (2, 1)"),
            "flat": (numpy.zeros(4), None, "shape (n, 2), not (4,)"),
            "not contiguous": (wide[:, ::2], None, "C-contiguous"),
            "Fortran order": (numpy.asfortranarray(good), None, "C-contiguous"),
            "a NaN": (nan, None, "point 1 is (0.25, nan): x2 cannot be NaN"),
            "out of another type": (good, (numpy.zeros(2, numpy.int8), numpy.zeros((2, 6))), "uint8"),
            "out of another shape": (good, (numpy.zeros(2, numpy.uint8), numpy.zeros((2, 5))),
                                     "shape (2, 6), not (2, 5)"),
            "out not NumPy": (good, (array.array("B", [0, 0]), numpy.zeros((2, 6))), "NumPy array"),
            "out not contiguous": (good, (numpy.zeros(2, numpy.uint8), numpy.zeros((2, 12))[:, ::2]),
                                   "C-contiguous"),
            "out read-only": (good, (numpy.zeros(2, numpy.uint8), numpy.zeros((2, 6))), "writeable"),
            "out overlapping": (good, (numpy.zeros(2, numpy.uint8), None), "overlap"),
        }
        for label, (points, out, words) in cases.items():
            with self.subTest(label):
                if label == "out read-only":
                    out[1].flags.writeable = False
                if label == "out overlapping":
                    values = numpy.zeros((3, 6))
                    out = (values.view(numpy.uint8)[1, :2], values[1:])
                with self.assertRaises(ValueError) as caught:
                    qel_morvak.evaluate_array(points, out=out)
                self.assertIn(words, str(caught.exception))
                if out is not None and label not in ("out read-only", "out overlapping"):
                    self.assertFalse(out[1].any(), "out is written")

    def test_numpy_is_imported_only_for_numpy_arrays(self):
        code = ("import sys, array, qel_morvak; qel_morvak.evaluate_array(array.array('d', [0.5, 0.5])); "
                "qel_morvak.evaluate_many([(0.5, 0.5)]); print('numpy' in sys.modules)")
        run = subprocess.run([sys.executable, "-c", code], stdout=subprocess.PIPE, text=True, check=True)
        self.assertEqual(run.stdout, "False\n")


class WhereItIsLookedFor(Case):
    """library() in a fresh Python, with only the places given."""

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)

    def library_in(self, environment):
        env = {"PATH": "/usr/bin:/bin", "PYTHONPATH": os.path.dirname(os.path.dirname(qel_morvak.__file__))}
        env.update(environment)
        code = ("import qel_morvak\ntry:\n    print(qel_morvak.library())\n"
                "except qel_morvak.ProgramError as error:\n    print('ProgramError:', error)\n"
                "print(qel_morvak.Session())")
        return subprocess.run([sys.executable, "-c", code], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              text=True, env=env).stdout

    def test_every_place_in_its_order(self):
        prefix = os.path.join(self.folder, "unpacked")
        os.makedirs(os.path.join(prefix, "bin"))
        os.makedirs(os.path.join(prefix, "lib"))
        beside = os.path.join(prefix, "lib", "libqel_morvak.so.1")
        shutil.copy(LIBRARY, beside)
        shutil.copy(BATCH, os.path.join(prefix, "bin", qel_morvak.BATCH_NAME))
        batch_folder = os.path.dirname(BATCH)
        missing = os.path.join(self.folder, "no-such-library.so")
        cases = {
            "the variable": ({"QEL_MORVAK_LIBRARY": LIBRARY}, LIBRARY + "\n"),
            "the variable overrides all else": (
                {"QEL_MORVAK_LIBRARY": missing, "LD_LIBRARY_PATH": os.path.dirname(LIBRARY),
                 "PATH": os.path.join(prefix, "bin")},
                f"ProgramError: cannot load the qel_morvak library {missing} (from QEL_MORVAK_LIBRARY)"),
            "the system's loader": ({"LD_LIBRARY_PATH": os.path.dirname(LIBRARY),
                                     "PATH": os.path.join(prefix, "bin")},
                                    os.path.join(os.path.dirname(LIBRARY), "libqel_morvak.so.1\n")),
            "beside the programs": ({"PATH": os.path.join(prefix, "bin")}, beside + "\n"),
            "none": ({"PATH": batch_folder}, "ProgramError: no qel_morvak library loads "
                     "(QEL_MORVAK_LIBRARY is not set; none installed with this module; "
                     "libqel_morvak.so.1 through the system's loader: "),
        }
        for label, (environment, start) in cases.items():
            with self.subTest(label):
                output = self.library_in(environment)
                self.assertTrue(output.startswith(start), output)
                if label == "none":
                    self.assertIn(os.path.join(os.path.dirname(batch_folder), "lib", "libqel_morvak.so.1")
                                  + ": no such file", output)
                    self.assertIn("<qel_morvak.Session of " + BATCH, output)  # the batch process instead
                elif label != "the variable overrides all else":
                    self.assertIn("<qel_morvak.Session in this process", output)

    def test_the_wheels_library(self):
        class Bundled:
            def get(self, name):
                return LIBRARY if name == "libqel_morvak.so.1" else None

        path, _ = c_library.find(environ={}, bundled=Bundled())
        self.assertEqual(path, LIBRARY)


if __name__ == "__main__":
    unittest.main()
