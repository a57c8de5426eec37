# SPDX-License-Identifier: MIT
"""The batch protocol: qel_morvak_batch run as one process for many points,
and its rows read by one parser.

The batch program writes HEADER before it reads anything, then a row for
each line read, "x1,x2,status,f1,f2,d11,d12,d21,d22", the numbers printed so
that float() gives back the very doubles. A refused point's row has its six
numbers empty."""

import itertools
import os
import reprlib
import subprocess
import tempfile
import threading
import weakref

from .points import coordinate_text
from .process import POSIX, kill
from .programs import BATCH_NAME, executable
from .report import IN_NOTCH, OUTSIDE_SQUARE, ProgramError, Refused, Result, one_line

__all__ = ["HEADER", "parse_rows", "evaluate_many", "Process"]

HEADER = "x1,x2,status,f1,f2,df1_dx1,df1_dx2,df2_dx1,df2_dx2"
_FIELDS = 9
_REFUSED_END = ",1,,,,,,\n"
_REFUSED_FILLED = ",1,0,0,0,0,0,0\n"  # a refused row, with numbers that float() reads
_new_tuple = tuple.__new__
_FIRST_ROW = (1.0, 0.0)


def refusal(x1, x2, notch):
    """Refused, with the message that the program gives for (x1, x2)."""
    inside = 0.0 <= x1 <= 1.0 and 0.0 <= x2 <= 1.0
    return Refused(IN_NOTCH if notch and inside else OUTSIDE_SQUARE)


def parse_rows(path, text, first, points):
    """The results of text, whole rows each ending in a line end, one for
    each of points in turn (pairs of doubles; first is the first row's
    number, from 1): a Result, or None for a point refused. Raises
    ProgramError, naming the first row that is not the row of its point.

    The rows are taken apart by the column, so that the work of each row is
    done in C; only a text that fails is looked at row by row, to say where.
    """
    count = text.count("\n")
    refused = text.count(_REFUSED_END)
    flat = text.replace(_REFUSED_END, _REFUSED_FILLED).replace("\n", ",").split(",")
    flat.pop()  # the empty text after the last line end
    try:
        if len(flat) != _FIELDS * count:
            raise ValueError
        values = list(map(float, flat))
    except ValueError:
        raise _bad_row(path, text.split("\n")[:-1], first) from None
    statuses = values[2::_FIELDS]
    if statuses.count(1.0) != refused or statuses.count(0.0) != count - refused:
        # a status that is neither 0 nor 1, or a refused row with numbers
        raise _bad_row(path, text.split("\n")[:-1], first)
    points = points[:count]
    if len(points) < count:
        raise ProgramError(f"{path} wrote more rows than it was given points")
    doubles = list(itertools.chain.from_iterable(points))
    if values[0::_FIELDS] != doubles[0::2] or values[1::_FIELDS] != doubles[1::2]:
        rows = zip(values[0::_FIELDS], values[1::_FIELDS], points)
        for number, (row_x1, row_x2, (x1, x2)) in enumerate(rows, first):
            if (row_x1, row_x2) != (x1, x2):
                raise ProgramError(f"{path}: row {number} is for ({row_x1!r}, {row_x2!r}), "
                                   f"not for its point ({x1!r}, {x2!r})")
    # dF1/dX1 and dF1/dX2 are 1 and 0 wherever a point is evaluated (the
    # rows refused are filled with 0 here): then one tuple serves them all,
    # and a million results take less memory and time.
    if flat[5::_FIELDS].count("1") == count - refused and flat[6::_FIELDS].count("0") == count:
        first_rows = itertools.repeat(_FIRST_ROW)
    else:
        first_rows = zip(values[5::_FIELDS], values[6::_FIELDS])
    made = map(_new_tuple, itertools.repeat(Result), zip(
        points, zip(values[3::_FIELDS], values[4::_FIELDS]),
        zip(first_rows, zip(values[7::_FIELDS], values[8::_FIELDS]))))
    if refused:
        return [None if status else result for status, result in zip(statuses, made)]
    return list(made)


def _bad_row(path, lines, first):
    """The ProgramError for the first row among lines (numbered from first)
    that is no row of a point."""
    for number, line in enumerate(lines, first):
        fields = line.split(",")
        problem = None
        if len(fields) != _FIELDS:
            problem = f"{len(fields)} fields, not {_FIELDS}"
        elif fields[2] not in ("0", "1"):
            problem = "status is neither 0 nor 1"
        elif fields[0] == "" and fields[1] == "":
            problem = "the program read no point on that line"
        else:
            try:
                [float(field) for field in fields[:2] + (fields[3:] if fields[2] == "0" else [])]
            except ValueError:
                problem = "a number does not parse"
            if fields[2] == "1" and any(fields[3:]):
                problem = "a refused point has numbers"
        if problem is not None:
            return ProgramError(f"{path}: row {number} does not parse ({problem}): {reprlib.repr(line)}")
    return ProgramError(f"{path}: its rows do not parse")


def _start(program, notch):
    """The batch process, started in a session of its own, its standard
    error kept in a temporary file for the message of a failure."""
    path = executable(program, BATCH_NAME)
    command = [path] + (["-n"] if notch else [])
    errors = tempfile.TemporaryFile()
    try:
        process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=errors, start_new_session=POSIX)
    except OSError as error:
        errors.close()
        raise ProgramError(f"cannot run {path}: {error.strerror or error}") from None
    return path, process, errors


def _how_it_ended(path, process, errors):
    """What a batch process that has ended, or is ending, said, in one line."""
    try:
        status = process.wait(timeout=5)
    except subprocess.TimeoutExpired:  # it closed its output but runs on
        kill(process)
        status = process.wait()
    errors.seek(0)
    message = one_line(errors.read(4096).decode("utf-8", errors="replace"))
    if status < 0:
        ended = f"{path} was killed by signal {-status}"
    else:
        ended = f"{path} ended with exit status {status}"
    return f"{ended}: {message}" if message else ended


def _feed(process, blocks, sent, failure):
    """Writes the points to the batch process, a block at a time, and closes
    its input. Each point goes into sent before its line is written. An
    exception from the points is kept in failure, and ends the process."""
    try:
        for block, doubles in blocks:
            lines = ("%r,%r\n" * len(block)) % tuple(doubles)
            if "n" in lines:  # only "inf" holds an n: NaN is no point
                lines = lines.replace("inf", "1e999")
            sent.extend(block)
            try:
                process.stdin.write(lines.encode("ascii"))
            except OSError:
                return  # the process has gone; its status says why
    except BaseException as error:
        failure.append(error)
        kill(process)
    finally:
        try:
            process.stdin.close()
        except OSError:
            pass


def _read(path, process, sent):
    """Reads the batch process's output to its end: a list of results."""
    fd = process.stdout.fileno()
    results = []
    pending = b""
    header = None
    while True:
        chunk = os.read(fd, 1 << 16)
        if not chunk:
            break
        pending += chunk
        end = pending.rfind(b"\n") + 1
        if end == 0:
            if len(pending) > 1 << 16:  # no row is that long
                raise ProgramError(f"{path} wrote a line of more than 64 KiB")
            continue
        try:
            rows = pending[:end].decode("ascii")
        except UnicodeDecodeError:
            raise ProgramError(f"{path} wrote bytes that are not ASCII") from None
        pending = pending[end:]
        if header is None:
            header, _, rows = rows.partition("\n")
            if header != HEADER:
                raise ProgramError(f"{path} is no batch program: its first line is {reprlib.repr(header)}")
        if rows:
            done = len(results)
            results.extend(parse_rows(path, rows, done + 1, sent[done:]))
    if header is None:
        raise ProgramError(f"{path} is no batch program: it wrote nothing")
    if pending:
        cut = pending.decode("ascii", "replace")
        raise ProgramError(f"{path}: its last row is cut short: {reprlib.repr(cut)}")
    return results


def evaluate_many(blocks, notch, program):
    """Every point of blocks (see points.blocks) through one run of the
    batch program: a list of Result or None."""
    path, process, errors = _start(program, notch)
    sent = []
    failure = []
    writer = threading.Thread(target=_feed, args=(process, blocks, sent, failure), daemon=True)
    with errors, process:
        writer.start()
        problem = None
        try:
            results = _read(path, process, sent)
        except ProgramError as error:
            # Unless the process failed first (its status then says why),
            # what it wrote is at fault: it is ended.
            problem = error if process.poll() in (None, 0) else None
            kill(process)
        except BaseException:
            kill(process)
            writer.join()
            raise
        writer.join()
        process.wait()
        if failure:
            raise failure.pop()
        if problem is not None:
            raise problem
        if process.returncode != 0:
            raise ProgramError(_how_it_ended(path, process, errors))
        if len(results) != len(sent):
            raise ProgramError(f"{path} wrote {len(results)} rows for {len(sent)} points")
        return results


def _end_process(process, errors):
    """Ends a Session's batch process: closes its input, so that it ends as
    at the end of a file; kills its group if it does not end soon after."""
    try:
        process.stdin.close()
    except OSError:
        pass
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        kill(process)
        process.wait()
    process.stdout.close()
    errors.close()


class Process:
    """A Session's batch process: one line written and one row read a
    point. The process ends with close(), when this object is collected,
    or when Python exits."""

    def __init__(self, notch, program):
        self._notch = notch
        self._why = ""
        self._rows = 0
        self.path, self._process, errors = _start(program, notch)
        self._errors = errors
        self._end = weakref.finalize(self, _end_process, self._process, errors)
        header = self._process.stdout.readline()
        if header != HEADER.encode("ascii") + b"\n":
            if header:
                message = (f"{self.path} is no batch program: its first line is "
                           f"{reprlib.repr(header.decode('ascii', 'replace'))}")
            else:
                message = _how_it_ended(self.path, self._process, errors)
            self.close()
            raise ProgramError(message)

    def evaluate(self, x1, x2):
        """The Result at (x1, x2), doubles checked; Refused, or ProgramError."""
        line = f"{coordinate_text(x1)},{coordinate_text(x2)}\n".encode("ascii")
        process = self._process
        if process is None:
            raise ProgramError(f"the session of {self.path} is closed{self._why}")
        try:
            process.stdin.write(line)
            process.stdin.flush()
            row = process.stdout.readline()
        except OSError:
            row = b""
        except BaseException as error:
            # Interrupted (KeyboardInterrupt, say) between the line and its
            # row: the row may come later and be taken for the next point's.
            # The process is ended, and the session with it.
            self._process = None
            self._why = f": a call was interrupted ({type(error).__name__})"
            kill(process)
            self._end()
            raise
        if not row.endswith(b"\n"):
            self._process = None
            message = _how_it_ended(self.path, process, self._errors)
            self._end()
            raise ProgramError(message)
        self._rows += 1
        try:
            rows = row.decode("ascii")
        except UnicodeDecodeError:
            rows = None
        try:
            if rows is None:
                raise ProgramError(f"{self.path} wrote bytes that are not ASCII")
            result, = parse_rows(self.path, rows, self._rows, [(x1, x2)])
        except ProgramError:
            self.close()  # its rows are not those of this session's points
            raise
        if result is None:
            raise refusal(x1, x2, self._notch)
        return result

    def close(self):
        self._process = None
        self._end()

    def describe(self):
        state = "closed" if self._process is None else f"process {self._process.pid}"
        return f"of {self.path}, {state}"
