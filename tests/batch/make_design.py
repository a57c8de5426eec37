#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Writes the fixed design of this folder for qel_morvak_batch, and what the
program must print for it on every platform:

    design.csv      the input: a header, then the curated lines, each the X1
                    and X2 texts of a test vector, a pair of boundary and
                    special values, or a line of another layout or of no
                    point (some with CR LF, blanks and tabs)
    rows.csv        the standard output of `qel_morvak_batch < design.csv`
    rows-n.csv      the standard output of `qel_morvak_batch -n < design.csv`
    messages.txt    the standard error of either run

and, at test time, the seeded random design of a few thousand points with
its three files, each named as above with "random-" in front, into the
build's folder (git holds none of them).

The outputs are computed here, never taken from the program: each line is
read with the number reader of ../vectors/make_vectors.py (and the batch
program's infinity words), the domain rules and the model are that file's
(IEEE doubles in the program's order of operations), and each number is
printed as C++'s std::to_chars prints it:
the shortest digits that read back (Python's repr has the same digits), in
fixed or scientific notation, whichever is shorter, fixed on a tie.

    make_design.py              write the files
    make_design.py --check      change nothing; exit 1 if a file differs from
                                what would be written, or is missing or stray
    make_design.py --random DIR write the random design's files into DIR

Standard library only.
"""

import math
import pathlib
import random
import re
import struct
import sys

FOLDER = pathlib.Path(__file__).resolve().parent
VECTORS = FOLDER.parent / "vectors"
sys.path.insert(0, str(VECTORS))
import make_vectors  # noqa: E402  (the model, the rules, the number reader, the main)

HEADER = "x1,x2,status,f1,f2,df1_dx1,df1_dx2,df2_dx1,df2_dx2\n"

# --- Numbers as std::to_chars prints them ------------------------------------


def to_chars(x):
    negative = struct.unpack(">Q", struct.pack(">d", x))[0] >> 63
    sign = "-" if negative else ""
    if math.isnan(x):
        return sign + "nan"
    if math.isinf(x):
        return sign + "inf"
    if x == 0.0:
        return sign + "0"
    # repr gives the shortest digits that read back, closest to the value:
    # value = DIGITS x 10^last, then 0.DIGITS x 10^point.
    mantissa, _, exponent = repr(abs(x)).partition("e")
    whole, _, fraction = mantissa.partition(".")
    digits = (whole + fraction).lstrip("0")
    last = int(exponent or 0) - len(fraction)
    stripped = digits.rstrip("0")
    last += len(digits) - len(stripped)
    digits = stripped
    point = last + len(digits)
    power = point - 1  # of the first digit
    scientific = digits[0] + ("." + digits[1:] if len(digits) > 1 else "") + \
        f"e{'-' if power < 0 else '+'}{abs(power):02d}"
    if point <= 0:
        fixed = "0." + "0" * -point + digits
    elif point >= len(digits):
        # An integer: the fixed form spells its exact value, as %.0f does.
        fixed = str(int(abs(x)))
    else:
        fixed = digits[:point] + "." + digits[point:]
    return sign + (fixed if len(fixed) <= len(scientific) else scientific)


for value, text in [
    (0.5, "0.5"), (10.0, "10"), (-0.0, "-0"), (0.1, "0.1"), (1e-300, "1e-300"), (5e-324, "5e-324"),
    (123456789012345680.0, "123456789012345680"), (8e19, "8e+19"), (1e23, "1e+23"), (1e21, "1e+21"),
    (0.001, "0.001"), (0.0001, "1e-04"), (1e-05, "1e-05"), (1.5e-05, "1.5e-05"), (100.0, "100"),
    (1e16, "1e+16"), (12345678901234567890.0, "12345678901234567168"),
    (1234.5, "1234.5"), (-2.2250738585072014e-308, "-2.2250738585072014e-308"),
    (1.7976931348623157e308, "1.7976931348623157e+308"), (make_vectors.DEFAULT_NAN, "-nan"),
]:
    assert to_chars(value) == text, (value, to_chars(value), text)

# --- Lines read as the batch program reads them ------------------------------

BLANKS = b" \t"


def skip_blanks(line, i):
    while i < len(line) and line[i] in BLANKS:
        i += 1
    return i


def read_coordinate(line, i):
    """A number as the script reads it, or an infinity word in any case, each
    with an optional sign: (value, end), or None."""
    j = i
    negative = line[j:j + 1] == b"-"
    if line[j:j + 1] in (b"+", b"-"):
        j += 1
        if line[j:j + 1] in (b"+", b"-"):
            return None
    for word in (b"infinity", b"inf"):
        if line[j:j + len(word)].lower() == word:
            return (-math.inf if negative else math.inf), j + len(word)
    return make_vectors.read_number(line, i)


def is_header(line):
    """The first line's header: x1,x2 in either case, blanks around each."""
    return re.fullmatch(rb"[ \t]*[xX]1[ \t]*,[ \t]*[xX]2[ \t]*\r?", line) is not None


def read_point(line):
    """(X1, X2) of a line without its LF, or None when it holds no point."""
    if line.endswith(b"\r"):
        line = line[:-1]
    values = []
    i = 0
    for separator in (b",", b""):
        i = skip_blanks(line, i)
        number = read_coordinate(line, i)
        if number is None:
            return None
        value, i = number
        values.append(value)
        i = skip_blanks(line, i)
        if separator:
            if line[i:i + 1] != separator:
                return None
            i += 1
    return tuple(values) if i == len(line) else None


def row(line, notch):
    point = read_point(line)
    if point is None:
        return ",,1,,,,,,\n"
    x1, x2 = point
    if make_vectors.verdict(x1, x2, notch) != "inside":
        return f"{to_chars(x1)},{to_chars(x2)},1,,,,,,\n"
    return ",".join([to_chars(x1), to_chars(x2), "0"] + [to_chars(v) for v in make_vectors.evaluate(x1, x2)]) + "\n"


def outputs(design, notch):
    """Standard output and standard error of a run on the design."""
    lines = design.split(b"\n")
    if lines[-1] == b"":
        lines.pop()
    out = [HEADER]
    err = []
    for number, line in enumerate(lines, start=1):
        if number == 1:
            line = line.removeprefix(b"\xef\xbb\xbf")
            if is_header(line):
                continue
        text = row(line, notch)
        out.append(text)
        if text == ",,1,,,,,,\n":
            err.append(f"qel_morvak_batch: line {number} holds no point (expected X1,X2)\n")
    return "".join(out).encode("ascii"), "".join(err).encode("ascii")

# --- The design ----------------------------------------------------------------


def vector_texts():
    """The X1 and X2 texts of every vector whose script sets both, as the
    script's reader delimits them."""
    pairs = []
    for path in sorted(VECTORS.glob("*.txt")):
        script = path.read_bytes()
        texts = []
        for name in (b"X1", b"X2"):
            match = re.search(rb"SET[ \t\r\n\v\f]*" + name + rb"[ \t\r\n\v\f]*=[ \t\r\n\v\f]*", script)
            number = match and make_vectors.read_number(script, match.end())
            if not number:
                break
            texts.append(script[match.end():number[1]])
        if len(texts) == 2:
            pairs.append(b",".join(texts))
    return pairs


# Boundary and special values, as texts: the corners and edges of the square,
# one step outside it, the notch's limit and tie, the slope's overflow bound,
# the ends of the double range and beyond, and the reader's forms.
SPECIAL = [
    "0", "-0", "1", "0.5", "0.25", "0.75", "0.1", "0.05", "0.95", "0.9500000000000001",
    "0.04999999999999999", "0.04999999999999998", "0.9999999999999999", "1.0000000000000002",
    "0.99999996", "0.50390625", "1e-300", "4.9406564584124654e-324", "-4.9406564584124654e-324",
    "2.2250738585072014e-308", "5.562684646268003e-309", "5.5626846462680035e-309",
    "5.562684646268003e-308", "5.5626846462680045e-308", "1.2335811384723962e-17",
    "1.2335811384723963e-17", "1e400", "-1e400", "1e-400", "-1e-400", "1e", "+.5", "007e-3",
]


def curated_design():
    lines = [b"x1,x2"]
    lines += vector_texts()
    lines += [f"{a},{b}".encode("ascii") for a in SPECIAL for b in SPECIAL]
    lines += LAYOUTS
    return b"\n".join(lines) + b"\n"


def random_design():
    lines = [b"x1,x2"]
    rng = random.Random(20261213)
    for _ in range(1500):
        lines.append(f"{rng.random()!r},{rng.random()!r}".encode("ascii"))
    # The notch's corner, where -n decides.
    for _ in range(300):
        lines.append(f"{1 - rng.random() * 0.1!r},{rng.random() * 0.1!r}".encode("ascii"))
    # Any double but NaN: far outside the square, subnormal, huge.
    for _ in range(300):
        x = [make_vectors.double_of(rng.getrandbits(64)) for _ in range(2)]
        if not any(math.isnan(v) for v in x):
            lines.append(f"{x[0]!r},{x[1]!r}".encode("ascii"))
    # Other texts of the same values.
    for _ in range(300):
        a, b = rng.random(), rng.random()
        lines.append(f"{a:.3e} ,\t{b:.17g}".encode("ascii"))
    return b"\n".join(lines) + b"\n"


# Layouts, and lines that hold no point.
LAYOUTS = [
    b" 0.5 ,\t0.5\t", b"0.25,0.75\r", b"\t1 , 0\r", b"", b"foo", b"0.5;0.5", b"0.5,0.5,0.5", b"nan,0",
    b"inf,0", b"-Infinity,0.5", b"0.5,+INF", b"--inf,0", b"infin,0", b"0x1p-1,0", b"0.5,", b",0.5",
    b"x1,x2", b" X1 , x2", b"0.5,0.5 x", b"\x00\xff", b"0.5,0.5\r\r",
]


def files(data, prefix=""):
    rows, messages = outputs(data, False)
    rows_n, messages_n = outputs(data, True)
    assert messages == messages_n
    return {prefix + "design.csv": data, prefix + "rows.csv": rows, prefix + "rows-n.csv": rows_n,
            prefix + "messages.txt": messages}


def main(argv):
    if argv[1:2] == ["--random"] and len(argv) == 3:
        folder = pathlib.Path(argv[2])
        folder.mkdir(parents=True, exist_ok=True)
        for name, data in files(random_design(), "random-").items():
            (folder / name).write_bytes(data)
        return 0
    return make_vectors.generate(argv, FOLDER, files(curated_design()), (".csv", ".txt"), __doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
