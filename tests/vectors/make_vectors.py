#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Writes the test vectors of this folder: each script NAME.txt, the exact
standard output of `qel_morvak NAME.txt` as NAME.out and, where the option
matters, that of `qel_morvak -n NAME.txt` as NAME-n.out; and expected.json,
the same runs as data: for each vector and option the exit status and the
eight numbers as the report shows them, or the message.

The outputs are computed here from first principles, never taken from the
program: the script is matched and its numbers converted by Python (float()
rounds correctly), the domain rules and the model run on Python floats
(IEEE doubles, rounded to nearest at every operation) in the program's order
of operations, with division by zero, square roots and NaNs spelt out, and
each number is printed from its exact decimal expansion (decimal), rounded
half up to 17 and then to 7 digits. The end-to-end tests then compare the
program with these files.

    make_vectors.py          write the files
    make_vectors.py --check  change nothing; exit 1 if a file differs from
                             what would be written, or is missing or stray

Standard library only.
"""

import decimal
import json
import math
import pathlib
import struct
import sys

FOLDER = pathlib.Path(__file__).resolve().parent

# --- Bits of a double -------------------------------------------------------


def bits_of(x):
    return struct.unpack(">Q", struct.pack(">d", x))[0]


def double_of(bits):
    return struct.unpack(">d", struct.pack(">Q", bits))[0]


# The NaN of an invalid operation: quiet, sign bit set, empty payload.
DEFAULT_NAN = double_of(0xFFF8000000000000)

# --- Arithmetic with the cases Python does not do as IEEE 754 does ---------
# Python raises on a division by zero and on the square root of a negative
# number, and leaves the NaN of an invalid operation to the processor. The
# model needs each of these as IEEE 754 defines them; a NaN operand is passed
# on unchanged.


def divide(a, b):
    if math.isnan(a):
        return a
    if math.isnan(b):
        return b
    if b == 0.0:
        if a == 0.0:
            return DEFAULT_NAN
        negative = (math.copysign(1.0, a) < 0) != (math.copysign(1.0, b) < 0)
        return -math.inf if negative else math.inf
    if math.isinf(a) and math.isinf(b):
        return DEFAULT_NAN
    return a / b


def multiply(a, b):
    if math.isnan(a):
        return a
    if math.isnan(b):
        return b
    if (math.isinf(a) and b == 0.0) or (a == 0.0 and math.isinf(b)):
        return DEFAULT_NAN
    return a * b


def add(a, b):
    if math.isnan(a):
        return a
    if math.isnan(b):
        return b
    if math.isinf(a) and math.isinf(b) and a != b:
        return DEFAULT_NAN
    return a + b


def subtract(a, b):
    return add(a, -b) if not math.isnan(b) else b


def square_root(a):
    if math.isnan(a):
        return a
    if a == 0.0:
        return a  # the root of -0 is -0
    if a < 0.0:
        return DEFAULT_NAN
    return math.sqrt(a)  # correctly rounded; the root of +inf is +inf


# --- The model ---------------------------------------------------------------


def evaluate(x1, x2):
    """F1, F2, dF1/dX1, dF1/dX2, dF2/dX1, dF2/dX2, each operation rounded."""
    p = multiply(x2, 9.0)
    g = add(1.0, p)
    f1 = x1
    q = divide(x1, g)
    s = square_root(q)
    d = subtract(1.0, s)
    f2 = multiply(d, g)
    r = divide(g, x1)
    t = square_root(r)
    df2_dx1 = multiply(t, -0.5)
    h = multiply(s, 0.5)
    e = subtract(1.0, h)
    df2_dx2 = multiply(e, 9.0)
    return f1, f2, 1.0, 0.0, df2_dx1, df2_dx2


NOTCH_LIMIT = float("0.95")
assert bits_of(NOTCH_LIMIT) == 0x3FEE666666666666


def verdict(x1, x2, notch):
    if x1 < 0.0 or x1 > 1.0 or x2 < 0.0 or x2 > 1.0:
        return "outside"
    if notch and x1 - x2 > NOTCH_LIMIT:
        return "notch"
    return "inside"


# --- The number format ---------------------------------------------------------


def round_half_up(digits, keep):
    """The first `keep` digits of the digit string, rounded on the next one
    alone; returns them and whether a carry added a digit in front."""
    kept = int(digits[:keep])
    if digits[keep] >= "5":
        kept += 1
    text = str(kept)
    if len(text) > keep:
        return text[:keep], True
    return text.rjust(keep, "0"), False


def format_scientific(x, blank_signed):
    bits = bits_of(x)
    sign = "-" if bits >> 63 else (" " if blank_signed else "")
    exponent_field = (bits >> 52) & 0x7FF
    fraction = bits & ((1 << 52) - 1)
    if exponent_field == 0x7FF:
        if fraction == 0:
            return sign + "1.#INF00e+000"
        if bits == 0xFFF8000000000000:
            return sign + "1.#IND00e+000"
        return sign + ("1.#QNAN0e+000" if fraction >> 51 else "1.#SNAN0e+000")
    if x == 0.0:
        return sign + "0.000000e+000"
    # The exact expansion: every double is a finite decimal.
    _, digit_tuple, exponent = decimal.Decimal(abs(x)).as_tuple()
    digits = "".join(map(str, digit_tuple))
    power = len(digits) - 1 + exponent  # of the first digit
    digits = digits.ljust(18, "0")
    digits17, carried = round_half_up(digits[:18], 17)
    if carried:
        power += 1
    digits7, carried = round_half_up(digits17 + "0", 7)
    if carried:
        power += 1
    exponent_sign = "+" if power >= 0 else "-"
    return f"{sign}{digits7[0]}.{digits7[1:]}e{exponent_sign}{abs(power):03d}"


# Checks of the format against texts worked out by hand.
for value, text in [
    (0.50390625, "5.039063e-001"),  # the 8th digit a 5 with nothing after it
    (0.99999996, "1.000000e+000"),  # a carry into the exponent
    (double_of(1), "4.940656e-324"),
    (double_of(0x7FEFFFFFFFFFFFFF), "1.797693e+308"),
    (double_of(0x405EDD3B645A1CAC), "1.234568e+002"),  # 123.45674999999999...
    (double_of(0x767CC431096BC5A3), "5.661367e+262"),  # digits past the 18th ignored
    (-0.0, "-0.000000e+000"),
    (-math.inf, "-1.#INF00e+000"),
    (DEFAULT_NAN, "-1.#IND00e+000"),
]:
    assert format_scientific(value, False) == text, (value, text)

# --- The script reader ---------------------------------------------------------

SCRIPT_PATTERN = "#QELMORVAK SETUP INPUT = X1 X2 OUTPUT = F1 F2 BEGIN SET X1 = %lf SET X2 = %lf SOLVE F1 F2 RETURN"
WHITE_SPACE = b"\t\n\v\f\r "
DIGITS = b"0123456789"


def read_number(data, i):
    """The number starting at i, as (value, next index), or None."""
    start = i
    if i < len(data) and data[i] in b"+-":
        i += 1
    mantissa_digits = 0
    while i < len(data) and data[i] in DIGITS:
        i += 1
        mantissa_digits += 1
    if i < len(data) and data[i] == ord("."):
        i += 1
        while i < len(data) and data[i] in DIGITS:
            i += 1
            mantissa_digits += 1
    if mantissa_digits == 0:
        return None
    mantissa = data[start:i].decode("ascii")
    exponent = ""
    if i < len(data) and data[i] in b"eE":
        i += 1
        exponent_start = i
        if i < len(data) and data[i] in b"+-":
            i += 1
        while i < len(data) and data[i] in DIGITS:
            i += 1
        exponent = data[exponent_start:i].decode("ascii")
        if exponent.lstrip("+-") == "":
            exponent = ""  # a marker without digits is exponent 0
    text = mantissa + ("e" + exponent if exponent else "")
    return float(text), i


def read_script(data):
    """(X1, X2), or None where the script does not match."""
    end = data.find(b"\x1a")  # Ctrl-Z ends a text-mode input
    if end >= 0:
        data = data[:end]
    values = []
    i = 0
    pattern = SCRIPT_PATTERN
    k = 0
    while k < len(pattern):
        if pattern[k] == " ":
            while i < len(data) and data[i] in WHITE_SPACE:
                i += 1
            k += 1
        elif pattern.startswith("%lf", k):
            while i < len(data) and data[i] in WHITE_SPACE:
                i += 1
            number = read_number(data, i)
            if number is None:
                return None
            value, i = number
            values.append(value)
            if len(values) == 2:
                return tuple(values)
            k += 3
        else:
            if i >= len(data) or data[i] != ord(pattern[k]):
                return None
            i += 1
            k += 1
    return None


# --- Whole runs ----------------------------------------------------------------

FORMAT_MESSAGE = "\nError: invalid input file format.\n\n"
OUTSIDE_MESSAGE = "\nError: input point is out of domain.\nExpected domain is: X1, X2 in [0.0, 1.0].\n\n"
NOTCH_MESSAGE = (
    "\nError: input point is out of domain.\nExpected domain is: X1, X2 in [0.0, 1.0]; X1 - X2 =< 0.95.\n"
    "Forced undefined behavior in X1 - X2 > 0.95 was requested by -n option.\n\n"
)


def report(x1, x2, result):
    f1, f2, a, b, c, d = result

    def two(u, v):
        return format_scientific(u, True) + " " + format_scientific(v, True)

    return (
        f"\nSolving in [{format_scientific(x1, False)}, {format_scientific(x2, False)}].\n"
        "\nResult:\n\n"
        f"Function: {two(f1, f2)}\n"
        f"Gradient: {two(a, b)}\n"
        f"          {two(c, d)}\n\n"
    )


def run(script, notch):
    """The standard output of one run, with LF line ends."""
    point = read_script(script)
    if point is None:
        return FORMAT_MESSAGE
    x1, x2 = point
    which = verdict(x1, x2, notch)
    if which == "outside":
        return OUTSIDE_MESSAGE
    if which == "notch":
        return NOTCH_MESSAGE
    return report(x1, x2, evaluate(x1, x2))


# --- The vectors ---------------------------------------------------------------


def template(x1, x2):
    return (
        "#QELMORVAK\n\nSETUP\n  INPUT = X1 X2\n  OUTPUT = F1 F2\nBEGIN\n"
        f"  SET X1 = {x1}\n  SET X2 = {x2}\n  SOLVE F1 F2\nRETURN\n"
    ).encode("ascii")


def shortest(bits):
    """The shortest decimal that reads back as the double with these bits."""
    return repr(double_of(bits))


# name, script bytes, whether NAME-n.out is written even when it equals NAME.out
VECTORS = [
    ("template", template("0.5", "0.5"), False),
    # Zeros and ones, and the texts of the two special values.
    ("zero", template("0", "0"), False),  # dF2/dX1 = -infinity: -1.#INF00e+000
    ("negative_zero", template("-0", "0.5"), False),  # dF2/dX1 = the default NaN: -1.#IND00e+000
    ("negative_zero_x2", template("0.5", "-0"), False),
    ("one", template("1", "1"), False),
    ("top_left_corner", template("0", "1"), False),  # F2 = 10
    ("half_zero", template("0.5", "0"), False),  # a worked example away from the corners
    # X2 = 0.125 cut short after "0.1" would read as the other point.
    ("x2_eighth", template("0.5", "0.125"), False),
    ("x2_tenth", template("0.5", "0.1"), False),
    ("notch_corner", template("1", "0"), False),  # F2 = +0; refused with -n
    # The ends of the double range inside the square.
    ("smallest_subnormal", template(shortest(0x0000000000000001), "0"), False),
    ("tiny", template("1e-300", "0.5"), False),
    ("gradient_overflow", template(shortest(0x0004000000000000), "0"), False),  # g / X1 = 2^1024
    ("gradient_largest", template(shortest(0x0004000000000001), "0"), False),  # about -6.7e153
    # Just outside the square, and beyond the double range.
    ("above_one_ulp", template(shortest(0x3FF0000000000001), "0.5"), False),
    ("below_zero_ulp", template("-" + shortest(0x0000000000000001), "0.5"), False),
    ("too_large", template("0.5", "1e400"), False),
    ("outside_before_notch", template("1.5", "0.2"), False),
    # The notch boundary: X1 - X2 is rounded to a double, then compared.
    ("notch_limit_equal", template("0.95", "0"), True),
    ("notch_limit_next_double", template(shortest(0x3FEE666666666667), "0"), False),
    ("notch_rounded_difference", template("1", "0.05"), True),
    ("notch_boundary_inside", template("1", shortest(0x3FA9999999999998)), True),  # ties to even
    ("notch_boundary_outside", template("1", shortest(0x3FA9999999999997)), False),
    # The number format's rounding.
    ("half_up", template("0.50390625", "0"), False),
    ("carry_into_exponent", template("0.99999996", "0"), False),
    # Script layouts and the format message.
    (
        "crlf_tabs",
        b"#QELMORVAK\r\n\r\nSETUP\r\n\tINPUT = X1 X2\r\n\tOUTPUT = F1 F2\r\nBEGIN\r\n"
        b"\tSET X1 = 0.25\r\n\tSET X2 = 0.75\r\n\tSOLVE F1 F2\r\nRETURN\r\n",
        False,
    ),
    ("one_line", b"#QELMORVAK SETUP INPUT = X1 X2 OUTPUT = F1 F2 BEGIN SET X1 = 0.25 SET X2 = 0.75", False),
    # A blank of the format may be no white space at all.
    ("no_blanks", b"#QELMORVAK SETUP INPUT=X1 X2 OUTPUT=F1 F2 BEGIN SET X1=0.25 SET X2=0.75", False),
    ("x2_comma", template("0.5", "0,75"), False),  # only the "0" is read
    ("exponent_without_digits", template("1e", "5e-1"), False),
    ("empty", b"", False),
    ("byte_order_mark", b"\xef\xbb\xbf" + template("0.5", "0.5"), False),
    ("lower_case", template("0.5", "0.5").replace(b"SETUP", b"setup"), False),
    ("missing_value", template("0.5", ""), False),
    ("nan_value", template("nan", "0.5"), False),
    ("x1_comma", template("0,5", "0.5"), False),
    ("ctrl_z", template("0.5", "0.5").replace(b"SETUP\n", b"SETUP\x1a\n"), False),
]


# --- The expected values as data ------------------------------------------------

NUMBER_NAMES = ["X1", "X2", "F1", "F2", "dF1/dX1", "dF1/dX2", "dF2/dX1", "dF2/dX2"]


def json_number(x):
    """A JSON number, or the text float() reads for an infinity or a NaN
    (JSON has none of them)."""
    if math.isinf(x):
        return "-inf" if x < 0 else "inf"
    if math.isnan(x):
        return "nan"
    return x


def expected_run(script, notch, output):
    """One run as data: its status and the eight numbers as the report shows
    them (the 7-digit texts, and the doubles they read as), or its message."""
    point = read_script(script)
    if point is None or verdict(*point, notch) != "inside":
        return {"output": output, "status": 1, "message": run(script, notch).strip("\n")}
    texts = [format_scientific(x, False) for x in point + evaluate(*point)]
    values = [json_number(read_shown(text)) for text in texts]
    return {"output": output, "status": 0, "texts": texts, "numbers": values}


def read_shown(text):
    """The double that a printed number stands for; the special texts too."""
    if "#" in text:
        if "INF" in text:
            return -math.inf if text.startswith("-") else math.inf
        return math.nan
    return float(text)


def expected_json(outputs):
    vectors = {}
    for name, script, _ in VECTORS:
        point = read_script(script)
        vectors[name] = {
            "script": name + ".txt",
            # X1 and X2 as the program reads them, each a double's shortest
            # repr; null when the script does not match.
            "read": None if point is None else [repr(x) for x in point],
            "runs": {
                option: expected_run(script, option == "-n",
                                     name + "-n.out" if option == "-n" and name + "-n.out" in outputs
                                     else name + ".out")
                for option in ("", "-n")
            },
        }
    data = {
        "about": "Each vector's runs, without and with -n: the exit status, and for a report "
                 "(status 0) its eight numbers, as texts and as the doubles they read as "
                 "(-inf and nan spelled out), or for status 1 the message without its empty lines.",
        "numbers": NUMBER_NAMES,
        "vectors": vectors,
    }
    return (json.dumps(data, indent=1) + "\n").encode("ascii")


def check_json_against_outputs(data, outputs):
    """Problems where expected.json says other than the .out files: each
    output is read here by columns, apart from how the JSON was made."""
    problems = []
    for name, entry in json.loads(data)["vectors"].items():
        for option, expected in entry["runs"].items():
            lines = outputs[expected["output"]].decode("ascii").split("\n")
            status = 0 if lines[1].startswith("Solving in [") else 1
            if status != expected["status"]:
                problems.append(f"expected.json: {name} {option or 'without -n'}: status")
            elif status == 1:
                if "\n".join(lines).strip("\n") != expected["message"]:
                    problems.append(f"expected.json: {name} {option or 'without -n'}: message")
            else:
                shown = lines[1][len("Solving in ["):-2].split(", ")
                for line in lines[5:8]:
                    shown += [line[10:24].strip(), line[25:39].strip()]
                values = [str(read_shown(text)) if "#" in text else float(text) for text in shown]
                if shown != expected["texts"] or values != [
                        v if isinstance(v, float) else str(float(v)) for v in expected["numbers"]]:
                    problems.append(f"expected.json: {name} {option or 'without -n'}: numbers")
    return problems


def files():
    """Every file to write: name and bytes."""
    out = {}
    for name, script, keep_notch in VECTORS:
        plain = run(script, False).encode("ascii")
        notched = run(script, True).encode("ascii")
        out[name + ".txt"] = script
        out[name + ".out"] = plain
        if keep_notch or notched != plain:
            out[name + "-n.out"] = notched
    out["expected.json"] = expected_json(out)
    return out


def generate(argv, folder, wanted, suffixes, usage, more_problems=lambda: []):
    """A generator's main: write the files wanted (name and bytes) into
    folder or, with --check, change nothing and print how the files of
    folder with these suffixes differ from them, then more_problems() when
    they do not; exit status 1 if there is any problem."""
    if argv[1:] == ["--check"]:
        present = {p.name for p in folder.iterdir() if p.suffix in suffixes}
        problems = sorted(
            [f"stray: {n}" for n in present - wanted.keys()]
            + [f"missing: {n}" for n in wanted.keys() - present]
            + [f"differs: {n}" for n in wanted.keys() & present if (folder / n).read_bytes() != wanted[n]]
        )
        if not problems:
            problems = more_problems()
        for problem in problems:
            print(problem)
        return 1 if problems else 0
    if argv[1:]:
        print(usage, file=sys.stderr)
        return 2
    for name, data in wanted.items():
        (folder / name).write_bytes(data)
    return 0


def main(argv):
    wanted = files()

    def json_problems():
        # Called once the files on disk are the wanted ones.
        outputs = {n: data for n, data in wanted.items() if n.endswith(".out")}
        return check_json_against_outputs((FOLDER / "expected.json").read_bytes(), outputs)

    return generate(argv, FOLDER, wanted, (".txt", ".out", ".json"), __doc__, json_problems)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
