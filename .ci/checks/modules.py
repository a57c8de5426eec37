#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Checks of a loaded modulefile, for .ci/checks/module-session.sh:

    modules.py import PREFIX ROOT
    modules.py compare SYSTEM BEFORE AFTER

import: the qel_morvak module that Python imports is the one under PREFIX
(the unpacked archive), its program() is the archive's, and evaluate()
gives the report of ROOT's tests/vectors/template.out at the template's
point; where the archive has the batch program, program("qel_morvak_batch")
is the archive's and evaluate_many() agrees with the report.

compare: BEFORE and AFTER (each the output of `env -0`) hold the same
variables with the same values, but for the module system's own records
of what is loaded (SYSTEM: lmod or environment-modules). Lmod writes
MANPATH's final ":", which its start-up script sets so that man still finds
the system's pages, as "::" (the same to man); that is allowed too. Lmod
also joins a folder named twice in a path variable (PATH, MANPATH,
PYTHONPATH) into its first entry: after an Lmod unload, such a variable
must be its value before with the later entries of a folder left out.
"""

import pathlib
import re
import sys


def check_import(prefix, root):
    import qel_morvak

    prefix, root = pathlib.Path(prefix), pathlib.Path(root)
    assert pathlib.Path(qel_morvak.__file__).is_relative_to(prefix), qel_morvak.__file__
    assert qel_morvak.program() == str(prefix / "bin" / "qel_morvak"), qel_morvak.program()
    script = (prefix / "share/doc/qel-morvak/examples/template.txt").read_text()
    x1, x2 = (float(re.search(r"SET %s = (\S+)" % name, script).group(1)) for name in ("X1", "X2"))
    expected = qel_morvak.parse_report((root / "tests/vectors/template.out").read_text())
    result = qel_morvak.evaluate(x1, x2)
    assert result == expected, (result, expected)
    if (prefix / "bin" / "qel_morvak_batch").exists():
        assert qel_morvak.program("qel_morvak_batch") == str(prefix / "bin" / "qel_morvak_batch")
        [row] = qel_morvak.evaluate_many([(x1, x2)])
        assert all(abs(a - b) <= 1e-6 * abs(b) for a, b in zip(row.f, expected.f)), (row, expected)


OWN = {
    "lmod": re.compile(rb"_ModuleTable[0-9]*_|_ModuleTable_Sz_|__LMOD_REF_COUNT_.*"),
    "environment-modules": re.compile(rb"LOADEDMODULES|_LMFILES_|__MODULES_.*"),
}


def read_env(path):
    with open(path, "rb") as f:
        return dict(item.split(b"=", 1) for item in f.read().split(b"\0") if item)


def joined(value):
    """A path variable's value with each folder at its first place only, as
    Lmod leaves it (empty entries, which stand for defaults, stay)."""
    seen, kept = set(), []
    for entry in value.split(b":"):
        if entry and entry in seen:
            continue
        seen.add(entry)
        kept.append(entry)
    return b":".join(kept)


def compare(system, before, after):
    before, after = read_env(before), read_env(after)
    for env in (before, after):
        for name in [name for name in env if OWN[system].fullmatch(name)]:
            del env[name]
        if system == "lmod" and env.get(b"MANPATH", b"").endswith(b"::"):
            env[b"MANPATH"] = env[b"MANPATH"][:-1]
    if system == "lmod":
        for name in (b"PATH", b"MANPATH", b"PYTHONPATH"):
            if name in before:
                before[name] = joined(before[name])
    changed = sorted(set(before) ^ set(after) | {n for n in set(before) & set(after) if before[n] != after[n]})
    for name in changed:
        print(f"  {name.decode()}: {before.get(name)!r} before, {after.get(name)!r} after", file=sys.stderr)
    return 1 if changed else 0


def main(argv):
    if len(argv) == 4 and argv[1] == "import":
        check_import(*argv[2:])
        return 0
    if len(argv) == 5 and argv[1] == "compare" and argv[2] in OWN:
        return compare(*argv[2:])
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
