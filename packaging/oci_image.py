#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Writes the release's container image archive, from the archives that
packaging/release.sh has already written:

    oci_image.py VERSION DIST

For each Linux target of packaging/targets.tsv with an OCI platform, whose
archive qel_morvak-VERSION-TARGET.tar.gz is in DIST, makes an image of one
layer holding

    /usr/bin/qel_morvak (and every other program of the archive's bin/)
    /usr/share/doc/qel-morvak/LICENSE, copyright

the very bytes of the archive's files, with qel_morvak as its entry point
and the OCI labels of version, licence and the commit it was built from. The programs are static,
so the image needs no base ("FROM scratch"). All the images go under one
image index, one entry a platform, so that a runtime takes the one for its
machine; the archive DIST/qel_morvak-VERSION-oci.tar is that index in the
OCI image layout, which `podman load` reads.

The layout is written here rather than by podman or buildah, whose archives
carry the time of writing and the owner of a temporary folder: every time
in it is SOURCE_DATE_EPOCH (the last commit's), every owner 0, every order
fixed, gzip given no name and no time, so two runs from two clones, in any
folders, write the same bytes. Standard library only.
"""

import datetime
import gzip
import hashlib
import io
import json
import os
import pathlib
import subprocess
import sys
import tarfile

import targets

ROOT = pathlib.Path(__file__).resolve().parent.parent
NAME = "qel_morvak"
DOC = "usr/share/doc/qel-morvak"
LICENCE = "MIT"
DESCRIPTION = "The two-variable ZDT1 test function and its Jacobian, a black box for optimisers"

INDEX = "application/vnd.oci.image.index.v1+json"
MANIFEST = "application/vnd.oci.image.manifest.v1+json"
CONFIG = "application/vnd.oci.image.config.v1+json"
LAYER = "application/vnd.oci.image.layer.v1.tar+gzip"


def fail(message):
    print(f"oci_image.py: error: {message}", file=sys.stderr)
    sys.exit(1)


def platforms():
    """(target, platform) of every target with an image, in the table's order."""
    return [(target.name, target.oci_platform) for target in targets.read() if target.oci_platform is not None]


def json_bytes(value):
    return json.dumps(value, sort_keys=True, separators=(",", ":")).encode()


class Blobs:
    """The content-addressed blobs of the layout, by digest."""

    def __init__(self):
        self.blobs = {}

    def add(self, media_type, data, **extra):
        digest = "sha256:" + hashlib.sha256(data).hexdigest()
        self.blobs[digest] = data
        return {"mediaType": media_type, "digest": digest, "size": len(data), **extra}


def tar_entry(name, mode, epoch, data=None):
    info = tarfile.TarInfo(name)
    info.mode = mode
    info.mtime = epoch
    info.uid = info.gid = 0
    info.uname = info.gname = ""
    if data is None:
        info.type = tarfile.DIRTYPE
    else:
        info.size = len(data)
    return info, None if data is None else io.BytesIO(data)


def tar_bytes(files, epoch):
    """A tar of files ({path: (mode, bytes)}), with every parent folder,
    sorted by name."""
    folders = set()
    for path in files:
        parts = path.split("/")[:-1]
        folders.update("/".join(parts[: i + 1]) for i in range(len(parts)))
    entries = {folder + "/": (0o755, None) for folder in folders}
    entries.update(files)
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        for path in sorted(entries):
            mode, data = entries[path]
            tar.addfile(*tar_entry(path, mode, epoch, data))
    return out.getvalue()


def archive_files(path, top):
    """The programs, the licence and the copyright of one Linux archive."""
    wanted = {}
    with tarfile.open(path) as archive:
        for member in archive.getmembers():
            name = member.name
            if not member.isfile() or not name.startswith(top + "/"):
                continue
            inside = name[len(top) + 1 :]
            if inside.startswith("bin/") and "/" not in inside[4:]:
                wanted[f"usr/bin/{inside[4:]}"] = (0o755, archive.extractfile(member).read())
            elif inside == "LICENSE":
                wanted[f"{DOC}/LICENSE"] = (0o644, archive.extractfile(member).read())
            elif inside == "share/doc/qel-morvak/copyright":
                wanted[f"{DOC}/copyright"] = (0o644, archive.extractfile(member).read())
    needed = {f"usr/bin/{NAME}": f"bin/{NAME}", f"{DOC}/LICENSE": "LICENSE",
              f"{DOC}/copyright": "share/doc/qel-morvak/copyright"}
    for path_in_image, path_in_archive in needed.items():
        if path_in_image not in wanted:
            fail(f"{path.name} holds no {path_in_archive}")
    return wanted


def revision():
    """The commit the release is made from, when this is a git checkout."""
    try:
        result = subprocess.run(["git", "-C", str(ROOT), "rev-parse", "HEAD"],
                                capture_output=True, text=True, check=True)
    except (OSError, subprocess.CalledProcessError):
        return None
    return result.stdout.strip()


def image(blobs, platform, files, version, created, epoch, labels):
    """Adds one image's blobs; returns its manifest's descriptor."""
    layer_tar = tar_bytes(files, epoch)
    layer = blobs.add(LAYER, gzip.compress(layer_tar, compresslevel=9, mtime=0))
    os_name, architecture, *variant = platform.split("/")
    described = {"architecture": architecture, "os": os_name}
    if variant:
        described["variant"] = variant[0]
    config = {
        **described,
        "created": created,
        "config": {
            "Entrypoint": [f"/usr/bin/{NAME}"],
            "Env": ["PATH=/usr/bin"],
            "WorkingDir": "/",
            "Labels": labels,
        },
        "rootfs": {"type": "layers", "diff_ids": ["sha256:" + hashlib.sha256(layer_tar).hexdigest()]},
        "history": [{"created": created, "created_by": "packaging/oci_image.py"}],
    }
    manifest = {
        "schemaVersion": 2,
        "mediaType": MANIFEST,
        "config": blobs.add(CONFIG, json_bytes(config)),
        "layers": [layer],
    }
    return blobs.add(MANIFEST, json_bytes(manifest), platform=described)


def main(argv):
    if len(argv) != 3:
        fail("usage: oci_image.py VERSION DIST")
    version, dist = argv[1], pathlib.Path(argv[2])
    epoch_text = os.environ.get("SOURCE_DATE_EPOCH", "")
    if not epoch_text.isdigit():
        fail("SOURCE_DATE_EPOCH must be set to a time in seconds")
    epoch = int(epoch_text)
    created = datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    labels = {
        "org.opencontainers.image.title": NAME,
        "org.opencontainers.image.description": DESCRIPTION,
        "org.opencontainers.image.version": version,
        "org.opencontainers.image.created": created,
        "org.opencontainers.image.licenses": LICENCE,
    }
    # The project publishes its source at no address yet, so the image names
    # none (no "source" label): the commit it was built from says which.
    commit = revision()
    if commit:
        labels["org.opencontainers.image.revision"] = commit

    blobs = Blobs()
    manifests = []
    for target, platform in platforms():
        top = f"{NAME}-{version}-{target}"
        archive = dist / f"{top}.tar.gz"
        if not archive.exists():
            continue
        manifests.append(image(blobs, platform, archive_files(archive, top), version, created, epoch, labels))
        print(f"   {platform}: {top}.tar.gz")
    if not manifests:
        fail(f"no Linux archive of version {version} in {dist}")
    index = {
        "schemaVersion": 2,
        "mediaType": INDEX,
        "manifests": manifests,
        "annotations": {"org.opencontainers.image.version": version},
    }
    # podman load names the image by ref.name, docker load by containerd's
    # name (its own for the image `docker run qel_morvak:VERSION` takes).
    names = {"org.opencontainers.image.ref.name": f"{NAME}:{version}",
             "io.containerd.image.name": f"docker.io/library/{NAME}:{version}"}
    top_index = {
        "schemaVersion": 2,
        "mediaType": INDEX,
        "manifests": [blobs.add(INDEX, json_bytes(index),
                                annotations=names)],
    }
    files = {"oci-layout": (0o644, json_bytes({"imageLayoutVersion": "1.0.0"})),
             "index.json": (0o644, json_bytes(top_index))}
    for digest, data in blobs.blobs.items():
        files["blobs/sha256/" + digest.split(":")[1]] = (0o644, data)
    output = dist / f"{NAME}-{version}-oci.tar"
    output.write_bytes(tar_bytes(files, epoch))
    print(f"   {output.name}: {len(manifests)} images under one index")


if __name__ == "__main__":
    main(sys.argv)
