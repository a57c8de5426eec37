#!/usr/bin/python3
"""Tests of examples/campaigns/slurm_sweep/sweep_parts.py for what a whole
sweep does not show: the task lists that sbatch gets when the tasks left to
run have gaps, the sign of a zero in a part, and RESULTS' temporaries when
the second cannot be made. test_slurm_sweep.py tests the sweep itself. Standard library only.

    /usr/bin/python3 tests/examples/test_sweep_parts.py
"""
import os
import sys
import tempfile
import unittest
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, os.pardir, "examples", "campaigns", "slurm_sweep"))
sys.dont_write_bytecode = True
import sweep_parts  # noqa: E402


class ArrayList(unittest.TestCase):
    def test_ranges_and_gaps(self):
        cases = [([0], "0"), ([0, 1, 2, 3], "0-3"), ([3, 1], "1,3"), ([0, 1, 2, 3, 7, 9, 10], "0-3,7,9-10"),
                 ([5, 6, 8], "5-6,8"), ([2, 4, 5, 6, 11], "2,4-6,11")]
        for tasks, expected in cases:
            with self.subTest(tasks=tasks):
                self.assertEqual(sweep_parts.array_list(tasks), expected)


class Damage(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def damage(self, points, rows):
        path = os.path.join(self.folder.name, "part.csv")
        with open(path, "wb") as file:
            file.write(sweep_parts.HEADER.encode() + rows)
        return sweep_parts.damage(path, points.splitlines(True))

    def test_a_zero_keeps_its_sign(self):
        cases = [
            (b"-0,0.5\n", b"-0,0.5,0,-0,5.5,1,0,-nan,9\n", None),
            (b"0,0.5\n", b"-0,0.5,0,-0,5.5,1,0,-nan,9\n", "line 2 is not the point 0,0.5"),
            (b"-0,0.5\n", b"0,0.5,0,0,5.5,1,0,nan,9\n", "line 2 is not the point -0,0.5"),
            (b"0.5,-0.0\n", b"0.5,0,0,0.5,1,1,0,-1,1\n", "line 2 is not the point 0.5,-0.0"),
            (b" -0 ,\t0.5\r\n", b"-0,0.5,0,-0,5.5,1,0,-nan,9\n", None),  # a design's blanks and CR LF
        ]
        for points, rows, expected in cases:
            with self.subTest(points=points, rows=rows):
                self.assertEqual(self.damage(points, rows), expected)

    def test_a_point_that_is_no_number_is_damage(self):
        # A part written over: each is found, none stops the sweep.
        rows = [b"\0\0\0\0,0.5,0,0.5,1,1,0,-1,1\n", b",,1,,,,,,\n", b"0.5x,0.5,0,0.5,1,1,0,-1,1\n",
                b"0.5.5,0.5,1,,,,,,\n", b"1_0,0.5,1,,,,,,\n", b" 0.5,0.5,1,,,,,,\n", b"0.5,nan,1,,,,,,\n"]
        for row in rows:
            with self.subTest(row=row):
                self.assertIsNotNone(self.damage(b"0.5,0.5\n", row))
        self.assertIsNone(self.damage(b"0.5,0.5\n", b"0.5,0.5,1,,,,,,\n"))


class SweepJson(unittest.TestCase):
    def test_it_is_on_the_disk_before_it_takes_the_name(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        path = os.path.join(folder.name, "sweep.json")
        done = []
        real_fsync, real_replace = os.fsync, os.replace

        def fsync(descriptor):
            done.append(("fsync", os.readlink(f"/proc/self/fd/{descriptor}")))
            real_fsync(descriptor)

        def replace(source, target):
            done.append(("replace", target))
            real_replace(source, target)
        with mock.patch.object(sweep_parts.os, "fsync", fsync), mock.patch.object(sweep_parts.os, "replace", replace):
            sweep_parts.write_json(path, {"id": "x"})
        self.assertEqual(done, [("fsync", path + ".tmp"), ("replace", path)])


class Results(unittest.TestCase):
    def test_no_temporary_is_left_when_the_second_cannot_be_made(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        made = []

        def mkstemp(*args, **kwargs):
            if made:
                raise OSError(28, "No space left on device")
            made.append(real(*args, **kwargs))
            return made[-1]
        real = tempfile.mkstemp
        results = os.path.join(folder.name, "results.csv")
        with mock.patch.object(sweep_parts.tempfile, "mkstemp", mkstemp):
            with self.assertRaisesRegex(sweep_parts.SweepError, f"^cannot write {results}: No space left on device$"):
                with sweep_parts.Results(results):
                    pass
        self.assertEqual(len(made), 1)
        os.close(made[0][0])
        self.assertEqual(os.listdir(folder.name), [])


if __name__ == "__main__":
    unittest.main()
