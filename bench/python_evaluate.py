#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Evaluations per second through the Python module against bare runs of the
program, in the same process and the same minutes (a benchmark, not a test):

    /usr/bin/python3 bench/python_evaluate.py [--runs N] [--rounds R] [PROGRAM]

PROGRAM defaults to build/default/src/qel_morvak. Each round times N
evaluations of every way below, the ways interleaved so that a busy moment
of a shared machine falls on all of them; the figures are the medians over
the rounds, with the lowest and highest.

  bare, one script file    subprocess.run of the program on one script written
                           beforehand: the floor, no script written per point
  bare, pipe fed by run    the script of each point passed as subprocess.run's
                           input and read as /dev/stdin (a poll loop feeds it)
  bare, pipe filled first  the script written into a pipe before the run,
                           which reads it as /dev/stdin
  bare, temporary file     the script of each point written to a new file
  evaluate (pipe)          qel_morvak.evaluate as it runs on Linux
  evaluate (temp file)     qel_morvak.evaluate passing the script as on Windows

The goal: evaluate within 1.3 times the floor's time per evaluation.
"""

import argparse
import os
import random
import resource
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir)
sys.path.insert(0, os.path.join(ROOT, "python"))
import qel_morvak  # noqa: E402


def processor_seconds():
    """User and system time of this process and of its children that ended."""
    total = 0.0
    for who in (resource.RUSAGE_SELF, resource.RUSAGE_CHILDREN):
        usage = resource.getrusage(who)
        total += usage.ru_utime + usage.ru_stime
    return total


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=300, help="evaluations per way and round")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("program", nargs="?", default=os.path.join(ROOT, "build", "default", "src", "qel_morvak"))
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    rng = random.Random(5)
    points = [(rng.random(), rng.random()) for _ in range(args.runs)]
    folder = tempfile.mkdtemp()
    fixed = os.path.join(folder, "fixed.txt")
    with open(fixed, "w") as file:
        file.write(qel_morvak.SCRIPT.format(x1="0.5", x2="0.5"))

    def bare_fixed(x1, x2):
        subprocess.run([program, fixed], stdout=subprocess.PIPE)

    def bare_pipe(x1, x2):
        script = qel_morvak.SCRIPT.format(x1=repr(x1), x2=repr(x2)).encode()
        subprocess.run([program, "/dev/stdin"], input=script, stdout=subprocess.PIPE)

    def bare_filled_pipe(x1, x2):
        script = qel_morvak.SCRIPT.format(x1=repr(x1), x2=repr(x2)).encode()
        reader, writer = os.pipe()
        os.write(writer, script)
        os.close(writer)
        subprocess.run([program, "/dev/stdin"], stdin=reader, stdout=subprocess.PIPE)
        os.close(reader)

    def bare_file(x1, x2):
        handle, path = tempfile.mkstemp(dir=folder)
        with os.fdopen(handle, "w") as file:
            file.write(qel_morvak.SCRIPT.format(x1=repr(x1), x2=repr(x2)))
        subprocess.run([program, path], stdout=subprocess.PIPE)
        os.unlink(path)

    def module_pipe(x1, x2):
        qel_morvak._PIPE = True
        qel_morvak.evaluate(x1, x2, program=program)

    def module_file(x1, x2):
        qel_morvak._PIPE = False
        try:
            qel_morvak.evaluate(x1, x2, program=program)
        finally:
            qel_morvak._PIPE = True

    ways = {
        "bare, one script file": bare_fixed,
        "bare, pipe fed by run": bare_pipe,
        "bare, pipe filled first": bare_filled_pipe,
        "bare, temporary file": bare_file,
        "evaluate (pipe)": module_pipe,
        "evaluate (temp file)": module_file,
    }
    rates = {name: [] for name in ways}
    cpu = {name: [] for name in ways}
    for way in ways.values():  # a warm-up: the first runs load the program and the module's code
        for x1, x2 in points[:20]:
            way(x1, x2)
    for _ in range(args.rounds):
        for name, way in ways.items():
            before = processor_seconds()
            start = time.perf_counter()
            for x1, x2 in points:
                way(x1, x2)
            seconds = time.perf_counter() - start
            after = processor_seconds()
            rates[name].append(args.runs / seconds)
            # Processor time of this process and its children: less at the
            # mercy of the machine's other users than the clock is.
            cpu[name].append((after - before) / args.runs * 1e6)
    os.unlink(fixed)
    os.rmdir(folder)

    floor = statistics.median(rates["bare, one script file"])
    floor_cpu = statistics.median(cpu["bare, one script file"])
    print(f"{args.rounds} rounds of {args.runs} evaluations each")
    print(f"{'':24} {'evaluations/s':>30}   {'processor time':>24}")
    print(f"{'':24} {'median':>8} {'lowest':>7} {'highest':>7} {'/floor':>6}   "
          f"{'median us':>10} {'lowest':>6} {'/floor':>6}")
    for name in ways:
        median = statistics.median(rates[name])
        median_cpu = statistics.median(cpu[name])
        print(f"{name:24} {median:8.0f} {min(rates[name]):7.0f} {max(rates[name]):7.0f} "
              f"{floor / median:6.2f}   {median_cpu:10.0f} {min(cpu[name]):6.0f} {median_cpu / floor_cpu:6.2f}")
    print("(/floor: time per evaluation over the floor's; the goal is 1.3 or less)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
