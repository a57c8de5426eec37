#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Checks the documentation's relative links:

    links.py FILE...

Every link of each Markdown file must name a file or folder of the tree
in the current folder (the source tree, or an unpacked release archive) and, with a "#", a heading of that Markdown file
by GitHub's anchor for it. Web addresses are left alone. Lists each broken
link with its file and line, and exits 1 if there is one.
"""

import os
import re
import sys

fence = re.compile(r"^\s*(```|~~~)")
inline_code = re.compile(r"`+[^`]*`+")
inline_link = re.compile(r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
reference = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+\"[^\"]*\")?\s*$")
heading = re.compile(r"^\s{0,3}(#{1,6})\s+(.*?)\s*#*\s*$")
scheme = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def lines_outside_code(path):
    """Yields (line number, line) for the lines outside fenced code blocks."""
    in_fence = False
    with open(path, encoding="utf-8") as text:
        for number, line in enumerate(text, 1):
            if fence.match(line):
                in_fence = not in_fence
                continue
            if not in_fence:
                yield number, line.rstrip("\n")


def slug(title):
    """GitHub's anchor for a heading: its text, lower case, without
    punctuation but hyphens and underscores, blanks made hyphens."""
    title = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", title)
    title = title.replace("`", "").strip().lower()
    title = re.sub(r"[^\w\- ]", "", title)
    return title.replace(" ", "-")


def anchors(path):
    found, seen = set(), {}
    for _, line in lines_outside_code(path):
        match = heading.match(line)
        if match:
            base = slug(match.group(2))
            count = seen.get(base, 0)
            seen[base] = count + 1
            found.add(base if count == 0 else f"{base}-{count}")
    return found


def is_markdown(path):
    return path.endswith(".md") or os.path.basename(path) == "README"


def main(sources):
    root = os.getcwd()
    broken = checked = 0
    for source in sources:
        for number, line in lines_outside_code(source):
            text = inline_code.sub("", line)
            targets = [m.group(1) for m in inline_link.finditer(text)]
            match = reference.match(text)
            if match:
                targets.append(match.group(1))
            for target in targets:
                if scheme.match(target):
                    continue
                checked += 1
                path, _, anchor = target.partition("#")
                resolved = os.path.normpath(os.path.join(os.path.dirname(source), path)) if path else source
                problem = None
                if not target:
                    problem = "empty link"
                elif os.path.commonpath([root, os.path.abspath(resolved)]) != root:
                    problem = "outside the source tree"
                elif not os.path.exists(resolved):
                    problem = "no such file or folder"
                elif anchor:
                    if not (os.path.isfile(resolved) and is_markdown(resolved)):
                        problem = "an anchor into a file that is not Markdown"
                    elif anchor not in anchors(resolved):
                        problem = f"no heading with the anchor #{anchor} in {resolved}"
                if problem:
                    print(f"{source}:{number}: broken link ({target}): {problem}")
                    broken += 1
    if broken:
        return 1
    print(f"links: all {checked} relative links of {len(sources)} files resolve")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
