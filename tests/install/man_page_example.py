#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The first example of a manual page's EXAMPLES, run:

    man_page_example.py PAGE PROGRAM

The example is a `printf '...' | NAME` line, the output it prints and the
status it exits with; its sentence counts the lines it gives ("Five
lines: ..."). PROGRAM is run on what printf writes, and must print the
page's output byte for byte and exit with the page's status; the count
must be the number of lines printf writes.
"""

import re
import subprocess
import sys

NUMBERS = {"One": 1, "Two": 2, "Three": 3, "Four": 4, "Five": 5, "Six": 6, "Seven": 7, "Eight": 8}


def plain(roff):
    """The text that groff prints for the escapes the examples use."""
    return (roff.replace(r"\(aq", "'").replace(r"\-", "-").replace(r"\e", "\\").replace(r"\~", " "))


def main(page, program):
    text = open(page, encoding="utf-8").read()
    examples = text.split("\n.SH EXAMPLES\n", 1)[1].split("\n.SH ", 1)[0]
    count = re.match(r"(\w+) lines?:", examples)
    blocks = re.findall(r"^\.EX\n(.*?)^\.EE$", examples, re.M | re.S)
    status = re.search(r"exit status\\~(\d+)", examples)
    command = re.fullmatch(r"printf '(.*)' \| \S+\n", plain(blocks[0]))
    problems = []
    if not (count and command and status):
        sys.exit(f"{page}: the first example is not a counted printf line, its output and its status")
    given = command.group(1).encode().decode("unicode_escape").encode()
    lines = given.count(b"\n")
    if NUMBERS.get(count.group(1)) != lines:
        problems.append(f'it says "{count.group(1)} lines" of a printf that writes {lines}')
    run = subprocess.run([program], input=given, capture_output=True)
    if run.stdout.decode() != plain(blocks[1]):
        problems.append(f"{program} prints\n{run.stdout.decode()}not the page's\n{plain(blocks[1])}")
    if run.returncode != int(status.group(1)):
        problems.append(f"{program} exits with status {run.returncode}, not the page's {status.group(1)}")
    for problem in problems:
        print(f"{page}: EXAMPLES: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
