# SPDX-License-Identifier: MIT
"""The C library, libqel_morvak, through ctypes: the model in this very
process, with the bits of the programs. library() says which file loads;
evaluate_array() evaluates a buffer of points; evaluate_many() and Session
run on it when it loads."""

import array
import ctypes
import gc
import itertools
import os
import sys
import sysconfig
import threading

from .points import checked
from .programs import BATCH_NAME, BUNDLED, LIBRARY_FILE, NAME, executable
from .report import IN_NOTCH, OUTSIDE_SQUARE, ProgramError, Refused, Result

__all__ = ["library", "evaluate_array", "loaded", "evaluate_many", "Evaluator", "ENVIRONMENT"]

# The variable that names the library to load, overriding every other place.
ENVIRONMENT = "QEL_MORVAK_LIBRARY"

INSIDE = 0
IN_NOTCH_VERDICT = 2
NOTCH_FLAG = 1

_new_tuple = tuple.__new__
_FIRST_ROW = (1.0, 0.0)
_ZERO_BYTE = [0]
_ZERO_DOUBLE = [0.0]


def _path_of(library, fallback):
    """The file that the system's loader loaded for a library opened by its
    name (dladdr), or fallback where that cannot be told."""

    # Made here, not at the module's level: a ctypes record does not
    # pickle, and a Dask client may send this module's code by value.
    class _Dl_info(ctypes.Structure):
        _fields_ = [("dli_fname", ctypes.c_char_p), ("dli_fbase", ctypes.c_void_p),
                    ("dli_sname", ctypes.c_char_p), ("dli_saddr", ctypes.c_void_p)]

    try:
        dladdr = ctypes.CDLL(None).dladdr
        dladdr.argtypes = [ctypes.c_void_p, ctypes.POINTER(_Dl_info)]
        info = _Dl_info()
        if dladdr(ctypes.cast(library.qel_morvak_version, ctypes.c_void_p), ctypes.byref(info)):
            return os.path.abspath(os.fsdecode(info.dli_fname))
    except (AttributeError, OSError, TypeError):
        pass
    return fallback


def _open(path):
    """The library at path (or a name for the system's loader), its
    functions typed; OSError when it does not load or is not ours."""
    library = ctypes.CDLL(path)
    try:
        library.qel_morvak_evaluate.argtypes = [ctypes.c_double, ctypes.c_double, ctypes.c_int,
                                                ctypes.POINTER(ctypes.c_double)]
        library.qel_morvak_evaluate.restype = ctypes.c_int
        library.qel_morvak_evaluate_many.argtypes = [ctypes.c_size_t, ctypes.c_void_p, ctypes.c_int,
                                                     ctypes.c_void_p, ctypes.c_void_p]
        library.qel_morvak_evaluate_many.restype = None
        library.qel_morvak_version.argtypes = []
        library.qel_morvak_version.restype = ctypes.c_char_p
    except AttributeError as error:
        raise OSError(f"not the qel_morvak library ({error})") from None
    version = library.qel_morvak_version().decode("ascii", "replace")
    if version.split(".")[0] != "1":
        raise OSError(f"version {version}, not 1.x")
    return library


def _beside_programs():
    """Where an installation's library is, beside its programs: lib/ next
    to bin/ in an unpacked archive or a prefix (also lib64/ and Debian's
    multiarch folder), the very folder of the programs on Windows."""
    places = []
    for name in (BATCH_NAME, NAME):
        try:
            found = os.path.realpath(executable(name, name, bundled=_NOTHING_BUNDLED))
        except ProgramError:
            continue
        folder = os.path.dirname(found)
        if os.name == "nt":
            candidates = [folder]
        else:
            prefix = os.path.dirname(folder)
            candidates = [os.path.join(prefix, "lib"), os.path.join(prefix, "lib64")]
            multiarch = sysconfig.get_config_var("MULTIARCH")
            if multiarch:
                candidates.append(os.path.join(prefix, "lib", multiarch))
        for candidate in candidates:
            path = os.path.join(candidate, LIBRARY_FILE)
            if path not in places:
                places.append(path)
    return places


class _NothingBundled:
    def get(self, name):
        return None


_NOTHING_BUNDLED = _NothingBundled()


def find(environ=None, bundled=BUNDLED):
    """(path, library) of the library that loads, looked for in this
    order: the path in QEL_MORVAK_LIBRARY, which overrides all else; the
    library that the wheel installed with this module; LIBRARY_FILE through
    the system's loader (as the Debian package installs it); the library
    beside an installation's programs. ProgramError, saying where it
    looked, when none loads."""
    environ = os.environ if environ is None else environ
    override = environ.get(ENVIRONMENT)
    if override:
        try:
            return os.path.abspath(override), _open(override)
        except OSError as error:
            raise ProgramError(f"cannot load the qel_morvak library {override} "
                               f"(from {ENVIRONMENT}): {error}") from None
    tried = []
    wheel = bundled.get(LIBRARY_FILE)
    if wheel is None:
        tried.append("none installed with this module")
    else:
        try:
            return wheel, _open(wheel)
        except OSError as error:
            tried.append(f"{wheel}: {error}")
    try:
        library = _open(LIBRARY_FILE)
        return _path_of(library, LIBRARY_FILE), library
    except OSError as error:
        tried.append(f"{LIBRARY_FILE} through the system's loader: {error}")
    for path in _beside_programs():
        if not os.path.exists(path):
            tried.append(f"{path}: no such file")
            continue
        try:
            return path, _open(path)
        except OSError as error:
            tried.append(f"{path}: {error}")
    raise ProgramError(f"no qel_morvak library loads ({ENVIRONMENT} is not set; "
                       + "; ".join(tried) + ")")


class _Loaded:
    """The library, looked for once (the first call that needs it), under a
    lock so that threads that ask at once look once. Pickled as a new one
    that has looked for nothing yet: each machine finds its own."""

    def __init__(self):
        self._lock = threading.Lock()
        self._found = None

    def __reduce__(self):
        return (_Loaded, ())

    def get(self):
        """(path, library), or (None, the ProgramError that says why none)."""
        found = self._found
        if found is None:
            with self._lock:
                if self._found is None:
                    try:
                        self._found = find()
                    except ProgramError as error:
                        self._found = (None, error)
                found = self._found
        return found


_LOADED = _Loaded()


def loaded():
    """(path, library) of the library this module uses, or (None, None)."""
    path, library = _LOADED.get()
    return (path, library) if path is not None else (None, None)


def library():
    """The path of the C library that this module loads, libqel_morvak
    (LIBRARY_FILE). It is looked for once, in this order:

      1. the path in the environment variable QEL_MORVAK_LIBRARY, which
         overrides all else (when it does not load, none is used);
      2. the library that the wheel installed with this module;
      3. libqel_morvak.so.1 through the system's loader, as the Debian
         package installs it (LD_LIBRARY_PATH and the loader's cache);
      4. the library beside an installation's programs: lib/ beside the
         bin/ that holds qel_morvak_batch or qel_morvak on PATH.

    Raises ProgramError, saying where it looked, when none loads; then
    evaluate_many() and Session run the batch program instead.
    """
    path, found = _LOADED.get()
    if path is None:
        raise found
    return path


def _needed():
    path, found = _LOADED.get()
    if path is None:
        raise found
    return found


# evaluate_array

def _numpy_of(points):
    """NumPy, when points is a NumPy array (NumPy is then imported
    already); else None."""
    numpy = sys.modules.get("numpy")
    if numpy is not None and isinstance(points, numpy.ndarray):
        return numpy
    return None


def _nan_point(pairs_of, first_nan):
    """The ValueError for the first NaN point."""
    x1, x2 = pairs_of(first_nan)
    which = "x1" if x1 != x1 else "x2"
    return ValueError(f"point {first_nan} is ({x1!r}, {x2!r}): {which} cannot be NaN: "
                      f"it is no point")


def _numpy_points(numpy, points):
    """The count of an (n, 2) float64 NumPy array, checked."""
    if points.dtype != numpy.float64 or not points.dtype.isnative:
        raise ValueError(f"points must be an array of float64 (in this machine's byte order), "
                         f"not of {points.dtype}")
    if points.ndim != 2 or points.shape[1] != 2:
        raise ValueError(f"points must be an array of shape (n, 2), not {points.shape}")
    if not points.flags.c_contiguous:
        raise ValueError("points must be a C-contiguous array: numpy.ascontiguousarray() makes one")
    count = points.shape[0]
    smallest = points.min() if count else 0.0
    if smallest != smallest:  # NaN where any point is
        first = int(numpy.flatnonzero(numpy.isnan(points).any(axis=1))[0])
        raise _nan_point(lambda i: (float(points[i, 0]), float(points[i, 1])), first)
    return count


def _numpy_out(numpy, points, out, count):
    if out is None:
        return numpy.empty(count, numpy.uint8), numpy.empty((count, 6), numpy.float64)
    verdicts, values = _out_pair(out)
    for name, array_, dtype, shape in (("verdicts", verdicts, numpy.uint8, (count,)),
                                       ("values", values, numpy.float64, (count, 6))):
        if not isinstance(array_, numpy.ndarray):
            raise ValueError(f"out's {name} must be a NumPy array, as the points are, "
                             f"not {type(array_).__name__}")
        if array_.dtype != dtype or not array_.dtype.isnative:
            raise ValueError(f"out's {name} must be an array of {numpy.dtype(dtype)}, not of {array_.dtype}")
        if array_.shape != shape:
            raise ValueError(f"out's {name} must have the shape {shape}, not {array_.shape}")
        if not array_.flags.c_contiguous or not array_.flags.writeable:
            raise ValueError(f"out's {name} must be a C-contiguous, writeable array")
    if (numpy.may_share_memory(verdicts, values) or numpy.may_share_memory(points, values)
            or numpy.may_share_memory(points, verdicts)):
        raise ValueError("out's arrays must not overlap each other or the points")
    return verdicts, values


def _out_pair(out):
    try:
        verdicts, values = out
    except (TypeError, ValueError):
        raise ValueError("out must be a pair (verdicts, values)") from None
    return verdicts, values


def _buffer_points(view):
    """(count, the doubles as a flat memoryview) of a buffer of float64
    pairs, checked."""
    if view.format not in ("d", "@d", "=d") or view.itemsize != 8:
        raise ValueError(f"points must be a buffer of doubles (format 'd'), not of format {view.format!r}")
    if not view.c_contiguous:
        raise ValueError("points must be a C-contiguous buffer")
    if view.ndim == 2 and view.shape[1] == 2:
        count = view.shape[0]
    elif view.ndim == 1 and view.shape[0] % 2 == 0:
        count = view.shape[0] // 2
    elif view.ndim == 1:
        raise ValueError(f"points must hold x1 and x2 of each point: an even number of doubles, "
                         f"not {view.shape[0]}")
    else:
        raise ValueError(f"points must be a buffer of shape (n, 2) or (2n,), not {view.shape}")
    flat = view.cast("B").cast("d") if view.ndim != 1 else view
    total = sum(flat)  # NaN only where a point is NaN, or +inf meets -inf
    if total != total:
        for index in range(count):
            if flat[2 * index] != flat[2 * index] or flat[2 * index + 1] != flat[2 * index + 1]:
                raise _nan_point(lambda i: (flat[2 * i], flat[2 * i + 1]), index)
    return count, flat


def _buffer_out(out, count):
    if out is None:
        return array.array("B", _ZERO_BYTE) * count, array.array("d", _ZERO_DOUBLE) * (6 * count)
    verdicts, values = _out_pair(out)
    for name, given, kind, items in (("verdicts", verdicts, "B", count), ("values", values, "d", 6 * count)):
        try:
            view = memoryview(given)
        except TypeError:
            raise ValueError(f"out's {name} must be a buffer, such as array('{kind}'), "
                             f"not {type(given).__name__}") from None
        with view:
            if view.format not in (kind, "@" + kind, "=" + kind):
                raise ValueError(f"out's {name} must be a buffer of format '{kind}', not {view.format!r}")
            if view.readonly or not view.c_contiguous:
                raise ValueError(f"out's {name} must be a writeable, C-contiguous buffer")
            if view.nbytes != items * view.itemsize:
                raise ValueError(f"out's {name} must hold {items} items, not {view.nbytes // view.itemsize}")
    return verdicts, values


def _address(buffer, writeable):
    """A ctypes object over a buffer's memory (keep it while the address
    is used), without a copy; a copy of a read-only one to read from."""
    view = memoryview(buffer)
    size = view.nbytes
    kind = ctypes.c_char * size
    if view.readonly:
        if writeable:
            raise ValueError("out's arrays must be writeable")
        return kind.from_buffer_copy(view)
    return kind.from_buffer(view)


def evaluate_array(points, notch=False, out=None):
    """Evaluates n points in this process, through the C library: returns
    (verdicts, values).

    points   n pairs of doubles: a NumPy array of shape (n, 2) and dtype
             float64, C-contiguous; any other C-contiguous buffer of 2n
             doubles (array('d'), a memoryview), shape (n, 2) or (2n,):
             these are read where they are, without a copy. Any other
             iterable of pairs (x1, x2) of numbers is taken as
             evaluate_many() takes it.
    notch    the domain rules of -n: X1 - X2 > 0.95 is refused too
    out      (verdicts, values) to fill instead of new arrays, as NumPy's
             ufuncs take out=: for NumPy points, NumPy arrays of uint8,
             shape (n,), and of float64, shape (n, 6), C-contiguous;
             otherwise writeable buffers of n bytes (format 'B') and of 6n
             doubles (format 'd'). They are returned.

    verdicts holds a verdict a point: 0 evaluated, 1 outside the unit
    square, 2 in the notch (notch=True). values holds six doubles a point,
    F1, F2, dF1/dX1, dF1/dX2, dF2/dX1, dF2/dX2, with the very bits that
    qel_morvak_batch prints; a refused point's six are quiet NaNs. For NumPy
    points they are a uint8 array of shape (n,) and a float64 array of
    shape (n, 6); for other points array('B') and array('d') (6n, row by
    row). NumPy is imported by the caller, never here.

    Raises ValueError, before anything is computed, for points or out of
    another type, shape or length, not C-contiguous, or holding a NaN
    point (named by its index), a bool, or anything else that is no
    point; ProgramError when no library loads (see library()).
    """
    flags = NOTCH_FLAG if notch else 0
    numpy = _numpy_of(points)
    keep = []
    if numpy is not None:
        count = _numpy_points(numpy, points)
        verdicts, values = _numpy_out(numpy, points, out, count)
        function = _needed().qel_morvak_evaluate_many
        if count:
            function(count, points.ctypes.data, flags, verdicts.ctypes.data, values.ctypes.data)
        return verdicts, values
    try:
        view = memoryview(points)
    except TypeError:
        view = None
    if view is not None:
        count, flat = _buffer_points(view)
        source = _address(flat, False) if count else None
    else:
        try:
            given = list(points)
        except TypeError:
            raise ValueError(f"points must be a buffer or an iterable of pairs, "
                             f"not {type(points).__name__}") from None
        _, doubles = checked(given, 0)
        count = len(given)
        coordinates = array.array("d", doubles)
        source = _address(coordinates, False) if count else None
    verdicts, values = _buffer_out(out, count)
    function = _needed().qel_morvak_evaluate_many
    if count:
        keep = [_address(verdicts, True), _address(values, True)]
        function(count, ctypes.addressof(source), flags,
                 ctypes.addressof(keep[0]), ctypes.addressof(keep[1]))
    return verdicts, values


# evaluate_many and Session, in this process

def evaluate_many(library_, points, notch):
    """Every point through the library: a list of Result or None, as the
    batch process gives them. All the points are checked first."""
    if not isinstance(points, (list, tuple)):
        points = list(points)
    pairs, doubles = checked(points, 0)
    count = len(pairs)
    if not count:
        return []
    coordinates = array.array("d", doubles)
    # Memory the system gives zeroed, as it is touched: nothing to fill.
    verdicts = bytearray(count)
    space = bytearray(48 * count)
    library_.qel_morvak_evaluate_many(
        count, coordinates.buffer_info()[0], NOTCH_FLAG if notch else 0,
        ctypes.addressof(ctypes.c_char.from_buffer(verdicts)),
        ctypes.addressof(ctypes.c_char.from_buffer(space)))
    values = memoryview(space).cast("d")
    inside = verdicts.count(INSIDE)
    # dF1/dX1 and dF1/dX2 are the model's constants 1 and +0 wherever a
    # point is evaluated (the library's tests hold it to the batch
    # program's rows): one tuple serves them all, and a million results
    # take less memory and time.
    first_rows = itertools.repeat(_FIRST_ROW)
    made = map(_new_tuple, itertools.repeat(Result), zip(
        pairs, zip(values[0::6], values[1::6]), zip(first_rows, zip(values[4::6], values[5::6]))))
    # The collector would walk every result made so far, again and again,
    # for objects that cannot form a cycle: it waits until they are made.
    collecting = gc.isenabled()
    gc.disable()
    try:
        if inside != count:
            return [None if verdict else result for verdict, result in zip(verdicts, made)]
        return list(made)
    finally:
        if collecting:
            gc.enable()


class Evaluator:
    """A Session's evaluations in this process: one call of the library a
    point."""

    def __init__(self, path, library_, notch):
        self.path = path
        self._flags = NOTCH_FLAG if notch else 0
        self._evaluate = library_.qel_morvak_evaluate
        self._six = ctypes.c_double * 6
        self._closed = False

    def evaluate(self, x1, x2):
        if self._closed:
            raise ProgramError(f"the session of {self.path} is closed")
        result = self._six()
        verdict = self._evaluate(x1, x2, self._flags, result)
        if verdict:
            raise Refused(IN_NOTCH if verdict == IN_NOTCH_VERDICT else OUTSIDE_SQUARE)
        f1, f2, d11, d12, d21, d22 = result
        return _new_tuple(Result, ((x1, x2), (f1, f2), ((d11, d12), (d21, d22))))

    def close(self):
        self._closed = True

    def describe(self):
        return f"in this process, on {self.path}" + (", closed" if self._closed else "")
