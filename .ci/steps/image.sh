#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
#
# The release's container image archive, build/dist/qel_morvak-<version>-oci.tar
# (run after .ci/steps/release.sh), under Debian's podman, offline:
# - `podman load` takes it, and the image of this machine (x86_64) run on
#   the example script, mounted read-only, prints tests/vectors/template.out
#   byte for byte with an empty standard error;
# - for every Linux target of packaging/targets.tsv, the image that podman
#   takes from the archive for the target's platform names that platform,
#   carries the labels of version, licence and commit and the program as
#   its entry point, and its programs are byte for byte those of the
#   target's archive (which the release has run under the emulators);
# - the commands of docs/release.md's "In a container", run as written
#   (podman given only the scratch storage and runc) in a folder with the
#   archive, a script and points, in a home of their own: the remedy for
#   a refused setrlimit, the run on the script, the batch program, and
#   another machine's image kept under a name of its own while
#   qel_morvak:<version> stays this machine's;
# - packaging/oci_image.py, run from another clone in another folder on
#   the same archives, writes the same bytes.
# Podman keeps its images in a scratch folder of its own (vfs: no overlay
# mounts in a container) and never pulls: an image that is not in the
# archive is an error, not a download. Its default runtime, crun, fails on
# machines like CI's (setrlimit is refused, the cgroups are hybrid), so the
# run uses runc and a configuration that sets no ulimits.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

source .ci/lib.sh
ensure_packages podman runc git python3 tar gzip

version=$(sed -n 's/^project(qel_morvak VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)
dist=build/dist
image=$dist/qel_morvak-$version-oci.tar
[[ -f $image ]] || fail "no $image; run packaging/release.sh (.ci/steps/release.sh) first"
grep -q " ${image##*/}\$" "$dist/SHA256SUMS" || fail "SHA256SUMS does not list ${image##*/}"

work=$(mktemp -d /tmp/qel-morvak-image.XXXXXX)
trap 'rm -rf "$work"' EXIT
printf '[containers]\ndefault_ulimits = []\n' >"$work/containers.conf"
export CONTAINERS_CONF=$work/containers.conf
podman_()
{
  podman --root "$work/storage" --runroot "$work/run" --storage-driver vfs --runtime /usr/sbin/runc "$@"
}

echo "== image: podman load, then the x86_64 image on the example script"
podman_ load -i "$image"
mkdir -p "$work/scripts"
cp examples/template.txt "$work/scripts/point.txt"
(cd "$work/scripts" && podman_ run --rm --pull=never --network=none -v "$PWD:/w:ro" "qel_morvak:$version" /w/point.txt) \
  >"$work/report.txt" 2>"$work/stderr.txt" || fail "the image exits with status $?: $(cat "$work/stderr.txt")"
[[ ! -s $work/stderr.txt ]] || fail "the image writes to standard error: $(cat "$work/stderr.txt")"
cmp "$work/report.txt" tests/vectors/template.out || fail "the image's report is not tests/vectors/template.out"
echo "   podman $(podman --version | sed 's/^podman version //'), runc: the template's report, byte for byte"
# The batch program, where the release has it: points on standard input,
# the rows of the archive's own program on standard output.
native=$work/x86_64-linux
mkdir -p "$native"
tar -xzf "$dist/qel_morvak-$version-x86_64-linux.tar.gz" -C "$native" --strip-components=1 --wildcards '*/bin/*'
if [[ -x $native/bin/qel_morvak_batch ]]; then
  printf 'x1,x2\n0.5,0.5\n0,0\n2,0.5\nnot a point\n1e-300,1\n' >"$work/points.csv"
  "$native/bin/qel_morvak_batch" <"$work/points.csv" >"$work/rows.expected" 2>/dev/null ||
    fail "the archive's qel_morvak_batch exits with status $?"
  podman_ run --rm -i --pull=never --network=none --entrypoint qel_morvak_batch "qel_morvak:$version" \
    <"$work/points.csv" >"$work/rows.txt" 2>/dev/null || fail "the image's qel_morvak_batch exits with status $?"
  cmp "$work/rows.txt" "$work/rows.expected" || fail "the image's qel_morvak_batch writes other rows than the archive's"
  echo "   qel_morvak_batch: the archive's rows, byte for byte"
fi

echo "== image: every platform's image holds its archive's programs"
platforms=0
for entry in "${qel_targets[@]}"; do
  IFS=$'\t' read -r target _ _ _ _ platform _ <<<"$entry"
  [[ $platform != - ]] || continue
  archive=$dist/qel_morvak-$version-$target.tar.gz
  [[ -f $archive ]] || fail "no $archive"
  # Podman 4.3 reads no variant from an image's configuration and warns
  # that it differs from the index's; its choice by the index is checked
  # below by the program's bytes (armhf's and armel's differ).
  id=$(podman_ pull --quiet --platform "$platform" "oci-archive:$image" 2>"$work/pull.txt") ||
    fail "podman takes no image for $platform from the archive: $(cat "$work/pull.txt")"
  podman_ image inspect "$id" >"$work/inspect.json"
  /usr/bin/python3 .ci/checks/image.py inspect "$platform" "$version" "$work/inspect.json" ||
    fail "the image for $platform is not as built"
  mounted=$(podman_ image mount "$id")
  mkdir -p "$work/$target"
  tar -xzf "$archive" -C "$work/$target" --strip-components=1 --wildcards '*/bin/*'
  [[ -n $(ls "$work/$target/bin") ]] || fail "${archive##*/} holds no program"
  programs=()
  for program in "$work/$target"/bin/*; do
    cmp "$program" "$mounted/usr/bin/${program##*/}" ||
      fail "$platform: /usr/bin/${program##*/} is not the program of ${archive##*/}"
    programs+=("${program##*/}")
  done
  [[ $(ls "$mounted/usr/bin") == $(ls "$work/$target/bin") ]] ||
    fail "$platform: /usr/bin holds $(ls "$mounted/usr/bin"), the archive's bin/ $(ls "$work/$target/bin")"
  podman_ image unmount "$id" >/dev/null
  platforms=$((platforms + 1))
  echo "   $platform: ${programs[*]} of ${archive##*/}"
done
listed=$(/usr/bin/python3 .ci/checks/image.py count "$image")
[[ $listed == "$platforms" ]] || fail "the archive's index lists $listed images, not $platforms"
echo "   $platforms platforms, as many images in the index"

echo "== image: the commands of docs/release.md, as written"
doc=$work/doc
mkdir -p "$doc/folder" "$doc/home"
ln -s "$root/$image" "$doc/folder/"
cp examples/template.txt "$doc/folder/point.txt"
printf 'x1,x2\n0.5,0.5\n0.25,0\n' >"$doc/folder/points.csv"
"$native/bin/qel_morvak_batch" <"$doc/folder/points.csv" >"$doc/rows.expected"
/usr/bin/python3 .ci/checks/image.py commands docs/release.md "$version" >"$doc/commands.sh"
# The storage of this run alone, and runc (see the top); the configuration
# is the docs' own. The commands run in a shell of their own, which sees the
# function and its folder only as exported.
export doc
podman()
{
  command podman --root "$doc/storage" --runroot "$doc/run" --storage-driver vfs --runtime /usr/sbin/runc "$@"
}
export -f podman
(cd "$doc/folder" && env -u CONTAINERS_CONF HOME="$doc/home" bash -eu "$doc/commands.sh") \
  >"$doc/stdout.txt" 2>"$doc/stderr.txt" ||
  fail "docs/release.md's container commands fail: $(tail -5 "$doc/stderr.txt")"
unset -f podman
/usr/bin/python3 - "$doc/stdout.txt" tests/vectors/template.out "$doc/rows.expected" <<'PY' ||
import sys
out, report, rows = (open(path).read() for path in sys.argv[1:])
at = out.find(report)
sys.exit(not (at >= 0 and out.find(rows, at + len(report)) >= 0 and out.endswith("arm64\namd64\n")))
PY
  fail "docs/release.md's container commands print: $(cat "$doc/stdout.txt")"
echo "   the report, the rows, and qel_morvak:$version-arm64 beside qel_morvak:$version (amd64)"

echo "== image: packaging/oci_image.py from another clone in another folder"
git clone --quiet --no-hardlinks "$root" "$work/a/longer/path/qel_morvak"
mkdir -p "$work/dist"
ln -s "$root/$dist"/qel_morvak-"$version"-*-linux.tar.gz "$work/dist/"
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)} \
  /usr/bin/python3 "$work/a/longer/path/qel_morvak/packaging/oci_image.py" "$version" "$work/dist" >/dev/null
cmp "$image" "$work/dist/${image##*/}" || fail "the second clone writes another image archive"
echo "   the same $(stat -c %s "$image") bytes"
