# SPDX-License-Identifier: MIT
"""python -m qel_morvak [-n] script: runs the program installed with this
module (else qel_morvak on PATH) with these arguments, and ends with its
output and exit status, as if it had been run itself."""

import os
import signal
import subprocess
import sys

from . import ProgramError, program


def main():
    try:
        path = program()
    except ProgramError as error:
        print(f"python -m qel_morvak: {error}", file=sys.stderr)
        return 127  # as a shell says of a command it cannot find
    command = [path] + sys.argv[1:]
    if os.name == "posix":
        # Python ignores SIGPIPE, and an exec keeps that: give the program
        # back its default, so a reader that goes away ends it as it would
        # end when run from a shell.
        signal.signal(signal.SIGPIPE, signal.SIG_DFL)
        sys.stdout.flush()
        try:
            os.execv(path, command)
        except OSError as error:
            print(f"python -m qel_morvak: cannot run {path}: {error.strerror}", file=sys.stderr)
            return 126  # as a shell says of a command it cannot run
    try:
        return subprocess.call(command)
    except OSError as error:
        print(f"python -m qel_morvak: cannot run {path}: {error.strerror}", file=sys.stderr)
        return 126


if __name__ == "__main__":
    sys.exit(main())
