#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Tests of the Python module's batch calls, evaluate_many and Session, on
the batch program, against the test vectors, the program and the vectors'
own arithmetic.

    QEL_MORVAK_PROGRAM=build/default/src/qel_morvak \\
    QEL_MORVAK_BATCH=build/default/src/qel_morvak_batch PYTHONPATH=python \\
        python3 tests/python/test_batch.py

QEL_MORVAK_BATCH is the batch program to run (default: qel_morvak_batch
beside QEL_MORVAK_PROGRAM when that is a path, else the module's own
choice); the rest is as for test_module.py. Standard library only.
"""

import gc
import math
import os
import random
import re
import signal
import struct
import sys
import tempfile
import unittest
from decimal import Decimal
from fractions import Fraction

import qel_morvak

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from stand_ins import StandInFolder  # noqa: E402
from test_module import (EXPECTED, PROGRAM, POSIX, VECTORS, Case, assertNoChildren,  # noqa: E402
                         flat, number, output_text)

sys.path.insert(0, VECTORS)
import make_vectors  # noqa: E402  (the vectors' own arithmetic and report format)

BATCH = os.environ.get("QEL_MORVAK_BATCH") or None
if BATCH is None and PROGRAM is not None and os.path.dirname(PROGRAM):
    BATCH = os.path.join(os.path.dirname(PROGRAM), qel_morvak.BATCH_NAME
                         + (".exe" if PROGRAM.endswith(".exe") else ""))
if BATCH is not None and os.path.dirname(BATCH):
    BATCH = os.path.abspath(BATCH)


def bits(numbers):
    """The numbers' bytes: equal when the doubles are the same, the sign of
    a zero and of a NaN included."""
    return struct.pack(f"<{len(numbers)}d", *numbers)


def vector_points():
    """(name, vector, (x1, x2)) of every vector whose script sets a point."""
    return [(name, vector, tuple(float(x) for x in vector["read"]))
            for name, vector in sorted(EXPECTED.items()) if vector["read"] is not None]


class EveryWay(Case):
    def test_every_vector_agrees_in_every_way(self):
        """evaluate_many, a Session and evaluate on every vector's point:
        the same refusals, and the full doubles, in the report's format,
        are the vector's output byte for byte."""
        cases = vector_points()
        for option in ("", "-n"):
            notch = option == "-n"
            many = qel_morvak.evaluate_many([point for _, _, point in cases], notch, BATCH)
            self.assertEqual(len(many), len(cases))
            with qel_morvak.Session(notch, BATCH) as session:
                for (name, vector, point), result in zip(cases, many):
                    run = vector["runs"][option]
                    with self.subTest(name, option=option):
                        if run["status"] != 0:
                            self.assertIsNone(result)
                            for call in (session.evaluate, lambda x1, x2: qel_morvak.evaluate(
                                    x1, x2, notch, program=PROGRAM)):
                                with self.assertRaises(qel_morvak.Refused) as caught:
                                    call(*point)
                                self.assertEqual(str(caught.exception), run["message"])
                            continue
                        full = flat(result)
                        self.assertEqual(bits(full[:2]), bits(point))
                        text = make_vectors.report(full[0], full[1], full[2:])
                        self.assertEqual(text, output_text(run["output"]))
                        self.assertSameNumbers(flat(qel_morvak.parse_report(text)),
                                               [number(v) for v in run["numbers"]], run["texts"])
                        self.assertEqual(bits(flat(session.evaluate(*point))), bits(full))
                        one_run = qel_morvak.evaluate(*point, notch, program=PROGRAM)
                        self.assertSameNumbers(flat(one_run), flat(qel_morvak.parse_report(text)))

    def test_random_and_special_points_are_the_arithmetic_itself(self):
        """Points inside, outside, in the notch and on every edge: each
        refused where the domain rules say, in its place, and each result
        the vectors' own arithmetic bit for bit."""
        rng = random.Random(29)
        points = [(rng.uniform(-0.1, 1.1), rng.uniform(-0.1, 1.1)) for _ in range(20000)]
        special = [0.0, -0.0, 5e-324, -5e-324, 1e-300, 0.05, 0.95, 1.0, 1.0000000000000002,
                   0.9500000000000001, 0.04999999999999999, math.inf, -math.inf]
        points += [(a, b) for a in special for b in special]
        for notch in (False, True):
            results = qel_morvak.evaluate_many(iter(points), notch=notch, program=BATCH)
            self.assertEqual(len(results), len(points))
            for point, result in zip(points, results):
                if make_vectors.verdict(*point, notch) != "inside":
                    self.assertIsNone(result, f"{point} is evaluated")
                else:
                    self.assertEqual(bits(flat(result)), bits(point + make_vectors.evaluate(*point)),
                                     f"at {point}")

    def test_numbers_of_every_kind(self):
        """The points that evaluate takes, evaluate_many and a Session take:
        the same doubles, the same refusals."""
        points = [(1, 0), ("0.25", " 0.75 "), (Fraction(1, 3), Decimal("0.1")), (10 ** 400, 0.5),
                  (0.5, -10 ** 400), ("1e999", 0.5), (Decimal("1e400"), 0.0), (0.5, 0.5)]
        doubles = [(1.0, 0.0), (0.25, 0.75), (1 / 3, 0.1), (math.inf, 0.5), (0.5, -math.inf),
                   (math.inf, 0.5), (math.inf, 0.0), (0.5, 0.5)]
        expected = qel_morvak.evaluate_many(doubles, program=BATCH)
        self.assertEqual([r is None for r in expected], [False, False, False, True, True, True, True, False])
        self.assertEqual(qel_morvak.evaluate_many(points, program=BATCH), expected)
        self.assertEqual(qel_morvak.evaluate_many([list(p) for p in doubles], program=BATCH), expected)
        with qel_morvak.Session(program=BATCH) as session:
            for point, result in zip(points, expected):
                with self.subTest(point=repr(point)[:40]):
                    if result is None:
                        with self.assertRaises(qel_morvak.Refused):
                            session.evaluate(*point)
                    else:
                        self.assertEqual(session.evaluate(*point), result)

    def test_a_numpy_array(self):
        try:
            import numpy
        except ImportError:
            self.skipTest("NumPy is not installed")
        points = numpy.array([[0.5, 0.5], [2.0, 0.0], [0.25, 0.0]])
        self.assertEqual(qel_morvak.evaluate_many(points, program=BATCH),
                         qel_morvak.evaluate_many([(0.5, 0.5), (2.0, 0.0), (0.25, 0.0)], program=BATCH))
        with self.assertRaises(ValueError):
            qel_morvak.evaluate_many(numpy.array([[True, False]]), program=BATCH)

    def test_another_programs_complaint_is_in_the_error(self):
        """evaluate() given the batch program: its usage, on its standard
        error, is in the ProgramError, and nothing reaches the terminal."""
        if BATCH is None:
            self.skipTest("no batch program given")
        with tempfile.TemporaryFile() as terminal:
            saved = os.dup(2)
            os.dup2(terminal.fileno(), 2)
            try:
                with self.assertRaises(qel_morvak.ProgramError) as caught:
                    qel_morvak.evaluate(0.5, 0.5, program=BATCH)
            finally:
                os.dup2(saved, 2)
                os.close(saved)
            terminal.seek(0)
            self.assertEqual(terminal.read(), b"")
        self.assertIn("usage: qel_morvak_batch", str(caught.exception))
        self.assertNotIn("\n", str(caught.exception))

    def test_no_points(self):
        self.assertEqual(qel_morvak.evaluate_many([], program=BATCH), [])
        assertNoChildren(self)


class Arguments(Case):
    def test_what_cannot_be_a_point(self):
        """A ValueError, from evaluate_many wherever the point is (the
        process it started is ended) and from a Session, which stays open."""
        cases = {
            "x1 a bool": (True, 0.5),
            "x2 a bool": (0.5, False),
            "x1 None": (None, 0.5),
            "x2 a word": (0.5, "half"),
            "x1 NaN": (math.nan, 0.5),
            "x2 NaN as text": (0.5, "nan"),
        }
        for label, point in cases.items():
            with self.subTest(label):
                for where in (0, 10000):  # the first point, and in a later block
                    with self.assertRaises(ValueError):
                        qel_morvak.evaluate_many([(0.5, 0.5)] * where + [point], program=BATCH)
                assertNoChildren(self)
        with qel_morvak.Session(program=BATCH) as session:
            for label, point in cases.items():
                with self.subTest(label):
                    with self.assertRaises(ValueError):
                        session.evaluate(*point)
            self.assertEqual(session.evaluate(0.25, 0.0).f, (0.25, 0.5))
        for label, points in {"no pair": [0.5], "three numbers": [(0.5, 0.5, 0.5)], "a text": ["ab"],
                              "not iterable": 0.5}.items():
            with self.subTest(label):
                with self.assertRaises((ValueError, TypeError)):
                    qel_morvak.evaluate_many(points, program=BATCH)
        assertNoChildren(self)

    def test_a_bad_point_is_named_by_its_index_and_value(self):
        """The message names the point; from a sequence the ValueError comes
        before the process starts (the program is never found), from an
        iterator when the point is read."""
        missing = os.path.join(os.path.dirname(os.path.abspath(__file__)), "no-such-batch-program")
        points = [(0.5, 0.5)] * 50000 + [(math.nan, 0.5)] + [(0.25, 0.0)] * 10
        cases = {
            "a list": (points, missing),
            "a tuple": (tuple(points), missing),
            "a list of lists": ([list(p) for p in points], missing),
            "a generator": ((p for p in points), BATCH),
        }
        for label, (given, program) in cases.items():
            with self.subTest(label):
                with self.assertRaises(ValueError) as caught:
                    qel_morvak.evaluate_many(given, program=program)
                self.assertIn("point 50000 is (nan, 0.5)", str(caught.exception))
                self.assertIn("x1 cannot be NaN", str(caught.exception))
                assertNoChildren(self)
        for label, (point, words) in {"a bool": ((0.5, True), "x2 must be a number, not True"),
                                      "three numbers": ((0.5, 0.5, 0.5), "must be a pair"),
                                      "a text": ("ab", "point 3 is 'ab'")}.items():
            with self.subTest(label):
                with self.assertRaises(ValueError) as caught:
                    qel_morvak.evaluate_many([(0.5, 0.5)] * 3 + [point], program=missing)
                self.assertIn(words, str(caught.exception))

    def test_a_point_given_as_an_iterator_is_read_once(self):
        expected = qel_morvak.evaluate_many([(0.1, 0.2), (0.3, 0.4)], program=BATCH)
        self.assertEqual([r.point for r in expected], [(0.1, 0.2), (0.3, 0.4)])
        makers = {
            "map objects": lambda a, b: map(float, (str(a), str(b))),
            "iterators": lambda a, b: iter((a, b)),
            "generators": lambda a, b: (x for x in (a, b)),
        }
        for label, make in makers.items():
            for given in ("a list", "a generator"):
                with self.subTest(label, given=given):
                    points = [make(0.1, 0.2), make(0.3, 0.4)]
                    if given == "a generator":
                        points = (point for point in points)
                    self.assertEqual(qel_morvak.evaluate_many(points, program=BATCH), expected)

class Sessions(Case):
    def test_many_round_trips(self):
        rng = random.Random(31)
        points = [(rng.uniform(-0.05, 1.05), rng.uniform(-0.05, 1.05)) for _ in range(3000)]
        expected = qel_morvak.evaluate_many(points, notch=True, program=BATCH)
        with qel_morvak.Session(notch=True, program=BATCH) as session:
            for point, result in zip(points, expected):
                try:
                    answer = session.evaluate(*point)
                except qel_morvak.Refused:
                    answer = None
                self.assertEqual(answer, result, f"at {point}")
        assertNoChildren(self)

    @unittest.skipUnless(POSIX, "kills the process by its id")
    def test_a_dead_process(self):
        session = qel_morvak.Session(program=BATCH)
        self.assertEqual(session.evaluate(0.5, 0.5).f[0], 0.5)
        os.kill(int(re.search(r"process (\d+)", repr(session)).group(1)), signal.SIGKILL)
        with self.assertRaises(qel_morvak.ProgramError) as caught:
            session.evaluate(0.5, 0.5)
        self.assertIn("killed by signal 9", str(caught.exception))
        with self.assertRaises(qel_morvak.ProgramError) as caught:
            session.evaluate(0.5, 0.5)
        self.assertIn("is closed", str(caught.exception))
        assertNoChildren(self)
        session.close()

    def test_no_process_is_left(self):
        """close(), the end of a with block and the collection of a Session
        each end its process and wait for it."""
        session = qel_morvak.Session(program=BATCH)
        session.evaluate(0.5, 0.5)
        session.close()
        session.close()
        with self.assertRaises(qel_morvak.ProgramError):
            session.evaluate(0.5, 0.5)
        with qel_morvak.Session(program=BATCH) as session:
            session.evaluate(0.5, 0.5)
        assertNoChildren(self)
        session = qel_morvak.Session(program=BATCH)
        session.evaluate(0.5, 0.5)
        del session
        gc.collect()
        assertNoChildren(self)


HEADER = qel_morvak.HEADER


@unittest.skipUnless(POSIX, "stand-in programs are shell scripts")
class StandIns(StandInFolder, Case):
    """Batch programs that misbehave, as shell scripts: each failure is a
    ProgramError of one line, from evaluate_many and from a Session, and
    leaves no process behind."""

    stand_in_name = "batch"

    def test_failures(self):
        row = "0.5,0.5,0,0.5,3.8416876048223,1,0,-1.6583123951777,7.643198949400063"
        cases = {
            "no header": ("echo hello", "is no batch program"),
            "nothing at all": ("exit 0", "wrote nothing"),
            "another status": (f"echo {HEADER}; echo 'cannot read input' >&2; exit 3",
                               "ended with exit status 3: cannot read input"),
            "killed": (f"echo {HEADER}; read line; kill -KILL $$", "killed by signal 9"),
            "a row for another point": (f"echo {HEADER}; read line; echo 0.25,0.5,0,0.5,1,1,0,-1,7",
                                        "row 1 is for (0.25, 0.5)"),
            "a row cut short": (f"echo {HEADER}; read line; printf 0.5,0.5,0,0.5", "cut short"),
            "a row of 8 fields": (f"echo {HEADER}; read line; echo 0.5,0.5,0,0.5,1,1,0,-1", "8 fields"),
            "status 2": (f"echo {HEADER}; read line; echo 0.5,0.5,2,,,,,,", "status"),
            "a refusal with numbers": (f"echo {HEADER}; read line; echo {row.replace(',0,', ',1,', 1)}",
                                       "a refused point has numbers"),
            "no point read": (f"echo {HEADER}; read line; echo ,,1,,,,,,", "read no point"),
            "too few rows": (f"echo {HEADER}; cat > /dev/null", "wrote 0 rows for 2 points"),
            "bytes not ASCII": (f"echo {HEADER}; read line; printf '0.5,0.5,0,\\303\\251\\n'",
                                "not ASCII"),
        }
        for label, (body, words) in cases.items():
            with self.subTest(label):
                program = self.stand_in(body)
                with self.assertRaises(qel_morvak.ProgramError) as caught:
                    qel_morvak.evaluate_many([(0.5, 0.5), (0.25, 0.75)], program=program)
                message = str(caught.exception)
                self.assertIn(words, message)
                self.assertNotIn("\n", message)
                assertNoChildren(self)
                if label == "too few rows":
                    continue  # a Session would wait for its row for ever
                with self.assertRaises(qel_morvak.ProgramError) as caught:
                    with qel_morvak.Session(program=program) as session:
                        session.evaluate(0.5, 0.5)
                self.assertNotIn("\n", str(caught.exception))
                assertNoChildren(self)

    def test_an_interrupted_call_closes_the_session(self):
        """A KeyboardInterrupt while a Session waits for its row: that row
        is never taken for the next point's; the session is closed, and
        says why."""
        program = self.stand_in(f"echo {HEADER}; read line; sleep 2; echo 0.25,0.0,0,0.25,0.5,1,0,-1,6.75\n"
                                f"read line; echo 0.5,0.5,0,0.5,3.8,1,0,-1.6,7.6; cat > /dev/null")

        def interrupt(signum, frame):
            raise KeyboardInterrupt

        saved = signal.signal(signal.SIGALRM, interrupt)
        self.addCleanup(signal.signal, signal.SIGALRM, saved)
        with qel_morvak.Session(program=program) as session:
            signal.setitimer(signal.ITIMER_REAL, 0.3)
            try:
                with self.assertRaises(KeyboardInterrupt):
                    session.evaluate(0.25, 0.0)
            finally:
                signal.setitimer(signal.ITIMER_REAL, 0)
            with self.assertRaises(qel_morvak.ProgramError) as caught:
                session.evaluate(0.5, 0.5)
            self.assertIn("is closed: a call was interrupted (KeyboardInterrupt)", str(caught.exception))
        assertNoChildren(self)

    def test_the_lines_written_are_the_shortest_repr(self):
        saved = os.path.join(self.folder, "input.txt")
        program = self.stand_in(f"echo {HEADER}; cat > {saved}")
        points = [(0.1 + 0.2, 5e-324), (1 - 2 ** -53, -0.0), (7, 1e22), (math.inf, -math.inf)]
        with self.assertRaises(qel_morvak.ProgramError):  # no rows: only the input matters
            qel_morvak.evaluate_many(points, program=program)
        with open(saved) as file:
            self.assertEqual(file.read(), "0.30000000000000004,5e-324\n0.9999999999999999,-0.0\n"
                                          "7.0,1e+22\n1e999,-1e999\n")


if __name__ == "__main__":
    unittest.main()
