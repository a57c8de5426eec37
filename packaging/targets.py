# SPDX-License-Identifier: MIT
"""The targets we ship, as packaging/targets.tsv lists them: one Target a
line, x86_64-linux (the reference) first. A field that a target lacks is
None ("-" in the file). Standard library only."""

import csv
import pathlib
from typing import NamedTuple, Optional

TABLE = pathlib.Path(__file__).resolve().parent / "targets.tsv"


class Target(NamedTuple):
    name: str
    preset: str
    emulator: Optional[str]  # runs its programs here; None: natively
    debian_arch: Optional[str]  # None: no .deb
    wheel_machine: Optional[str]  # None: no wheel
    oci_platform: Optional[str]  # None: no image

    @property
    def windows(self):
        return self.name.endswith("-windows")

    @property
    def exe_suffix(self):
        return ".exe" if self.windows else ""


def read(path=TABLE):
    """Every target of the table; ValueError when it is malformed."""
    with open(path, encoding="utf-8", newline="") as table:
        rows = list(csv.reader(table, delimiter="\t", quoting=csv.QUOTE_NONE))
    if not rows or rows[0] != list(Target._fields):
        raise ValueError(f"{path} does not begin with the columns {' '.join(Target._fields)}")
    targets = []
    for number, row in enumerate(rows[1:], 2):
        if len(row) != len(Target._fields) or "" in row:
            raise ValueError(f"{path}:{number}: not {len(Target._fields)} fields: {row}")
        targets.append(Target(*(None if field == "-" else field for field in row)))
    if not targets or targets[0].name != "x86_64-linux":
        raise ValueError(f"{path}: the first target is not x86_64-linux")
    return targets
