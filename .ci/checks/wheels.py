#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Checks the release's wheels against its archives and packaging/targets.tsv:

    wheels.py DIST VERSION

- DIST holds one wheel for each target with a wheel machine, named with the
  platform tags of packaging/make_wheel.py, and no other wheel;
- each wheel holds the module as python/qel_morvak has it and the programs
  and the C library of its target's archive, byte for byte and executable; its WHEEL file
  gives the tags of its name, and its RECORD every other file's hash and
  size;
- each wheel's programs run under their target's emulator (the x86_64 one's
  here, as they are) and print what the x86_64 wheel's print: qel_morvak
  the template's report (CR LF under wine, whose environment the caller sets
  up), qel_morvak_batch the rows of packaging/check_points.csv.
"""

import base64
import hashlib
import pathlib
import subprocess
import sys
import tempfile
import zipfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "packaging"))

import make_wheel  # noqa: E402  (found through the path above)

NAME = make_wheel.NAME
TEMPLATE = ROOT / "examples" / "template.txt"
REPORT = ROOT / "tests" / "vectors" / "template.out"
POINTS = ROOT / "packaging" / "check_points.csv"


def record_digest(data):
    return "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()


def contents_problems(wheel, version, target, archive):
    """What is wrong with one wheel's files."""
    problems = []
    scripts = f"{NAME}-{version}.data/scripts"
    info = f"{NAME}-{version}.dist-info"
    expected = {f"{NAME}/{name}": (ROOT / "python" / NAME / name).read_bytes()
                for name in make_wheel.MODULE_FILES}
    programs = make_wheel.archived_programs(archive, version, target)
    expected.update({f"{scripts}/{name}": data for name, data in programs})
    with zipfile.ZipFile(wheel) as zipped:
        files = {entry.filename: zipped.read(entry) for entry in zipped.infolist()}
        modes = {entry.filename: entry.external_attr >> 16 for entry in zipped.infolist()}
    for path, data in expected.items():
        if files.get(path) != data:
            problems.append(f"{path} is not the expected file")
    for name, _ in programs:
        if modes.get(f"{scripts}/{name}", 0) & 0o111 != 0o111:
            problems.append(f"{name} is not executable")
    tags = [line[len("Tag: "):] for line in files.get(f"{info}/WHEEL", b"").decode().splitlines()
            if line.startswith("Tag: ")]
    if tags != [f"py3-none-{tag}" for tag in make_wheel.platform_tags(target)]:
        problems.append(f"the WHEEL file's tags {tags} are not the name's")
    record = {}
    for line in files.get(f"{info}/RECORD", b"").decode().splitlines():
        path, digest, size = line.rsplit(",", 2)
        record[path] = (digest, size)
    for path, data in files.items():
        if path != f"{info}/RECORD" and record.get(path) != (record_digest(data), str(len(data))):
            problems.append(f"RECORD is wrong for {path}")
    if set(record) != set(files):
        problems.append(f"RECORD lists {sorted(set(record) ^ set(files))} wrongly")
    return problems, len(files)


def outputs(program, emulator=None):
    """What the program prints on the template, and the batch program beside
    it on the points of packaging/check_points.csv: [(name, run)]."""
    runner = [emulator] if emulator else []
    batch = program.with_name(program.name.replace(NAME, NAME + "_batch"))
    return [
        (program.name, subprocess.run([*runner, str(program), str(TEMPLATE)], capture_output=True, check=False)),
        (batch.name, subprocess.run([*runner, str(batch)], stdin=POINTS.open("rb"), capture_output=True, check=False)),
    ]


def unpack(wheel, version, target, folder):
    """The wheel's qel_morvak, unpacked into folder, both programs executable."""
    with zipfile.ZipFile(wheel) as zipped:
        zipped.extractall(folder)
    scripts = folder / f"{NAME}-{version}.data" / "scripts"
    for program in scripts.iterdir():
        program.chmod(0o755)
    return scripts / (NAME + target.exe_suffix)


def run_problems(runs, expected):
    """What is wrong with the runs of the programs, against the output
    expected of each."""
    problems = []
    for (name, run), native in zip(runs, expected):
        if run.returncode != 0:
            problems.append(f"{name} exits with status {run.returncode}: {run.stderr!r}")
        elif run.stderr:
            problems.append(f"{name} writes to standard error: {run.stderr!r}")
        elif run.stdout != native:
            problems.append(f"{name} does not print what the native program prints")
    return problems


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    dist, version = pathlib.Path(argv[1]), argv[2]
    targets = make_wheel.wheel_targets()
    wanted = {make_wheel.wheel_name(version, target): target for target in targets}
    found = {path.name for path in dist.glob(f"{NAME}-*.whl")}
    problems = [f"{name}: missing" for name in sorted(set(wanted) - found)]
    problems += [f"{name}: no target of packaging/targets.tsv has it" for name in sorted(found - set(wanted))]

    print("== wheel: contents")
    for name, target in wanted.items():
        if name not in found:
            continue
        archive = dist / make_wheel.archive_name(version, target)
        wrong, count = contents_problems(dist / name, version, target, archive)
        problems += [f"{name}: {problem}" for problem in wrong]
        print(f"   {name}: {count} files, the programs of {archive.name}")

    print("== wheel: every other wheel's programs under their emulators")
    with tempfile.TemporaryDirectory(prefix="qel-morvak-wheels.") as work:
        # The x86_64 wheel's programs, run here, are the reference; their
        # report must be the one the tests know.
        native = [target for target in targets if target.name == "x86_64-linux"][0]
        name = make_wheel.wheel_name(version, native)
        if name not in found:
            problems.append("no x86_64 wheel to compare the others with")
            wanted = {}
        else:
            runs = outputs(unpack(dist / name, version, native, pathlib.Path(work) / native.name))
            rows = runs[1][1].stdout
            problems += [f"{name}: {problem}" for problem in run_problems(runs, [REPORT.read_bytes(), rows])]
        for name, target in wanted.items():
            if name not in found or target.emulator is None:
                continue
            program = unpack(dist / name, version, target, pathlib.Path(work) / target.name)
            report = REPORT.read_bytes().replace(b"\n", b"\r\n") if target.windows else REPORT.read_bytes()
            wrong = run_problems(outputs(program, target.emulator), [report, rows])
            problems += [f"{name}: {problem}" for problem in wrong]
            if not wrong:
                print(f"   {name}: the native report and rows under {target.emulator}")

    for problem in problems:
        print("FAILED:", problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
