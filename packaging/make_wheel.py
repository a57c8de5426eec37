#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Writes the release's Python wheels, one for each platform that pip knows,
from the archives that packaging/release.sh has already written:

    make_wheel.py VERSION DIST

For each archive qel_morvak-VERSION-TARGET.tar.gz (.zip on Windows) in DIST
whose target has a wheel machine in packaging/targets.tsv, writes beside it

    qel_morvak-VERSION-py3-none-<platform tags>.whl

holding the module python/qel_morvak and, in qel_morvak-VERSION.data/scripts/,
the programs (PROGRAMS): the very bytes of the archive's programs, so pip
puts them on PATH with no Python launcher in between; beside them the C
library that the module loads (LIBRARY), the archive's bytes too.

The wheel is a zip written here, not by a build backend: every entry's time
is SOURCE_DATE_EPOCH (the last commit's), its mode fixed, its order sorted,
so two runs from two clones write the same bytes. Standard library only.
"""

import base64
import fnmatch
import hashlib
import io
import os
import pathlib
import re
import sys
import tarfile
import time
import zipfile

import targets

ROOT = pathlib.Path(__file__).resolve().parent.parent
NAME = "qel_morvak"


def platform_tags(target):
    """The platform tags of a target's wheel: the oldest tags that pip accepts
    on its machine. manylinux_2_5 (alias manylinux1) exists for x86 only;
    elsewhere manylinux_2_17 (alias manylinux2014) is the oldest. pip before
    23.1 knows no manylinux tag on riscv64 (and Debian 12's is 23.0), so its
    wheel also carries the plain linux_riscv64 tag, which every pip accepts
    there. The program is static, so one wheel carries both the manylinux
    (glibc) and the musllinux tags of its machine."""
    machine = target.wheel_machine
    if target.windows:
        return [f"win_{machine}"]
    if machine in ("x86_64", "i686"):
        tags = [f"manylinux_2_5_{machine}", f"manylinux1_{machine}"]
    elif machine == "riscv64":
        tags = [f"manylinux_2_17_{machine}"]
    else:
        tags = [f"manylinux_2_17_{machine}", f"manylinux2014_{machine}"]
    tags.append(f"musllinux_1_1_{machine}")
    if machine == "riscv64":
        tags.append("linux_riscv64")
    return tags


def wheel_targets():
    """The targets that have a wheel, from packaging/targets.tsv."""
    return [target for target in targets.read() if target.wheel_machine is not None]


def archive_name(version, target):
    return f"{NAME}-{version}-{target.name}.{'zip' if target.windows else 'tar.gz'}"


def wheel_name(version, target):
    return f"{NAME}-{version}-py3-none-{'.'.join(platform_tags(target))}.whl"


# Every file of the module, as the install rules take them.
MODULE_FILES = sorted(path.name for path in (ROOT / "python" / NAME).glob("*.py"))

# The programs a wheel carries in its scripts, where the module looks for them.
PROGRAMS = [NAME, NAME + "_batch"]

# The C library the module loads, carried beside the programs: its file as
# the system's loader names it (the SONAME), and where the archive holds it
# (on Linux in lib/<multiarch>/, whatever the multiarch folder's name).
LIBRARY = {"linux": ("libqel_morvak.so.1", "lib/*/libqel_morvak.so.1"),
           "windows": ("qel_morvak.dll", "qel_morvak.dll")}

SUMMARY = "Example solver: a two-variable test function and its gradient, run from Python"


def fail(message):
    print(f"make_wheel.py: error: {message}", file=sys.stderr)
    sys.exit(1)


def archived_programs(archive, version, target):
    """(file name, bytes) of each of PROGRAMS, as the archive holds it: beside
    the README on Windows, in bin/ elsewhere; then of the library (LIBRARY),
    beside the programs on Windows, in lib/<multiarch>/ elsewhere, its
    SONAME link followed to the file."""
    top = f"{NAME}-{version}-{target.name}"
    files = []
    if target.windows:
        library, path = LIBRARY["windows"]
        with zipfile.ZipFile(archive) as zipped:
            for program in PROGRAMS:
                files.append((program + ".exe", zipped.read(f"{top}/{program}.exe")))
            try:
                files.append((library, zipped.read(f"{top}/{path}")))
            except KeyError:
                fail(f"{archive.name}: no {path}")
        return files
    library, pattern = LIBRARY["linux"]
    with tarfile.open(archive, "r:gz") as tarred:
        found = sorted(name[len(top) + 1:] for name in tarred.getnames()
                       if fnmatch.fnmatchcase(name, f"{top}/{pattern}"))
        if len(found) != 1:
            fail(f"{archive.name}: not one {pattern}: {found}")
        for file_name, member_path in [(program, f"bin/{program}") for program in PROGRAMS] + [(library, found[0])]:
            try:
                member = tarred.extractfile(f"{top}/{member_path}")
            except KeyError:
                member = None
            if member is None:
                fail(f"{archive.name}: {member_path} is not a file")
            files.append((file_name, member.read()))
    return files


def metadata(version):
    description = (ROOT / "docs" / "python.md").read_text(encoding="utf-8")
    return (
        "Metadata-Version: 2.1\n"
        f"Name: {NAME}\n"
        f"Version: {version}\n"
        f"Summary: {SUMMARY}\n"
        "License: MIT\n"
        "Classifier: License :: OSI Approved :: MIT License\n"
        "Classifier: Programming Language :: Python :: 3\n"
        "Classifier: Programming Language :: C++\n"
        "Requires-Python: >=3.8\n"
        "Description-Content-Type: text/markdown\n"
        "\n" + description
    ).encode("utf-8")


def wheel_file(tags):
    lines = ["Wheel-Version: 1.0", f"Generator: {NAME} make_wheel.py", "Root-Is-Purelib: false"]
    lines += [f"Tag: py3-none-{tag}" for tag in tags]
    return ("\n".join(lines) + "\n").encode("ascii")


def record_line(path, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode("ascii")
    return f"{path},sha256={digest},{len(data)}"


def write_wheel(path, entries, dist_info, epoch):
    """entries: (name in the wheel, bytes, executable), in order; RECORD is
    made here and written last, as the format wants."""
    # A zip stores local times of 1980 or later; UTC makes them the same everywhere.
    stamp = time.gmtime(max(epoch, 315532800))[:6]
    record = "\n".join(record_line(name, data) for name, data, _ in entries)
    record += f"\n{dist_info}/RECORD,,\n"
    entries = entries + [(f"{dist_info}/RECORD", record.encode("ascii"), False)]
    with zipfile.ZipFile(path, "w") as wheel:
        for name, data, executable in entries:
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 3  # Unix: the mode below counts
            info.external_attr = (0o100755 if executable else 0o100644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(info, data, compresslevel=9)


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    version, dist = argv[1], pathlib.Path(argv[2])
    print("== release: Python wheels")
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "0")) or fail("SOURCE_DATE_EPOCH is not set")
    module = ROOT / "python" / NAME
    declared = re.search(r'^__version__ = "([^"]+)"$', (module / "__init__.py").read_text(), re.M)
    if declared is None or declared.group(1) != version:
        fail(f"python/{NAME}/__init__.py says __version__ {declared and declared.group(1)!r}, "
             f"not the project's {version}")
    dist_info = f"{NAME}-{version}.dist-info"
    data_dir = f"{NAME}-{version}.data"
    written = 0
    for target in wheel_targets():
        archive = dist / archive_name(version, target)
        if not archive.exists():
            continue  # a release of some targets only
        programs = archived_programs(archive, version, target)
        # The module, the programs, then the dist-info folder, which
        # installers read last.
        entries = [(f"{NAME}/{name}", (module / name).read_bytes(), False) for name in MODULE_FILES]
        entries += [(f"{data_dir}/scripts/{file_name}", data, True) for file_name, data in programs]
        entries += [
            (f"{dist_info}/LICENSE", (ROOT / "LICENSE").read_bytes(), False),
            (f"{dist_info}/METADATA", metadata(version), False),
            (f"{dist_info}/WHEEL", wheel_file(platform_tags(target)), False),
        ]
        name = wheel_name(version, target)
        write_wheel(dist / name, entries, dist_info, epoch)
        print(f"   {name}: {', '.join(file_name for file_name, _ in programs)} from {archive.name}")
        written += 1
    if written == 0:
        fail(f"no archive in {dist} to make a wheel from")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
