# SPDX-License-Identifier: MIT
"""Finding the programs, and the library, that this module runs: the ones a
wheel installed with it, else those on PATH."""

import os
import shutil
import sys
import threading

from .report import ProgramError

__all__ = ["NAME", "BATCH_NAME", "LIBRARY_FILE", "Bundled", "find_bundled", "BUNDLED",
           "executable", "program"]

NAME = "qel_morvak"
BATCH_NAME = "qel_morvak_batch"

# The file name of the shared library, as each system's loader knows it.
if sys.platform == "win32" or sys.platform == "cygwin":
    LIBRARY_FILE = "qel_morvak.dll"
elif sys.platform == "darwin":
    LIBRARY_FILE = "libqel_morvak.1.dylib"
else:
    LIBRARY_FILE = "libqel_morvak.so.1"


class Bundled:
    """The files that the wheel installed with this module, found once by
    find() (reading the metadata costs more than a run), under a lock so
    that threads that ask at once read it once. Pickled (a Dask client may
    send this module's code to its workers by value, and a lock does not
    go) as a new one that has found nothing yet: each machine finds its
    own."""

    def __init__(self, find=None):
        self._find = find
        self._lock = threading.Lock()
        self._found = None

    def __reduce__(self):
        return (Bundled, (self._find,))

    def get(self, name):
        found = self._found
        if found is None:
            with self._lock:
                if self._found is None:
                    self._found = (self._find or find_bundled)()
                found = self._found
        return found.get(name)


def find_bundled():
    """{name: path} of the executables, and of the library (LIBRARY_FILE),
    installed with this very module.

    pip puts the wheel's scripts in the environment's bin (Scripts) folder,
    wherever that is (a venv, --user, --prefix, --target); the wheel's
    RECORD, read through importlib.metadata, says where. They count only
    when that installation is this very module, not another copy on the
    path.
    """
    try:
        from importlib import metadata
        distribution = metadata.distribution(NAME)
        files = distribution.files or []
    except Exception:  # no metadata, or unreadable: no wheel
        return {}
    here = os.path.realpath(os.path.dirname(os.path.abspath(__file__)))
    mine = False
    found = {}
    for path in files:
        if path.name == "__init__.py" and path.parent.name == NAME:
            located = os.path.realpath(os.path.dirname(str(distribution.locate_file(path))))
            mine = located == here
        elif path.name == LIBRARY_FILE:
            library = os.path.abspath(str(distribution.locate_file(path)))
            if os.path.isfile(library):
                found[LIBRARY_FILE] = library
        elif path.parent.name in ("bin", "Scripts"):
            stem = path.name[:-4] if path.name.endswith(".exe") else path.name
            if stem in (NAME, BATCH_NAME):
                executable = os.path.abspath(str(distribution.locate_file(path)))
                if os.path.isfile(executable):
                    found[stem] = executable
    return found if mine else {}


BUNDLED = Bundled()


def executable(name, default, bundled=BUNDLED):
    """program(name), with the default name given."""
    name = default if name is None else os.fspath(name)
    if not name:
        raise ValueError("program must name an executable, not be empty")
    if name in (NAME, BATCH_NAME):
        found = bundled.get(name)
        if found is not None:
            return found
    found = shutil.which(name)
    if found is not None:
        return found
    if os.sep in name or (os.altsep and os.altsep in name):
        raise ProgramError(f"cannot run {name}: no executable file at that path")
    if name in (NAME, BATCH_NAME):
        raise ProgramError(f"cannot run {name}: not installed with this module and not found on PATH")
    raise ProgramError(f"cannot run {name}: not found on PATH")


def program(name=None):
    """The path of an executable that this module runs.

    program() is qel_morvak, which evaluate() runs; program("qel_morvak_batch")
    is the batch program, which evaluate_many() and Session run when no
    library loads or program= is given. Each of these two names is the
    executable the wheel installed with this module, else the one on PATH.
    Any other name is a path, or a name looked up on PATH. The calls'
    program= argument is found the same way.

    Raises ProgramError, in one line, when there is no such executable,
    and ValueError for an empty name.
    """
    return executable(name, NAME)
