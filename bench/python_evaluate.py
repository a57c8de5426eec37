#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Evaluations per second from Python, every way side by side in one run (a
benchmark, not a test):

    /usr/bin/python3 bench/python_evaluate.py [--points N] [--session-points M]
        [--process-points R] [--rounds K] [PROGRAM [BATCH]]
    /usr/bin/python3 bench/python_evaluate.py --ways-of-a-run [--runs N] [--rounds K] [PROGRAM]
    /usr/bin/python3 bench/python_evaluate.py --library [--points N] [--session-points M] [--rounds K]

PROGRAM defaults to build/default/src/qel_morvak, BATCH to qel_morvak_batch
beside it. Each round times, one after the other on the same design of
random points in the unit square:

  evaluate_many      all N points (default 10^6) through one batch process
  pure Python        a loop that computes the same F1, F2 and Jacobian in
                     Python itself, into the same results: the floor of doing
                     it in-process (checked equal to evaluate_many's, bit for bit)
  Session            M round trips (default 20,000), one point each
  evaluate           R points (default 300), a run of the program each

and prints, for each way, the median over the rounds of points a second and
of processor time a point (this process and its children), with the goals:
evaluate_many at least 200,000 points/s and within 3 times the pure-Python
loop's time; a Session at least 20,000 points/s; evaluate_many 250 times
evaluate's rate or more.

--library measures the ways in this process, on the C library (the one
qel_morvak.library() loads; QEL_MORVAK_LIBRARY names it), on N random points
of a NumPy (N, 2) array (default 10^6), each round timing in turn:

  the library alone    qel_morvak_evaluate_many through ctypes into arrays
                       given, nothing checked: what the module adds to
  evaluate_array       the array in, new arrays out
  evaluate_array out=  into arrays given (no fresh memory)
  memory limit         only writing the 49 bytes of results a point into those
                       arrays (NumPy's fill): the floor of any way
  NumPy                NumPy's own vectorised ZDT1 with its Jacobian and the
                       domain rules, in this project's order of operations,
                       into arrays given; its values are compared with
                       evaluate_array's bit for bit, and the differences counted
  100 points           evaluate_array on a (100, 2) array, a call (in us)
  evaluate_many        a list of N tuples, in this process
  pure Python          the loop of the default mode on the same list: a yardstick
                       of what a Result a point costs in Python on this machine
  Session              M calls (default 20,000 --session-points), in this process

with the goals: evaluate_array 60 M points/s and 3 times NumPy; out= within 2
times the memory limit; 100 points within 10 us; evaluate_many 1 M points/s;
a Session 300,000 calls/s.

--ways-of-a-run compares ways of passing the script to one run of the program
instead, the ways interleaved in each round; the goal there is evaluate
within 1.3 times the time of the floor, a bare run on a script written once:

  bare, one script file    subprocess.run of the program on one script written
                           beforehand: the floor, no script written per point
  bare, pipe fed by run    the script of each point passed as subprocess.run's
                           input and read as /dev/stdin (a poll loop feeds it)
  bare, pipe filled first  the script written into a pipe before the run,
                           which reads it as /dev/stdin
  bare, temporary file     the script of each point written to a new file
  evaluate (pipe)          qel_morvak.evaluate as it runs on Linux
  evaluate (temp file)     qel_morvak.evaluate passing the script as on Windows
"""

import argparse
import gc
import math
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


def pure_python(points):
    """What evaluate_many gives, computed here: the program's operations in
    its order (math.sqrt rounds correctly, as the program's root does), its
    domain rules, and a Result for each point inside."""
    results = []
    append = results.append
    sqrt = math.sqrt
    new = tuple.__new__
    Result = qel_morvak.Result
    for point in points:
        x1, x2 = point
        if x1 < 0.0 or x1 > 1.0 or x2 < 0.0 or x2 > 1.0:
            append(None)
            continue
        g = 1.0 + x2 * 9.0
        s = sqrt(x1 / g)
        t = sqrt(g / x1)  # (random points are never 0, where the program's slope is infinite)
        append(new(Result, (point, (x1, (1.0 - s) * g), ((1.0, 0.0), (t * -0.5, (1.0 - s * 0.5) * 9.0)))))
    return results


def timed(work, count):
    """(points a second, processor microseconds a point) of one call."""
    gc.collect()
    before = processor_seconds()
    start = time.perf_counter()
    work()
    seconds = time.perf_counter() - start
    return count / seconds, (processor_seconds() - before) / count * 1e6


def batch_ways(args, program, batch):
    rng = random.Random(5)
    points = [(rng.random(), rng.random()) for _ in range(args.points)]

    many = qel_morvak.evaluate_many(points[:1000], program=batch)
    floor = pure_python(points[:1000])
    if many != floor:  # the floor computes the very same numbers
        sys.exit("the pure-Python loop's results differ from evaluate_many's")

    def session_calls():
        with qel_morvak.Session(program=batch) as session:
            evaluate = session.evaluate
            for x1, x2 in points[:args.session_points]:
                evaluate(x1, x2)

    def process_calls():
        for x1, x2 in points[:args.process_points]:
            qel_morvak.evaluate(x1, x2, program=program)

    ways = {
        "evaluate_many": (lambda: qel_morvak.evaluate_many(points, program=batch), args.points),
        "pure Python": (lambda: pure_python(points), args.points),
        "Session": (session_calls, args.session_points),
        "evaluate": (process_calls, args.process_points),
    }
    rates = {name: [] for name in ways}
    cpu = {name: [] for name in ways}
    for _ in range(args.rounds):
        for name, (work, count) in ways.items():
            rate, microseconds = timed(work, count)
            rates[name].append(rate)
            cpu[name].append(microseconds)

    median = {name: statistics.median(rates[name]) for name in ways}
    median_cpu = {name: statistics.median(cpu[name]) for name in ways}
    print(f"{args.rounds} rounds; {args.points} points for evaluate_many and pure Python, "
          f"{args.session_points} for Session, {args.process_points} for evaluate")
    print(f"{'':15} {'points/s':>30}   {'processor us/point':>18}")
    print(f"{'':15} {'median':>10} {'lowest':>9} {'highest':>9}   {'median':>18}")
    for name in ways:
        print(f"{name:15} {median[name]:10.0f} {min(rates[name]):9.0f} {max(rates[name]):9.0f}   "
              f"{median_cpu[name]:18.2f}")
    floor_ratio = median["pure Python"] / median["evaluate_many"]
    print(f"evaluate_many: {median['evaluate_many']:.0f} points/s (goal 200,000 or more); "
          f"{floor_ratio:.2f} times the pure-Python loop's time (goal 3 or less; "
          f"processor time {median_cpu['evaluate_many'] / median_cpu['pure Python']:.2f}); "
          f"{median['evaluate_many'] / median['evaluate']:.0f} times evaluate's rate (goal 250 or more)")
    print(f"Session: {median['Session']:.0f} points/s (goal 20,000 or more); "
          f"{median['Session'] / median['evaluate']:.0f} times evaluate's rate")


def ways_of_a_run(args, program):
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
        qel_morvak.evaluate(x1, x2, program=program, pipe=True)

    def module_file(x1, x2):
        qel_morvak.evaluate(x1, x2, program=program, pipe=False)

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


def numpy_zdt1(numpy, points, verdicts, values):
    """What evaluate_array computes, in NumPy: the domain rules, then each
    step of the model's arithmetic in its order, one rounding each, into
    the arrays given."""
    x1 = points[:, 0]
    x2 = points[:, 1]
    outside = (x1 < 0.0) | (x1 > 1.0) | (x2 < 0.0) | (x2 > 1.0)
    verdicts[:] = outside
    p = x2 * 9.0
    g = 1.0 + p
    q = x1 / g
    s = numpy.sqrt(q)
    d = 1.0 - s
    r = g / x1
    t = numpy.sqrt(r)
    h = s * 0.5
    e = 1.0 - h
    values[:, 0] = x1
    values[:, 1] = d * g
    values[:, 2] = 1.0
    values[:, 3] = 0.0
    values[:, 4] = t * -0.5
    values[:, 5] = e * 9.0
    if outside.any():
        values[outside] = numpy.nan


def library_ways(args):
    import numpy
    import timeit

    print(f"library: {qel_morvak.library()}")
    rng = numpy.random.default_rng(5)
    points = rng.random((args.points, 2))
    pairs = [tuple(point) for point in points.tolist()]
    hundred = points[:100].copy()
    n = len(points)
    out = (numpy.empty(n, numpy.uint8), numpy.empty((n, 6)))
    theirs = (numpy.empty(n, numpy.uint8), numpy.empty((n, 6)))
    session_points = pairs[:args.session_points]

    ours = qel_morvak.evaluate_array(points)
    numpy_zdt1(numpy, points, *theirs)
    differ = numpy.count_nonzero(ours[1].view(numpy.uint64) != theirs[1].view(numpy.uint64))
    differ_verdicts = numpy.count_nonzero(ours[0] != theirs[0])

    def session_calls():
        with qel_morvak.Session() as session:
            evaluate = session.evaluate
            for x1, x2 in session_points:
                evaluate(x1, x2)

    def memory_limit():
        out[0].fill(0)
        out[1].fill(0.0)

    from qel_morvak import c_library
    _, library = c_library.loaded()
    addresses = (points.ctypes.data, out[0].ctypes.data, out[1].ctypes.data)

    def library_alone():
        library.qel_morvak_evaluate_many(n, addresses[0], 0, addresses[1], addresses[2])

    ways = {
        "the library alone": (library_alone, n),
        "evaluate_array": (lambda: qel_morvak.evaluate_array(points), n),
        "evaluate_array out=": (lambda: qel_morvak.evaluate_array(points, out=out), n),
        "memory limit": (memory_limit, n),
        "NumPy": (lambda: numpy_zdt1(numpy, points, *theirs), n),
        "evaluate_many": (lambda: qel_morvak.evaluate_many(pairs), n),
        "pure Python": (lambda: pure_python(pairs), n),
        "Session": (session_calls, len(session_points)),
    }
    rates = {name: [] for name in ways}
    cpu = {name: [] for name in ways}
    hundreds = []
    hundreds_cpu = []
    for _ in range(args.rounds):
        for name, (work, count) in ways.items():
            rate, microseconds = timed(work, count)
            rates[name].append(rate)
            cpu[name].append(1e6 / microseconds)
        calls = 2000
        hundreds.append(min(timeit.repeat(lambda: qel_morvak.evaluate_array(hundred),
                                          number=calls, repeat=5)) / calls * 1e6)
        before = time.process_time()
        for _ in range(calls):
            qel_morvak.evaluate_array(hundred)
        hundreds_cpu.append((time.process_time() - before) / calls * 1e6)
    median = {name: statistics.median(rates[name]) for name in ways}
    median_cpu = {name: statistics.median(cpu[name]) for name in ways}
    print(f"{args.rounds} rounds; {n} random points in the unit square as a NumPy (n, 2) array "
          f"(and as a list of tuples for evaluate_many), {len(session_points)} Session calls; "
          f"load average {os.getloadavg()[0]:.1f}")
    print(f"{'':20} {'points/s (wall)':>32}   {'points a processor-second':>26}")
    print(f"{'':20} {'median':>12} {'lowest':>9} {'highest':>9}   {'median':>12} {'highest':>13}")
    for name in ways:
        print(f"{name:20} {median[name]:12.0f} {min(rates[name]):9.0f} {max(rates[name]):9.0f}   "
              f"{median_cpu[name]:12.0f} {max(cpu[name]):13.0f}")
    print(f"100 points: {statistics.median(hundreds):.1f} us a call (median; lowest "
          f"{min(hundreds):.1f}, highest {max(hundreds):.1f}; goal 10 us or less); "
          f"{statistics.median(hundreds_cpu):.1f} us of processor time")
    print(f"evaluate_array: {median['evaluate_array'] / 1e6:.1f} M points/s (goal 60 M or more), "
          f"{median['evaluate_array'] / median['NumPy']:.2f} times NumPy's rate (goal 3 or more; "
          f"processor time {median_cpu['evaluate_array'] / median_cpu['NumPy']:.2f})")
    print(f"evaluate_array out=: {median['memory limit'] / median['evaluate_array out=']:.2f} times "
          f"the memory limit's time (goal 2 or less; processor time "
          f"{median_cpu['memory limit'] / median_cpu['evaluate_array out=']:.2f})")
    print(f"evaluate_many: {median['evaluate_many'] / 1e6:.2f} M points/s (goal 1 M or more), "
          f"{median['evaluate_many'] / median['pure Python']:.2f} times the pure-Python loop's rate "
          f"(processor time {median_cpu['evaluate_many'] / median_cpu['pure Python']:.2f}); "
          f"Session: {median['Session']:.0f} calls/s (goal 300,000 or more)")
    print(f"NumPy in this project's order against evaluate_array on these {n} points: "
          f"{differ} of {6 * n} values and {differ_verdicts} verdicts differ in their bits")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--points", type=int, default=10 ** 6,
                        help="points for evaluate_many and pure Python")
    parser.add_argument("--session-points", type=int, default=20000)
    parser.add_argument("--process-points", type=int, default=300)
    parser.add_argument("--ways-of-a-run", action="store_true",
                        help="compare ways of passing the script to a run instead")
    parser.add_argument("--library", action="store_true",
                        help="the ways in this process, on the C library, instead")
    parser.add_argument("--runs", type=int, default=300,
                        help="evaluations per way and round, --ways-of-a-run")
    parser.add_argument("--rounds", type=int, default=None, help="default: 3, or 7 with --ways-of-a-run")
    parser.add_argument("program", nargs="?",
                        default=os.path.join(ROOT, "build", "default", "src", "qel_morvak"))
    parser.add_argument("batch", nargs="?", help="default: qel_morvak_batch beside PROGRAM")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    if args.library:
        args.rounds = args.rounds or 5
        library_ways(args)
        return 0
    if args.ways_of_a_run:
        args.rounds = args.rounds or 7
        ways_of_a_run(args, program)
        return 0
    args.rounds = args.rounds or 3
    batch = args.batch or os.path.join(os.path.dirname(program), qel_morvak.BATCH_NAME)
    batch = os.path.abspath(batch)
    batch_ways(args, program, batch)
    return 0


if __name__ == "__main__":
    sys.exit(main())
