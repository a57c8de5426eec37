# SPDX-License-Identifier: MIT
"""What the calls take as a point, a time limit and a set of points.
Whatever cannot be a point or a time limit is a ValueError, raised before
anything is computed where the points are at hand; a number that is a point,
however far outside the domain, is the domain rules' to refuse."""

import collections.abc
import itertools
import math
import reprlib

__all__ = ["is_bool", "coordinate", "coordinate_text", "limit", "checked", "pair", "at_hand",
           "blocks",
           "POINTS_A_BLOCK"]

# Points are checked, and written to a batch process, this many at a time.
POINTS_A_BLOCK = 4096


def is_bool(value):
    # numpy.bool_ (numpy.bool since NumPy 2) is no subclass of bool.
    return type(value).__name__ in ("bool", "bool_")


def coordinate(value, name):
    """The double that the program reads for a coordinate given as a number
    (anything float() takes, but a bool), or ValueError."""
    if is_bool(value):
        raise ValueError(f"{name} must be a number, not {value!r}")
    try:
        x = float(value)
    except OverflowError:
        # An integer beyond the doubles: the program reads its digits as an
        # infinity, as it reads "1e999", and refuses it.
        return -math.inf if value < 0 else math.inf
    except (TypeError, ValueError):
        raise ValueError(f"{name} must be a number, not {reprlib.repr(value)}") from None
    if x != x:
        raise ValueError(f"{name} cannot be NaN: the program has no way to read it")
    return x


def coordinate_text(x):
    """A coordinate's text for the program: the float's repr, the shortest
    text that reads back as the same double (the program's reader rounds
    correctly). An infinity, which has no such text, is written as a number
    too large for a double: the program reads it as that infinity."""
    if x in (math.inf, -math.inf):
        return "-1e999" if x < 0 else "1e999"
    return repr(x)


def limit(timeout):
    """Seconds to wait, or None for no limit. ValueError unless a positive
    number (an infinity is no limit)."""
    if timeout is None:
        return None
    try:
        if is_bool(timeout):
            raise TypeError
        seconds = float(timeout)
    except OverflowError:
        seconds = math.inf if timeout > 0 else -math.inf
    except (TypeError, ValueError):
        raise ValueError(f"timeout must be a number of seconds or None, "
                         f"not {reprlib.repr(timeout)}") from None
    if not seconds > 0:
        raise ValueError(f"timeout must be more than 0 seconds, not {reprlib.repr(timeout)}")
    return None if seconds == math.inf else seconds


def checked(block, first):
    """The points of a block, whose first point has the index first, as
    (pairs, doubles): a tuple of the two doubles that the program reads for
    each point, and all the coordinates one after the other. ValueError,
    naming the point's index and value, for the first that is no point.

    Tuples or lists of two floats, the common case, are seen at C speed,
    and tuples serve as the results' points as they are (a NumPy array's
    tolist() gives lists). Any other point is taken apart once, so that a
    point given as an iterator is read once."""
    kinds = set(map(type, block))
    if kinds == {list}:
        block = list(map(tuple, block))
        kinds = {tuple}
    if kinds == {tuple} and set(map(len, block)) == {2}:
        doubles = list(itertools.chain.from_iterable(block))
        if set(map(type, doubles)) == {float}:
            # A sum of floats is NaN only when a term is (or where +inf
            # meets -inf): then the slow way below finds which.
            total = sum(doubles)
            if total == total:
                return block, doubles
    pairs = [pair(point, index) for index, point in enumerate(block, first)]
    return pairs, list(itertools.chain.from_iterable(pairs))


def pair(point, index):
    """One point as the pair of doubles that the program reads, or
    ValueError naming it."""
    try:
        if isinstance(point, (str, bytes)):
            raise TypeError
        items = tuple(point)
    except TypeError:
        items = None
    shown = reprlib.repr(point if items is None or type(point) in (tuple, list) else items)
    if items is None or len(items) != 2:
        raise ValueError(f"point {index} is {shown}: a point must be a pair (x1, x2)")
    try:
        return coordinate(items[0], "x1"), coordinate(items[1], "x2")
    except ValueError as error:
        raise ValueError(f"point {index} is {shown}: {error}") from None


def at_hand(points):
    """Whether the points are all at hand, to be checked before anything
    runs: a sequence, not an iterator."""
    return isinstance(points, collections.abc.Sequence) and not isinstance(points, (str, bytes))


def blocks(points):
    """The points as checked blocks (see checked): all checked at once,
    before anything runs, when they are a sequence at hand; else checked as
    each block is read."""
    if at_hand(points):
        return [checked(points[start:start + POINTS_A_BLOCK], start)
                for start in range(0, len(points), POINTS_A_BLOCK)]
    return _streamed(iter(points))


def _streamed(iterator):
    start = 0
    while True:
        block = list(itertools.islice(iterator, POINTS_A_BLOCK))
        if not block:
            return
        yield checked(block, start)
        start += len(block)
