#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The targets we ship, as packaging/targets.tsv lists them: one Target a
line, x86_64-linux (the reference) first. A field that a target lacks is
None ("-" in the file). Standard library only.

What else names the targets is made from the table or checked against it:

    packaging/targets.py --write   writes cmake/presets/cross.json, the
                                   presets of every target but the native
    packaging/targets.py --check   the table is well formed, cross.json is
                                   what --write makes, each other target has
                                   its toolchain file and no toolchain file
                                   is without a target, each compiler
                                   package names the triple, each emulator
                                   its package, and dpkg-architecture
                                   gives each Linux triple the table's
                                   Debian architecture; status 1 and what
                                   disagrees, otherwise status 0

.ci/lib.sh takes its cross package lists from the table, and wine's
environment comes from the emulator_environment column (packaging/targets.sh,
.ci/steps/cross.py, cmake/toolchains/x86_64-windows.cmake).
"""

import csv
import json
import pathlib
import subprocess
import sys
from typing import NamedTuple, Optional

ROOT = pathlib.Path(__file__).resolve().parent.parent
TABLE = ROOT / "packaging" / "targets.tsv"
PRESETS = ROOT / "cmake" / "presets" / "cross.json"
TOOLCHAINS = ROOT / "cmake" / "toolchains"
# What every Linux toolchain file includes; no target's own.
LINUX_CROSS = "linux-cross.cmake"


class Target(NamedTuple):
    name: str
    preset: str
    emulator: Optional[str]  # runs its programs here; None: natively
    debian_arch: Optional[str]  # None: no .deb
    wheel_machine: Optional[str]  # None: no wheel
    oci_platform: Optional[str]  # None: no image
    triple: str  # the cross compiler's, as its programs' names begin
    compiler_packages: Optional[str]  # Debian's, comma-separated; None: the native g++
    emulator_packages: Optional[str]  # Debian's, comma-separated, installed with what they recommend
    emulator_environment: Optional[str]  # NAME=VALUE|... that the emulator runs with
    title: str  # what the target is, in words

    @property
    def windows(self):
        return self.name.endswith("-windows")

    @property
    def exe_suffix(self):
        return ".exe" if self.windows else ""

    @property
    def environment(self):
        """The emulator's environment as a dict."""
        return dict(item.split("=", 1) for item in (self.emulator_environment or "").split("|") if item)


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
        # The shell reads the fields split at blanks too, so only the title,
        # the last, may hold any; CMake reads a row as a list, split at ";".
        if any(" " in field for field in row[:-1]) or any(";" in field for field in row):
            raise ValueError(f"{path}:{number}: a blank in a field but the title, or a semicolon: {row}")
        targets.append(Target(*(None if field == "-" else field for field in row)))
    if not targets or targets[0].name != "x86_64-linux":
        raise ValueError(f"{path}: the first target is not x86_64-linux")
    return targets


def cross_targets(table):
    """The targets that are cross built: all but the native one."""
    return [target for target in table if target.name != "x86_64-linux"]


def presets(table):
    """The text of cmake/presets/cross.json: for each cross target a configure
    preset (its toolchain file, the release flags, the tests), a build
    preset and a test preset. Under wine, which now and then fails a
    program's start, a failed test runs once more."""
    crossed = cross_targets(table)
    configure = [{
        "name": "cross-base",
        "hidden": True,
        "generator": "Ninja",
        "binaryDir": "${sourceDir}/build/${presetName}",
        "cacheVariables": {
            "CMAKE_BUILD_TYPE": "Release",
            "BUILD_TESTING": "ON",
            "QEL_MORVAK_STATIC": "ON",
            "QEL_MORVAK_WERROR": "ON",
        },
    }]
    tests = [{
        "name": "cross-test-base",
        "hidden": True,
        "output": {"outputOnFailure": True},
        "execution": {"noTestsAction": "error", "jobs": 2},
    }]
    for target in crossed:
        configure.append({
            "name": target.preset,
            "displayName": f"{target.title}, tests under {target.emulator}",
            "inherits": "cross-base",
            "toolchainFile": f"${{sourceDir}}/cmake/toolchains/{target.name}.cmake",
        })
        test = {"name": target.preset, "inherits": "cross-test-base", "configurePreset": target.preset}
        if target.emulator == "wine":
            test["execution"] = {"noTestsAction": "error", "jobs": 2,
                                 "repeat": {"mode": "until-pass", "count": 2}}
        tests.append(test)
    document = {
        "version": 6,
        "cmakeMinimumRequired": {"major": 3, "minor": 25, "patch": 0},
        "vendor": {"qel_morvak": {"madeBy": "packaging/targets.py --write, from packaging/targets.tsv"}},
        "configurePresets": configure,
        "buildPresets": [{"name": t.preset, "configurePreset": t.preset} for t in crossed],
        "testPresets": tests,
    }
    return json.dumps(document, indent=2) + "\n"


def problems(table):
    """What disagrees with the table, one line each."""
    found = []
    if not PRESETS.exists() or PRESETS.read_text(encoding="utf-8") != presets(table):
        found.append(f"{PRESETS.relative_to(ROOT)} is not what the table makes: "
                     "run packaging/targets.py --write")
    wanted = {f"{target.name}.cmake" for target in cross_targets(table)}
    present = {path.name for path in TOOLCHAINS.glob("*.cmake")} - {LINUX_CROSS}
    for name in sorted(wanted - present):
        found.append(f"no toolchain file cmake/toolchains/{name} for the target {name[:-6]}: "
                     f"for a Linux target, set CMAKE_SYSTEM_PROCESSOR and include {LINUX_CROSS}")
    for name in sorted(present - wanted):
        found.append(f"cmake/toolchains/{name} is the toolchain file of no target of the table")
    for target in cross_targets(table):
        packages = (target.compiler_packages or "").split(",")
        if not target.windows and f"g++-{target.triple}" not in packages:
            found.append(f"{target.name}: its compiler packages do not name g++-{target.triple}")
        emulators = (target.emulator_packages or "").split(",")
        emulator = target.emulator or ""
        if emulator.startswith("qemu-") and "qemu-user-static" not in emulators:
            found.append(f"{target.name}: its emulator {emulator} comes with qemu-user-static, not in its packages")
        if emulator == "wine" and "wine" not in emulators:
            found.append(f"{target.name}: its emulator packages do not name wine")
        if not target.windows:
            arch = subprocess.run(["dpkg-architecture", "-t", target.triple, "-qDEB_HOST_ARCH"],
                                  capture_output=True, text=True, check=False).stdout.strip()
            if arch != target.debian_arch:
                found.append(f"{target.name}: its Debian architecture is {target.debian_arch}; "
                             f"dpkg-architecture calls {target.triple} {arch or 'nothing'}")
    return found


def main(arguments):
    if arguments not in (["--check"], ["--write"]):
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    try:
        table = read()
    except ValueError as error:
        print(f"error: {error}", file=sys.stderr)
        return 1
    if arguments == ["--write"]:
        PRESETS.write_text(presets(table), encoding="utf-8")
        return 0
    found = problems(table)
    for problem in found:
        print(f"error: {problem}", file=sys.stderr)
    if not found:
        print(f"targets: {len(table)} targets; presets, toolchain files and packages agree with {TABLE.relative_to(ROOT)}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
