#!/usr/bin/python3
"""Checks the resources of the Windows programs.

Usage: windows_resources.py VERSION PROGRAM.exe...

Reads the resource section of each PE file and fails unless it holds the
application manifest (type RT_MANIFEST, id 1) asking for long paths, the
user's rights (asInvoker) and naming Windows 10 and 11, and the version
information (RT_VERSION) with the product name, the program's own file
name, the given version, a description and the licence. Neither may carry
a time stamp: the programs are built reproducibly. Every program is
checked, and each fault is reported with the program's name.
"""

import os
import re
import struct
import sys
import xml.etree.ElementTree as ElementTree

RT_VERSION = 16
RT_MANIFEST = 24
WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"


class Wrong(Exception):
    """What is wrong with the program being checked."""


def fail(message):
    raise Wrong(message)


class Image:
    """A PE file's bytes and where its sections' RVAs lie in them."""

    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            fail("not a PE file (no MZ header)")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            fail("not a PE file (no PE signature)")
        sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        directories = optional + {0x10B: 96, 0x20B: 112}.get(magic, 0)
        if directories == optional:
            fail(f"unknown optional header magic {magic:#x}")
        count = struct.unpack_from("<I", data, directories - 4)[0]
        if count <= 2:
            fail("no resource directory")
        self.resource_rva, self.resource_size = struct.unpack_from("<II", data, directories + 2 * 8)
        if self.resource_size == 0:
            fail("the program has no resources")
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            virtual_size, rva, raw_size, raw = struct.unpack_from("<IIII", data, table + 40 * i + 8)
            self.sections.append((rva, max(virtual_size, raw_size), raw))

    def offset(self, rva):
        for start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        fail(f"RVA {rva:#x} lies in no section")


def resources(image):
    """{(type, id): bytes} of the resource tree (first language of each)."""
    base = image.offset(image.resource_rva)
    data = image.data

    def entries(directory):
        stamp, named, ids = struct.unpack_from("<4xI4xHH", data, base + directory)
        if stamp != 0:
            fail(f"a resource directory carries the time stamp {stamp:#x}")
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", data, base + directory + 16 + 8 * i)
            yield name, target

    # An entry's name with the high bit set is a string (none of ours); its
    # target with the high bit set is a directory of the next level.
    subdirectory = 0x80000000
    found = {}
    for kind, names in entries(0):
        if kind & subdirectory or not names & subdirectory:
            continue
        for name, languages in entries(names & ~subdirectory):
            if name & subdirectory or not languages & subdirectory:
                continue
            for _, leaf in entries(languages & ~subdirectory):
                rva, size = struct.unpack_from("<II", data, base + leaf)
                start = image.offset(rva)
                found.setdefault((kind, name), data[start:start + size])
    return found


def check_manifest(text):
    try:
        root = ElementTree.fromstring(text)
    except ElementTree.ParseError as error:
        fail(f"the manifest is no XML: {error}")

    def named(local):
        return [e for e in root.iter() if e.tag.rsplit("}", 1)[-1] == local]

    levels = [e.get("level") for e in named("requestedExecutionLevel")]
    if levels != ["asInvoker"]:
        fail(f"the manifest asks for execution levels {levels}, not asInvoker")
    long_paths = [(e.text or "").strip() for e in named("longPathAware")]
    if long_paths != ["true"]:
        fail(f"the manifest's longPathAware is {long_paths}, not true")
    systems = [e.get("Id", "").lower() for e in named("supportedOS")]
    if WINDOWS_10_AND_11 not in systems:
        fail(f"the manifest does not name Windows 10 and 11 (supportedOS {systems})")


def version_block(data, at):
    """(key, value bytes, is text, children, end) of a version block at data[at:]."""
    length, value_length, is_text = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_end = at + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6:key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    value_size = value_length * 2 if is_text else value_length
    value = data[value_at:value_at + value_size]
    children = []
    child = (value_at + value_size + 3) & ~3
    while child < end:
        block = version_block(data, child)
        children.append(block)
        child = (block[4] + 3) & ~3
    return key, value, is_text, children, end


def check_version(data, version, file_name):
    key, fixed, _, children, _ = version_block(data, 0)
    if key != "VS_VERSION_INFO":
        fail(f"the version resource begins with {key!r}")
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
    if signature != 0xFEEF04BD:
        fail("the version resource has no fixed file information")
    date = struct.unpack_from("<II", fixed, 44)
    if date != (0, 0):
        fail(f"the version resource carries the file date {date}")
    numbers = [int(part) for part in version.split(".")] + [0] * 4
    expected = ((numbers[0] << 16 | numbers[1]), (numbers[2] << 16 | numbers[3]))
    for what, found in (("file", (file_ms, file_ls)), ("product", (product_ms, product_ls))):
        if found != expected:
            fail(f"the {what} version is {found}, not that of {version}")
    strings = {}
    for child_key, _, _, tables, _ in children:
        if child_key == "StringFileInfo":
            for _, _, _, entries, _ in tables:
                for name, value, _, _, _ in entries:
                    strings[name] = value.decode("utf-16-le").rstrip("\0")
    wanted = {"ProductName": "qel_morvak", "FileVersion": version, "ProductVersion": version,
              "OriginalFilename": file_name, "InternalName": os.path.splitext(file_name)[0]}
    for name, value in wanted.items():
        if strings.get(name) != value:
            fail(f"the version resource's {name} is {strings.get(name)!r}, not {value!r}")
    if not strings.get("FileDescription"):
        fail("the version resource has no FileDescription")
    if "License" not in strings.get("LegalCopyright", ""):
        fail(f"the version resource's LegalCopyright names no licence: {strings.get('LegalCopyright')!r}")
    return strings


def check_program(program, version):
    """The line that says what the program carries."""
    with open(program, "rb") as file:
        image = Image(file.read())
    found = resources(image)
    if (RT_MANIFEST, 1) not in found:
        fail("no manifest (RT_MANIFEST, id 1)")
    check_manifest(found[RT_MANIFEST, 1])
    if (RT_VERSION, 1) not in found:
        fail("no version resource (RT_VERSION, id 1)")
    strings = check_version(found[RT_VERSION, 1], version, os.path.basename(program))
    return (f"manifest (asInvoker, long paths, Windows 10 and 11) and version {strings['FileVersion']} "
            f"({strings['InternalName']}: {strings['FileDescription']}; {strings['LegalCopyright']})")


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__.strip().splitlines()[2])
    version, *programs = sys.argv[1:]
    if not re.fullmatch(r"[0-9]+(\.[0-9]+){0,3}", version):
        sys.exit(f"error: {version!r} is no version number")
    faults = 0
    for program in programs:
        try:
            print(f"{program}: {check_program(program, version)}")
        except (Wrong, OSError, struct.error) as error:
            print(f"error: {program}: {error}", file=sys.stderr)
            faults += 1
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
