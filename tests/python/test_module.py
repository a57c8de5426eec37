#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Tests of the Python module qel_morvak against the test vectors and the
program itself.

    QEL_MORVAK_PROGRAM=build/default/src/qel_morvak PYTHONPATH=python \\
        python3 tests/python/test_module.py

QEL_MORVAK_PROGRAM is the program to run (default: the module's own choice,
the program installed with it or qel_morvak on PATH); the module is whichever
`import qel_morvak` finds, so an installed one is tested by leaving
PYTHONPATH unset. QEL_MORVAK_VECTORS is the vectors' folder (default:
tests/vectors beside this folder). Standard library only (cloudpickle, where
it is installed, for one test). test_batch.py tests the batch calls.
"""

import json
import math
import os
import pydoc
import random
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from decimal import Decimal
from fractions import Fraction

import qel_morvak

from stand_ins import StandInFolder

HERE = os.path.dirname(os.path.abspath(__file__))
VECTORS = os.environ.get("QEL_MORVAK_VECTORS") or os.path.join(HERE, os.pardir, "vectors")
PROGRAM = os.environ.get("QEL_MORVAK_PROGRAM") or None
if PROGRAM is not None and os.path.dirname(PROGRAM):
    PROGRAM = os.path.abspath(PROGRAM)  # some tests run in the vectors' folder
POSIX = os.name == "posix"

with open(os.path.join(VECTORS, "expected.json")) as file:
    EXPECTED = json.load(file)["vectors"]


def output_text(name):
    with open(os.path.join(VECTORS, name), "rb") as file:
        return file.read().decode("ascii")


def alive(pid):
    """Whether a process runs (a zombie, dead but not yet waited for by
    its parent, does not)."""
    try:
        with open(f"/proc/{pid}/stat") as file:
            return file.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False
    except OSError:  # no /proc
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return False
        return True


def assertNoChildren(case):
    """Every process this one started has been waited for: none runs on,
    none is left a zombie."""
    if POSIX:
        with case.assertRaises(ChildProcessError, msg="a child process is left"):
            os.waitpid(-1, os.WNOHANG)


def number(value):
    """A number of expected.json: a JSON number, or the text of -inf or nan."""
    return float(value)


def flat(result):
    return [*result.point, *result.f, *result.jacobian[0], *result.jacobian[1]]


def runs():
    """Every vector and option: (label, vector, option, expected run)."""
    for name, vector in sorted(EXPECTED.items()):
        for option, run in sorted(vector["runs"].items()):
            yield f"{name} {option or 'without -n'}", vector, option, run


class Case(unittest.TestCase):
    def assertSameNumbers(self, actual, expected, texts=None):
        """Equal as doubles, NaN equal to NaN, and the sign of a zero or an
        infinity as the report prints it."""
        self.assertEqual(len(actual), len(expected))
        for i, (a, e) in enumerate(zip(actual, expected)):
            self.assertIsInstance(a, float)
            if math.isnan(e):
                self.assertTrue(math.isnan(a), f"number {i}: {a!r} is not nan")
            else:
                self.assertEqual(a, e, f"number {i}")
            if texts is not None and not math.isnan(e):
                self.assertEqual(math.copysign(1.0, a) < 0, texts[i].startswith("-"), f"sign of number {i}")


class ParseReport(Case):
    def test_every_vector_output(self):
        for label, vector, option, run in runs():
            for line_end in ("\n", "\r\n"):  # as on Linux, as on Windows
                text = output_text(run["output"]).replace("\n", line_end)
                with self.subTest(label, line_end=repr(line_end)):
                    if run["status"] == 0:
                        result = qel_morvak.parse_report(text)
                        self.assertSameNumbers(flat(result), [number(v) for v in run["numbers"]], run["texts"])
                    elif run["message"].startswith(qel_morvak.REFUSAL):
                        with self.assertRaises(qel_morvak.Refused) as caught:
                            qel_morvak.parse_report(text)
                        self.assertEqual(str(caught.exception), run["message"])
                    else:
                        with self.assertRaises(qel_morvak.ProgramError) as caught:
                            qel_morvak.parse_report(text)
                        self.assertIn(run["message"], str(caught.exception))

    def test_what_is_not_a_report(self):
        report = output_text("template.out")
        lines = report.split("\n")
        cases = {
            "empty": "",
            "cut after line 6": "\n".join(lines[:6]) + "\n",
            "cut at the end": report[:-1],
            "a line more": report + "\n",
            "a number one digit short": report.replace("3.841688e+000", "3.84168e+000 "),
            "two-digit exponent": report.replace("3.841688e+000", " 3.841688e+00"),
            "shifted one column": report.replace("Function:  ", "Function:   ", 1),
            "no sign columns": report.replace("Function:  5.000000e-001  3.841688e+000",
                                              "Function: 5.000000e-001 3.841688e+000"),
            "the point's bracket lost": report.replace("].", ".", 1),
            "the usage": subprocess.run([qel_morvak.program(PROGRAM)], stdout=subprocess.PIPE,
                                        text=True).stdout,
        }
        for label, text in cases.items():
            with self.subTest(label):
                with self.assertRaises(qel_morvak.ProgramError):
                    qel_morvak.parse_report(text)


class Evaluate(Case):
    def test_every_vector_point(self):
        """The point each vector's script sets, given as numbers, gives that
        vector's output: the same report or the same refusal."""
        for label, vector, option, run in runs():
            if vector["read"] is None:
                continue
            x1, x2 = (float(x) for x in vector["read"])
            with self.subTest(label):
                if run["status"] == 0:
                    result = qel_morvak.evaluate(x1, x2, notch=option == "-n", program=PROGRAM)
                    self.assertSameNumbers(flat(result), [number(v) for v in run["numbers"]], run["texts"])
                else:
                    with self.assertRaises(qel_morvak.Refused) as caught:
                        qel_morvak.evaluate(x1, x2, notch=option == "-n", program=PROGRAM)
                    self.assertEqual(str(caught.exception), run["message"])

    def test_random_points_agree_with_the_program(self):
        """Points inside, outside and in the notch; each result equals the
        program's own report on a script file, read here by columns."""
        rng = random.Random(23)
        program = qel_morvak.program(PROGRAM)
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "point.txt")
            for _ in range(40):
                x1, x2 = rng.uniform(-0.1, 1.1), rng.uniform(-0.1, 1.1)
                notch = rng.random() < 0.5
                with open(path, "w") as file:
                    file.write(qel_morvak.SCRIPT.format(x1=repr(x1), x2=repr(x2)))
                run = subprocess.run([program, *(["-n"] if notch else []), path],
                                     stdout=subprocess.PIPE, text=True)
                with self.subTest(x1=x1, x2=x2, notch=notch):
                    if run.returncode == 1:
                        with self.assertRaises(qel_morvak.Refused) as caught:
                            qel_morvak.evaluate(x1, x2, notch, program=PROGRAM)
                        self.assertEqual(str(caught.exception), run.stdout.strip("\n"))
                        continue
                    self.assertEqual(run.returncode, 0)
                    lines = run.stdout.splitlines()
                    expected = [float(v) for v in lines[1][len("Solving in ["):-2].split(", ")]
                    for line in lines[5:8]:
                        expected += [float(line[10:24]), float(line[25:39])]
                    result = qel_morvak.evaluate(x1, x2, notch, program=PROGRAM)
                    self.assertSameNumbers(flat(result), expected)

    def test_an_infinite_point_is_refused_and_nan_is_an_error(self):
        with self.assertRaises(qel_morvak.Refused):
            qel_morvak.evaluate(0.5, math.inf, program=PROGRAM)
        with self.assertRaises(qel_morvak.Refused):
            qel_morvak.evaluate(-math.inf, 0.5, program=PROGRAM)
        with self.assertRaises(ValueError):
            qel_morvak.evaluate(math.nan, 0.5, program=PROGRAM)

    def test_no_program(self):
        missing = os.path.join(tempfile.gettempdir(), "no-such-folder-qel", "qel_morvak")
        with self.assertRaises(qel_morvak.ProgramError) as caught:
            qel_morvak.evaluate(0.5, 0.5, program=missing)
        self.assertIn(f"cannot run {missing}", str(caught.exception))
        with self.assertRaises(qel_morvak.ProgramError) as caught:
            qel_morvak.program(missing)
        self.assertEqual(str(caught.exception), f"cannot run {missing}: no executable file at that path")
        with self.assertRaises(qel_morvak.ProgramError) as caught:
            qel_morvak.program("no-such-program-qel-morvak")
        self.assertEqual(str(caught.exception), "cannot run no-such-program-qel-morvak: not found on PATH")


@unittest.skipUnless(POSIX, "stand-in programs are shell scripts")
class StandIns(StandInFolder, Case):
    """Programs that misbehave, as shell scripts: each failure is a
    ProgramError of one line, never a Result or a Refused."""

    def test_failures(self):
        report = output_text("template.out")
        cases = {
            "another status": ("exit 3", "exit status 3"),
            "killed": ("kill -KILL $$", "killed by signal 9"),
            "status 1, not a refusal": ("printf '\\nError: invalid input file format.\\n\\n'; exit 1",
                                        "Error: invalid input file format."),
            "status 1, no output": ("exit 1", "no message"),
            "status 1, a complaint on standard error": ("echo 'usage: program [-n]' >&2; exit 1",
                                                       "failed at (0.5, 0.5): usage: program [-n]"),
            "status 2, a complaint on standard error": ("echo 'no memory' >&2; exit 2",
                                                       "with exit status 2: no memory"),
            "status 0, no output": ("exit 0", "does not parse"),
            "status 0, a refusal": (f"printf '%s' '{output_text('above_one_ulp.out')}'", "Error: input point"),
            "another point": (f"printf '%s' '{report}'", "another point"),
            "too slow": ("sleep 5", "did not finish within 0.5 s"),
        }
        for label, (body, words) in cases.items():
            with self.subTest(label):
                program = self.stand_in(body)
                x1 = 0.25 if label == "another point" else 0.5
                with self.assertRaises(qel_morvak.ProgramError) as caught:
                    qel_morvak.evaluate(x1, 0.5, program=program, timeout=0.5)
                self.assertIn(words, str(caught.exception))
                self.assertNotIn("\n", str(caught.exception))

    def started_child(self, body):
        """A stand-in that starts `sleep 60` in the background, writing its
        process id to a file, then does body; and the way to read that id.
        The sleep is ended after the test whatever happens."""
        pid_file = os.path.join(self.folder, "child.pid")
        program = self.stand_in(f"sleep 60 & echo $! > {pid_file}\n{body}")

        def child():
            with open(pid_file) as file:
                return int(file.read())

        def end_child():
            try:
                os.kill(child(), signal.SIGKILL)
            except (OSError, ValueError):
                pass

        self.addCleanup(end_child)
        return program, child

    def test_a_timeout_ends_the_programs_own_children(self):
        program, child = self.started_child("wait")
        with self.assertRaises(qel_morvak.ProgramError) as caught:
            qel_morvak.evaluate(0.5, 0.5, program=program, timeout=0.5)
        self.assertIn("did not finish within 0.5 s", str(caught.exception))
        pid = child()
        deadline = time.monotonic() + 10
        while alive(pid) and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertFalse(alive(pid), "the program's child runs on after the timeout")
        assertNoChildren(self)

    def test_a_child_left_running_with_the_output_open_does_not_hold_the_run(self):
        report = output_text("template.out")
        program, _ = self.started_child(f"printf '%s' '{report}'")
        result = qel_morvak.evaluate(0.5, 0.5, program=program, timeout=30)
        self.assertEqual(result.f, (0.5, 3.841688))
        assertNoChildren(self)

    def test_endless_output_is_no_report(self):
        program = self.stand_in("yes")
        with self.assertRaises(qel_morvak.ProgramError) as caught:
            qel_morvak.evaluate(0.5, 0.5, program=program)
        self.assertIn("no report", str(caught.exception))
        assertNoChildren(self)

    def test_the_script_holds_each_numbers_full_repr(self):
        saved = os.path.join(self.folder, "script.txt")
        report = output_text("template.out")
        program = self.stand_in(f'for last; do :; done; cat "$last" > {saved}; printf "%s" \'{report}\'')
        for x in (0.5, 0.1 + 0.2, 5e-324, 1 - 2 ** -53, 7, -0.0):
            with self.subTest(x=x):
                try:
                    qel_morvak.evaluate(0.5, x, program=program)
                except qel_morvak.ProgramError:
                    pass  # the report shows 0.5, not x: only the script matters here
                with open(saved) as file:
                    script = file.read()
                self.assertEqual(script, qel_morvak.SCRIPT.format(x1="0.5", x2=repr(float(x))))


class Arguments(Case):
    """What cannot be a point, a limit or a program is a ValueError before
    anything runs; a number, however large, is the program's to refuse."""

    def test_what_cannot_be_a_point_or_a_limit(self):
        cases = {
            "x1 a bool": ((True, 0.5), {}),
            "x2 a bool": ((0.5, False), {}),
            "x1 None": ((None, 0.5), {}),
            "x2 a complex": ((0.5, 1j), {}),
            "x1 a word": (("half", 0.5), {}),
            "x2 NaN": ((0.5, math.nan), {}),
            "x1 NaN as text": (("nan", 0.5), {}),
            "a negative timeout": ((0.5, 0.5), {"timeout": -1}),
            "a zero timeout": ((0.5, 0.5), {"timeout": 0}),
            "a NaN timeout": ((0.5, 0.5), {"timeout": math.nan}),
            "a bool timeout": ((0.5, 0.5), {"timeout": True}),
            "a word timeout": ((0.5, 0.5), {"timeout": "soon"}),
            "an empty program": ((0.5, 0.5), {"program": ""}),
        }
        for label, (point, options) in cases.items():
            with self.subTest(label):
                options.setdefault("program", PROGRAM)
                with self.assertRaises(ValueError):
                    qel_morvak.evaluate(*point, **options)
        with self.assertRaises(ValueError):
            qel_morvak.program("")

    def test_numbers_of_every_kind_are_points(self):
        cases = {
            "an integer beyond the doubles": ((10 ** 400, 0.5), None),
            "a negative one": ((0.5, -10 ** 400), None),
            "a Decimal beyond the doubles": ((Decimal("1e400"), 0.5), None),
            "a text beyond the doubles": (("1e999", 0.5), None),
            "integers": ((1, 0), (1.0, 0.0)),
            "a Fraction and a Decimal": ((Fraction(1, 4), Decimal("0.75")), (0.25, 0.75)),
            "texts": (("0.25", " 0.75 "), (0.25, 0.75)),
        }
        for label, (point, read) in cases.items():
            with self.subTest(label):
                if read is None:
                    with self.assertRaises(qel_morvak.Refused):
                        qel_morvak.evaluate(*point, program=PROGRAM)
                else:
                    self.assertEqual(qel_morvak.evaluate(*point, program=PROGRAM).point, read)

    def test_limits_that_are_no_limit(self):
        limits = {"None": None, "inf": math.inf, "beyond the doubles": 10 ** 400, "60": 60}
        for label, timeout in limits.items():
            with self.subTest(label):
                self.assertEqual(qel_morvak.evaluate(0.5, 0.5, program=PROGRAM, timeout=timeout).f[0], 0.5)

    def test_a_missing_program_reads_the_same_from_every_call(self):
        missing = os.path.join(tempfile.gettempdir(), "no-such-folder-qel", "qel_morvak")
        calls = {
            "program": lambda: qel_morvak.program(missing),
            "evaluate": lambda: qel_morvak.evaluate(0.5, 0.5, program=missing),
            "evaluate_many": lambda: qel_morvak.evaluate_many([(0.5, 0.5)], program=missing),
            "Session": lambda: qel_morvak.Session(program=missing),
        }
        for label, call in calls.items():
            with self.subTest(label):
                with self.assertRaises(qel_morvak.ProgramError) as caught:
                    call()
                self.assertEqual(str(caught.exception),
                                 f"cannot run {missing}: no executable file at that path")


class ModuleItself(Case):
    def test_help_shows_one_result_class(self):
        self.assertEqual([c.__name__ for c in qel_morvak.Result.__mro__], ["Result", "tuple", "object"])
        text = pydoc.render_doc(qel_morvak, renderer=pydoc.plaintext)
        self.assertNotIn("class Result(Result)", text)
        self.assertIn("class Result(builtins.tuple)", text)

    def test_the_bundled_programs_are_looked_for_once_under_a_race(self):
        from qel_morvak import programs
        looked = []

        def slow_find():
            looked.append(1)
            time.sleep(0.05)  # long enough for every thread to arrive
            return {}

        bundled = programs.Bundled(slow_find)
        start = threading.Barrier(8)

        def ask():
            start.wait()
            bundled.get(qel_morvak.NAME)

        threads = [threading.Thread(target=ask) for _ in range(8)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(len(looked), 1)
        self.assertIsNone(bundled.get(qel_morvak.BATCH_NAME))
        self.assertEqual(len(looked), 1)

    def test_the_code_goes_to_dask_workers_by_value(self):
        try:
            import cloudpickle
        except ImportError:
            self.skipTest("cloudpickle is not installed")
        import pickle
        from qel_morvak import c_library, programs
        programs.BUNDLED.get(qel_morvak.NAME)  # the cache filled, as in a client
        c_library.loaded()  # the library looked for, as in a client
        cloudpickle.register_pickle_by_value(qel_morvak)
        self.addCleanup(cloudpickle.unregister_pickle_by_value, qel_morvak)
        for function in (qel_morvak.evaluate, qel_morvak.evaluate_many, qel_morvak.Session):
            with self.subTest(function.__name__):
                copy = pickle.loads(cloudpickle.dumps(function))
                self.assertEqual(copy.__name__, function.__name__)


class RunModule(Case):
    """python -m qel_morvak: the program's own output and exit status."""

    def test_same_as_the_program(self):
        program = qel_morvak.program(PROGRAM)
        env = dict(os.environ)
        # Without a wheel the module runs qel_morvak from PATH: this one.
        env["PATH"] = os.path.dirname(os.path.abspath(program)) + os.pathsep + env.get("PATH", "")
        module_folder = os.path.dirname(os.path.dirname(os.path.abspath(qel_morvak.__file__)))
        env["PYTHONPATH"] = module_folder
        for arguments in ([], ["template.txt"], ["-n", "notch_corner.txt"], ["lower_case.txt"],
                          ["-x", "template.txt"], ["a", "b", "c"]):
            with self.subTest(arguments=arguments):
                direct = subprocess.run([program, *arguments], cwd=VECTORS, stdout=subprocess.PIPE)
                module = subprocess.run([sys.executable, "-m", "qel_morvak", *arguments], cwd=VECTORS,
                                        stdout=subprocess.PIPE, env=env)
                self.assertEqual(module.stdout, direct.stdout)
                self.assertEqual(module.returncode, direct.returncode)


if __name__ == "__main__":
    unittest.main()
