#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Writes the release's Python wheels, one for each platform that pip knows,
from the archives that packaging/release.sh has already written:

    make_wheel.py VERSION DIST

For each archive qel_morvak-VERSION-TARGET.tar.gz (.zip on Windows) in DIST
whose target has a wheel below, writes beside it

    qel_morvak-VERSION-py3-none-<platform tags>.whl

holding the module python/qel_morvak and, in qel_morvak-VERSION.data/scripts/,
the program: the very bytes of the archive's program, so pip puts it on
PATH with no Python launcher in between. The program is static, so one wheel
carries both the manylinux (glibc) and the musllinux tags of its machine.

The wheel is a zip written here, not by a build backend: every entry's time
is SOURCE_DATE_EPOCH (the last commit's), its mode fixed, its order sorted,
so two runs from two clones write the same bytes. Standard library only.
"""

import base64
import hashlib
import io
import os
import pathlib
import re
import sys
import tarfile
import time
import zipfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
NAME = "qel_morvak"

# Target of the archive, and the platform tags of its wheel: the oldest
# tags that pip accepts on that machine. manylinux_2_5 (alias manylinux1)
# exists for x86 only; elsewhere manylinux_2_17 (alias manylinux2014) is the
# oldest. pip before 23.1 knows no manylinux tag on riscv64 (and Debian 12's
# is 23.0), so its wheel also carries the plain linux_riscv64 tag, which
# every pip accepts there. armv7l is the hard-float build.
WHEELS = {
    "x86_64-linux": ["manylinux_2_5_x86_64", "manylinux1_x86_64", "musllinux_1_1_x86_64"],
    "i686-linux": ["manylinux_2_5_i686", "manylinux1_i686", "musllinux_1_1_i686"],
    "aarch64-linux": ["manylinux_2_17_aarch64", "manylinux2014_aarch64", "musllinux_1_1_aarch64"],
    "armhf-linux": ["manylinux_2_17_armv7l", "manylinux2014_armv7l", "musllinux_1_1_armv7l"],
    "ppc64le-linux": ["manylinux_2_17_ppc64le", "manylinux2014_ppc64le", "musllinux_1_1_ppc64le"],
    "s390x-linux": ["manylinux_2_17_s390x", "manylinux2014_s390x", "musllinux_1_1_s390x"],
    "riscv64-linux": ["manylinux_2_17_riscv64", "musllinux_1_1_riscv64", "linux_riscv64"],
    "x86_64-windows": ["win_amd64"],
}

MODULE_FILES = ["__init__.py", "__main__.py"]

SUMMARY = "Example solver: a two-variable test function and its gradient, run from Python"


def fail(message):
    print(f"make_wheel.py: error: {message}", file=sys.stderr)
    sys.exit(1)


def program_of(archive, version, target):
    """The program's name and bytes, as the archive holds them."""
    top = f"{NAME}-{version}-{target}"
    if archive.suffix == ".zip":
        with zipfile.ZipFile(archive) as zipped:
            return NAME + ".exe", zipped.read(f"{top}/{NAME}.exe")
    with tarfile.open(archive, "r:gz") as tarred:
        member = tarred.extractfile(f"{top}/bin/{NAME}")
        if member is None:
            fail(f"{archive.name} holds no program file")
        return NAME, member.read()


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
    for target, tags in WHEELS.items():
        archive = dist / f"{NAME}-{version}-{target}.{'zip' if target.endswith('-windows') else 'tar.gz'}"
        if not archive.exists():
            continue  # a release of some targets only
        program_name, program = program_of(archive, version, target)
        # The module, the program, then the dist-info folder, which
        # installers read last.
        entries = [(f"{NAME}/{name}", (module / name).read_bytes(), False) for name in MODULE_FILES]
        entries.append((f"{data_dir}/scripts/{program_name}", program, True))
        entries += [
            (f"{dist_info}/LICENSE", (ROOT / "LICENSE").read_bytes(), False),
            (f"{dist_info}/METADATA", metadata(version), False),
            (f"{dist_info}/WHEEL", wheel_file(tags), False),
        ]
        wheel_name = f"{NAME}-{version}-py3-none-{'.'.join(tags)}.whl"
        write_wheel(dist / wheel_name, entries, dist_info, epoch)
        print(f"   {wheel_name}: {program_name} from {archive.name}")
        written += 1
    if written == 0:
        fail(f"no archive in {dist} to make a wheel from")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
