#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Checks of the release's container image archive, for .ci/steps/image.sh:

    image.py inspect PLATFORM VERSION INSPECT.json
    image.py count ARCHIVE
    image.py commands DOC VERSION

inspect: the image that `podman image inspect` describes in INSPECT.json
names PLATFORM (os/architecture[/variant]), has the program as its entry
point and the labels of VERSION, the licence and the commit, and no label
that names an address (the source is published at none). Podman 4.3
reads no variant from an image's configuration, so an image without one
passes for its platform's variant; the caller tells armhf from armel by the
programs' bytes.

count: prints how many images the archive's one index lists ("not one
index" when index.json does not name exactly one).

commands: prints the shell commands of the section "In a container" of
the Markdown file DOC (its ```sh blocks, its subsections' included), with
VERSION for "<version>", for the caller to run as written: the block that
sets CONTAINERS_CONF first, then the others in their order.
"""

import json
import re
import sys
import tarfile


def inspect(platform, version, path):
    with open(path) as f:
        image = json.load(f)[0]
    found = "/".join([image["Os"], image["Architecture"]] + ([image["Variant"]] if image.get("Variant") else []))
    if platform.startswith(found + "/") and not image.get("Variant"):
        found = platform
    config = image["Config"]
    labels = {name.rsplit(".", 1)[1]: value for name, value in (config.get("Labels") or {}).items()
              if name.startswith("org.opencontainers.image.")}
    problems = []
    if found != platform:
        problems.append(f"platform {found}")
    if config.get("Entrypoint") != ["/usr/bin/qel_morvak"]:
        problems.append(f"entry point {config.get('Entrypoint')}")
    if labels.get("version") != version or labels.get("licenses") != "MIT" or not labels.get("revision"):
        problems.append(f"labels {labels}")
    # An address is given only where the source is published at it; none
    # is yet, and a placeholder would send users nowhere.
    if "source" in labels or any(".invalid" in value for value in labels.values()):
        problems.append(f"a label names an address that serves nothing: {labels}")
    if problems:
        sys.exit(f"{platform}: " + ", ".join(problems))


def count(archive):
    with tarfile.open(archive) as layout:
        def blob(descriptor):
            return json.load(layout.extractfile("blobs/sha256/" + descriptor["digest"].split(":")[1]))
        top = json.load(layout.extractfile("index.json"))
        print(len(blob(top["manifests"][0])["manifests"]) if len(top["manifests"]) == 1 else "not one index")


def commands(doc, version):
    with open(doc, encoding="utf-8") as f:
        text = f.read()
    section = re.search(r"^## In a container\n(.*?)(?=^## |\Z)", text, re.M | re.S)
    if not section:
        sys.exit(f"{doc} has no section \"In a container\"")
    blocks = re.findall(r"^```sh\n(.*?)^```", section.group(1), re.M | re.S)
    if not blocks:
        sys.exit(f"{doc}: no sh block under \"In a container\"")
    # The block that sets CONTAINERS_CONF first, as a user who met the
    # error it mends runs it before the rest.
    blocks.sort(key=lambda block: "CONTAINERS_CONF" not in block)
    print("".join(blocks).replace("<version>", version), end="")


def main(argv):
    if len(argv) == 5 and argv[1] == "inspect":
        inspect(*argv[2:])
    elif len(argv) == 3 and argv[1] == "count":
        count(argv[2])
    elif len(argv) == 4 and argv[1] == "commands":
        commands(argv[2], argv[3])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
