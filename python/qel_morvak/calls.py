# SPDX-License-Identifier: MIT
"""evaluate_many() and Session: the C library in this process when it loads,
else (or with program= given) the batch program, with the same results."""

import threading

from . import batch, c_library
from .points import blocks, coordinate

__all__ = ["evaluate_many", "Session"]


def evaluate_many(points, notch=False, program=None):
    """Evaluates every point: in this process through the C library when it
    loads (see library()), else in one run of the batch program,
    qel_morvak_batch. The results are the same either way.

    points   an iterable of pairs (x1, x2) of numbers (anything float() takes,
             but a bool), such as a list of tuples, a generator, or a NumPy
             array of shape (n, 2); read once. A sequence (a list, a tuple,
             an array) is checked whole before anything runs, and so are all
             the points given to the library; the points of an iterator
             given to the batch process are checked as the process takes
             them
    notch    the domain rules of -n: X1 - X2 > 0.95 is refused too
    program  the batch executable, found as program(program) finds it: it
             runs instead of the library. Default: the library, else the
             batch program installed with this module, else qel_morvak_batch
             on PATH

    Returns a list with one item a point, in order: a Result, or None for a
    point refused (the others are evaluated all the same). Each number is
    the full double, not the report's 7 digits; each equals the report's
    number once rounded to its format. evaluate() runs the program itself,
    a process a point, and remains the way to test a driver of a black box.
    For NumPy arrays in and out, evaluate_array() is faster still.

    Raises ProgramError when the process cannot start, fails, or writes
    anything but a row for each point; ValueError, naming the index and
    the value, for a point that cannot be one (a bool, a NaN, not a pair of
    numbers): before anything runs where the points are checked first,
    else when the point is read, after ending the process. An infinity or
    an integer too large for a double is a point: refused.
    """
    notch = bool(notch)
    if hasattr(points, "tolist"):
        points = points.tolist()  # a NumPy array: Python floats, all at once
    if program is None:
        _, found = c_library.loaded()
        if found is not None:
            return c_library.evaluate_many(found, points, notch)
    return batch.evaluate_many(blocks(points), notch, program)


class Session:
    """Evaluations one at a time, for ask-and-tell optimisers and SciPy:

        with qel_morvak.Session() as session:
            result = session.evaluate(0.25, 0.0)

    Each session.evaluate(x1, x2) is one call of the C library in this
    process when it loads (see library()); else, or with program= given,
    one line written to a batch process, qel_morvak_batch, and one row read
    back. Either way it gives the full doubles, not the report's 7 digits,
    the same as evaluate_many(); evaluate() runs the program itself, a
    process a point, and remains the way to test a driver of a black box.

    notch    the domain rules of -n: X1 - X2 > 0.95 is refused too
    program  the batch executable, found as program(program) finds it: it
             runs instead of the library

    A batch process starts with the Session (ProgramError when it cannot),
    runs in a session of its own, and ends with close(), at the end of a
    with block, when the Session is collected, or when Python exits. Calls
    from several threads take turns. A call interrupted while it waits for
    the process's row (KeyboardInterrupt) ends the process and closes the
    Session: that row can never be taken for another point's.
    """

    def __init__(self, notch=False, program=None):
        notch = bool(notch)
        self._lock = threading.Lock()
        self._way = None
        if program is None:
            path, found = c_library.loaded()
            if found is not None:
                self._way = c_library.Evaluator(path, found, notch)
        if self._way is None:
            self._way = batch.Process(notch, program)
        self._path = self._way.path

    def evaluate(self, x1, x2):
        """F1, F2 and their Jacobian at (x1, x2), full doubles: a Result.

        Raises Refused for a point refused, with the message that
        evaluate() would give; ProgramError when the batch process has
        ended (the Session is closed then) or the session was closed;
        ValueError for an argument that cannot be a coordinate, as
        evaluate() does.
        """
        x1 = x1 if type(x1) is float and x1 == x1 else coordinate(x1, "x1")
        x2 = x2 if type(x2) is float and x2 == x2 else coordinate(x2, "x2")
        with self._lock:
            return self._way.evaluate(x1, x2)

    def close(self):
        """Ends the batch process, if any, and waits for it. Closing a
        closed Session does nothing."""
        with self._lock:
            self._way.close()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def __repr__(self):
        return f"<qel_morvak.Session {self._way.describe()}>"

