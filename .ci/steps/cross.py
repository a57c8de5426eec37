#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The whole suite on the other platforms we ship (the targets of
packaging/targets.tsv but x86_64-linux), cross compiled and run under
qemu-user and wine. For each: configure and build its preset in
build/<preset> (these builds are the ones .ci/steps/release.sh then packs), then
its tests:
- the unit test program, once, under the emulator: one emulated process for
  all the tests rather than one for each, and only the failures are listed
  (--gtest_brief), each by its name;
- the rest of its ctest tests (the install tests), one by one;
- the end-to-end table of the native build pointed at the cross-built
  program.
A target's tests run while the next target builds, their output in
build/<preset>/ci-tests.log, shown when they end. Runs after the native
build, whose end-to-end runner it uses (QEL_MORVAK_E2E_TESTS names another
one). QEL_MORVAK_CROSS_TARGETS (a space-separated list) takes only those
targets. .ci/steps/cross.sh installs what this needs first.
"""

import json
import os
import pathlib
import re
import signal
import subprocess
import sys
import threading
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "packaging"))

import targets  # noqa: E402  (found through the path above)

# The prefix that the Windows toolchain's emulator uses too.
WINEPREFIX = ROOT / "build" / "x86_64-windows" / "wineprefix"


class Failed(Exception):
    """A step failed; the message says which."""


def say(text, out=sys.stdout):
    print(text, file=out, flush=True)


def run(command, out=None, **options):
    """Runs a command, its output to `out` (default: ours); True if it
    passed. The running process is kept in `current`, so that an interrupted
    run ends it."""
    with subprocess.Popen(command, cwd=ROOT, stdout=out, stderr=subprocess.STDOUT if out else None,
                          start_new_session=True, **options) as process:
        current.add(process)
        try:
            return process.wait() == 0
        finally:
            current.discard(process)


current = set()


def stop_current():
    for process in list(current):
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass


def cache_value(preset, name):
    text = (ROOT / "build" / preset / "CMakeCache.txt").read_text()
    match = re.search(rf"^{name}:[A-Z]+=(.*)$", text, re.M)
    return match.group(1) if match else ""


def failed_tests(report):
    """The full names of the failed tests in a gtest JSON report."""
    try:
        data = json.loads(report.read_text())
    except (OSError, ValueError):
        return []
    return [f"{suite['name']}.{test['name']}" for suite in data.get("testsuites", [])
            for test in suite.get("testsuite", []) if test.get("failures")]


class Platform:
    """One target, its program, and how its programs run here."""

    def __init__(self, target):
        self.target = target
        self.preset = target.preset
        self.build = ROOT / "build" / target.preset
        self.program = self.build / "src" / ("qel_morvak" + target.exe_suffix)
        self.runner = [target.emulator]
        self.e2e_arguments = ["--", target.emulator]
        self.configure = []
        self.environment = dict(os.environ)
        if target.windows:
            self.e2e_arguments = ["--crlf", "--", "wine"]
            # Wine's environment is the table's (packaging/targets.sh says why).
            self.environment.update(target.environment, WINEPREFIX=str(WINEPREFIX))
        elif target.name == "i686-linux":
            self.choose_i686_runner()

    def choose_i686_runner(self):
        """32-bit x86 runs natively where the kernel allows it, so that its
        tests meet the real 32-bit system calls: qemu-i386 makes 64-bit ones
        of them, and opens a file of 2 GiB even for a program built without
        64-bit file offsets. A kernel without 32-bit support (that of this
        CI's virtual machine) gets the emulator, said loudly, and a check
        that the program asks for such offsets. A binfmt_misc entry for
        qemu-i386 would run the probe under the emulator and pass it off as
        native."""
        self.build.mkdir(parents=True, exist_ok=True)
        probe = self.build / "runs-natively"
        binfmt = pathlib.Path("/proc/sys/fs/binfmt_misc/qemu-i386")
        emulated = binfmt.exists() and binfmt.read_text().splitlines()[:1] == ["enabled"]
        if not emulated:
            compiled = subprocess.run(["i686-linux-gnu-gcc", "-static", "-x", "c", "-", "-o", str(probe)],
                                      input=b"int main(void) { return 0; }\n", check=False)
            try:
                emulated = compiled.returncode != 0 or subprocess.run(
                    [str(probe)], stderr=subprocess.DEVNULL, check=False).returncode != 0
            except OSError:
                emulated = True
        if emulated:
            say("== i686-linux: WARNING: this kernel does not run 32-bit programs; "
                "the tests run under qemu-i386-static")
            self.configure = [f"-DQEL_MORVAK_QEMU={self.target.emulator}"]
            self.qemu_i386 = True
        else:
            self.configure = ["-DQEL_MORVAK_QEMU="]
            self.runner = []
            self.e2e_arguments = ["--"]
            self.qemu_i386 = False

    def build_and_check(self):
        say(f"== {self.preset}: configure and build")
        if not (run(["cmake", "--preset", self.preset, *self.configure])
                and run(["cmake", "--build", "--preset", self.preset])):
            raise Failed(f"{self.preset} does not build")
        if self.target.windows:
            # The manifest (long paths, asInvoker, Windows 10 and 11) and the
            # version information, read from each program's resource section.
            say(f"== {self.preset}: resources")
            if not run(["/usr/bin/python3", ".ci/checks/windows_resources.py",
                        cache_value(self.preset, "CMAKE_PROJECT_VERSION"), str(self.program),
                        str(self.program.with_name("qel_morvak_batch" + self.target.exe_suffix))]):
                raise Failed(f"{self.preset}: the programs' resources are wrong")
        if getattr(self, "qemu_i386", False):
            traced = subprocess.run(["qemu-i386-static", "-strace", str(self.program), "examples/template.txt"],
                                    cwd=ROOT, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=False)
            opened = [line for line in traced.stderr.decode(errors="replace").splitlines()
                      if re.search(r'openat\(.*"examples/template.txt"', line)]
            if not opened or "O_LARGEFILE" not in opened[0]:
                raise Failed(f"the i686 program opens the script without O_LARGEFILE: {opened}")
            say(f"== i686-linux: the script is opened with 64-bit offsets: {opened[0]}")

    def test(self, e2e_tests, log):
        """Runs the target's tests, their output to log; raises Failed."""
        started = time.monotonic()
        preset, wine = self.preset, self.target.windows
        unit = [*self.runner, str(self.build / "tests" / ("qel_morvak_unit_tests" + self.target.exe_suffix)),
                "--gtest_brief=1"]
        if wine:
            self.wine_setup(log)
        say(f"== {preset}: unit tests, one run of the test program"
            + (f" under {' '.join(self.runner)}" if self.runner else ""), log)
        if not run(unit, log, env=self.environment):
            # Wine has been seen to fail a program's start now and then;
            # every test is deterministic, so a real fault fails twice.
            if not wine:
                raise Failed(f"{preset}: the unit tests fail")
            say(f"== {preset}: the unit tests once more, as wine may fail a start", log)
            if not run(unit, log, env=self.environment):
                raise Failed(f"{preset}: the unit tests fail")
        say(f"== {preset}: the other tests (ctest)", log)
        if not run(["ctest", "--preset", preset, "--exclude-regex", r"^unit\."], log, env=self.environment):
            raise Failed(f"{preset}: the other tests fail")
        say(f"== {preset}: end-to-end tests", log)
        report = self.build / "e2e-first-run.json"
        report.unlink(missing_ok=True)
        e2e = [str(e2e_tests), "--gtest_brief=1", f"--gtest_output=json:{report}",
               *self.e2e_arguments, str(self.program)]
        if not run(e2e, log, env=self.environment):
            # As above: the cases that failed under wine run once more, by name.
            failed = failed_tests(report)
            if not wine or not failed:
                raise Failed(f"{preset}: the end-to-end tests fail")
            say(f"== {preset}: the failed end-to-end tests once more, as wine may fail a start: "
                + ":".join(failed), log)
            if not run([str(e2e_tests), "--gtest_brief=1", "--gtest_filter=" + ":".join(failed),
                        *self.e2e_arguments, str(self.program)], log, env=self.environment):
                raise Failed(f"{preset}: the end-to-end tests fail")
        return f"{preset}: tests {time.monotonic() - started:.0f} s"

    def wine_setup(self, log):
        """The prefix, made once, rather than by a first program run, which
        may have a time limit."""
        if not (WINEPREFIX / "system.reg").exists():
            WINEPREFIX.mkdir(parents=True, exist_ok=True)
            if not run(["wine", "wineboot", "--init"], log, env=self.environment):
                raise Failed("wine cannot make its prefix")


class Background:
    """A target's tests in a thread, while the next target builds."""

    def __init__(self, platform, e2e_tests):
        self.platform = platform
        self.log_path = platform.build / "ci-tests.log"
        self.outcome = None
        self.thread = threading.Thread(target=self.work, args=(e2e_tests,))
        self.thread.start()

    def work(self, e2e_tests):
        with open(self.log_path, "w", encoding="utf-8") as log:
            try:
                self.outcome = (True, self.platform.test(e2e_tests, log))
            except Failed as failure:
                self.outcome = (False, str(failure))
            except Exception as error:  # noqa: BLE001  (said, then the run fails)
                self.outcome = (False, f"{self.platform.preset}: {error!r}")

    def finish(self):
        """Waits, shows what the tests said, and returns their summary line."""
        self.thread.join()
        sys.stdout.write(self.log_path.read_text(encoding="utf-8", errors="replace"))
        passed, line = self.outcome
        if not passed:
            raise Failed(f"{line} (see {self.log_path.relative_to(ROOT)})")
        return line


def chosen_targets():
    only = os.environ.get("QEL_MORVAK_CROSS_TARGETS", "").split()
    table = targets.read()
    unknown = set(only) - {target.name for target in table}
    if unknown:
        raise Failed(f"QEL_MORVAK_CROSS_TARGETS names no target {' '.join(sorted(unknown))}")
    return [target for target in table if target.name != "x86_64-linux" and (not only or target.name in only)]


def main():
    e2e_tests = ROOT / os.environ.get("QEL_MORVAK_E2E_TESTS", "build/default/tests/qel_morvak_e2e_tests")
    if not os.access(e2e_tests, os.X_OK):
        raise Failed(f"{e2e_tests} is missing; build the native tests first")
    # The tests write file names in UTF-8 (for wine too).
    os.environ["LC_ALL"] = "C.UTF-8"
    builds, tests = [], []
    background = None
    try:
        for target in chosen_targets():
            platform = Platform(target)
            started = time.monotonic()
            platform.build_and_check()
            build_time = time.monotonic() - started
            if background is not None:
                tests.append(background.finish())
            say(f"== {platform.preset}: built in {build_time:.0f} s; its tests run while the next target builds")
            background = Background(platform, e2e_tests)
            builds.append(f"{platform.preset}: build {build_time:.0f} s")
        if background is not None:
            tests.append(background.finish())
            background = None
    finally:
        if background is not None:
            stop_current()
            background.thread.join()
        if WINEPREFIX.is_dir():
            subprocess.run(["wineserver", "-w"], env={**os.environ, "WINEPREFIX": str(WINEPREFIX)}, check=False)
    say("== cross platforms passed")
    for line in builds + tests:
        say(f"   {line}")


if __name__ == "__main__":
    # A run ended from outside ends the tests it started too (main's finally).
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(128 + number))
    try:
        main()
    except Failed as failure:
        say(f"error: {failure}", sys.stderr)
        sys.exit(1)
    except KeyboardInterrupt:
        stop_current()
        sys.exit(130)
