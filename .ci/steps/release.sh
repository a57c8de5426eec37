#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
#
# The release as a maintainer makes it (packaging/release.sh), then its claims:
# - the release packs the builds that .ci/steps/cross.sh (and the native build)
#   made and tested, rather than building every target once more
#   (QEL_MORVAK_RELEASE_BUILDS); it checks that every archive's program
#   prints the native report under its emulator, and that every package
#   passes lintian;
# - sha256sum -c accepts build/dist/SHA256SUMS;
# - it holds an archive for each target of packaging/targets.tsv, a package
#   for each Debian architecture and a wheel for each wheel machine there,
#   and the container image archive (.ci/steps/image.sh checks its images);
# - every archive's README.md links only to files of that archive
#   (.ci/checks/links.py, run in the unpacked archive), and every archive
#   holds the C library: the shared and static libraries, the header, the
#   .pc file and the CMake package (qel_morvak.dll and its import library
#   on Windows);
# - a second run, from another clone of the same commit in another folder,
#   building its own targets without tests, writes the same lines of
#   SHA256SUMS. It makes x86_64-linux and the targets of
#   QEL_MORVAK_REPRODUCE_TARGETS, by default "armel-linux x86_64-windows":
#   the native compiler, a Linux cross compiler and mingw-w64 ("all" makes
#   every target, as a maintainer's second run of packaging/release.sh
#   would). Its files are compared byte for byte, so it leaves out the
#   checks of the first run.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

source .ci/lib.sh
ensure_packages --with-recommends "${cross_packages_recommended[@]}"
ensure_packages cmake ninja-build g++ git lintian dpkg-dev file gzip tar zip binutils python3 "${cross_packages[@]}"

start=$SECONDS
WINEPREFIX=$root/build/x86_64-windows/wineprefix QEL_MORVAK_RELEASE_BUILDS=build QEL_MORVAK_RELEASE_TARGETS= \
  bash packaging/release.sh
first=$((SECONDS - start))

echo "== release: sha256sum -c"
(cd build/dist && sha256sum -c --strict SHA256SUMS)
# What the table of targets says the release holds: an archive a target, a
# package an architecture, a wheel a machine.
want_archives=0 want_packages=0 want_wheels=0
for entry in "${qel_targets[@]}"; do
  read -r target preset emulator arch machine platform _ <<<"$entry"
  want_archives=$((want_archives + 1))
  # The programs, the library, its -dev package; the module once ("all").
  [[ $arch == - ]] || want_packages=$((want_packages + 3))
  [[ $machine == - ]] || want_wheels=$((want_wheels + 1))
done
archives=$(grep -Ec ' qel_morvak-[^ ]+-(linux\.tar\.gz|windows\.zip)$' build/dist/SHA256SUMS)
want_packages=$((want_packages + 1))
packages=$(grep -Ec ' (qel-morvak|libqel-morvak1|libqel-morvak-dev)_[^ ]+\.deb$| python3-qel-morvak_[^ ]+_all\.deb$' build/dist/SHA256SUMS)
wheels=$(grep -Ec ' qel_morvak-[^ ]+-py3-none-[^ ]+\.whl$' build/dist/SHA256SUMS)
images=$(grep -Ec ' qel_morvak-[^ ]+-oci\.tar$' build/dist/SHA256SUMS)
lines=$(wc -l <build/dist/SHA256SUMS)
((archives == want_archives && packages == want_packages && wheels == want_wheels && images == 1 &&
  lines == want_archives + want_packages + want_wheels + 1)) ||
  fail "SHA256SUMS lists $archives archives, $packages packages, $wheels wheels and $images image archives" \
    "in $lines lines; packaging/targets.tsv asks for $want_archives, $want_packages, $want_wheels and 1"
echo "   $archives archives, $packages packages, $wheels wheels, as packaging/targets.tsv asks, and the image archive"

echo "== release: every archive's README links only to the archive's own files"
readmes=$(mktemp -d /tmp/qel-morvak-readmes.XXXXXX)
trap 'rm -rf "$readmes"' EXIT
for archive in build/dist/qel_morvak-*-linux.tar.gz build/dist/qel_morvak-*-windows.zip; do
  name=${archive##*/}
  name=${name%.tar.gz}
  name=${name%.zip}
  (cd "$readmes" && cmake -E tar xf "$root/$archive")
  [[ -f $readmes/$name/README.md ]] || fail "${archive##*/} has no $name/README.md"
  # The C library, as users link it, in every archive.
  if [[ $archive == *.zip ]]; then
    library=(qel_morvak.dll lib/libqel_morvak.dll.a lib/libqel_morvak.a include/qel_morvak.h
             lib/pkgconfig/qel_morvak.pc lib/cmake/qel_morvak/qel_morvak-config.cmake)
  else
    multiarch=$(cd "$readmes/$name" && ls -d lib/*/libqel_morvak.so.1 2>/dev/null | cut -d/ -f2) ||
      fail "${archive##*/} holds no lib/<multiarch>/libqel_morvak.so.1"
    library=(lib/"$multiarch"/libqel_morvak.so.1 lib/"$multiarch"/libqel_morvak.a include/qel_morvak.h
             lib/"$multiarch"/pkgconfig/qel_morvak.pc lib/"$multiarch"/cmake/qel_morvak/qel_morvak-config.cmake)
  fi
  for file in "${library[@]}"; do
    [[ -f $readmes/$name/$file ]] || fail "${archive##*/} holds no $file"
  done
  links=$(cd "$readmes/$name" && /usr/bin/python3 "$root/.ci/checks/links.py" README.md) ||
    fail "${archive##*/}: README.md links to what the archive does not hold:"$'\n'"$links"
  rm -rf "${readmes:?}/$name"
done
rm -rf "$readmes"
echo "   $archives archives: the C library in each, and every relative link of README.md resolves inside it"

targets=${QEL_MORVAK_REPRODUCE_TARGETS:-armel-linux x86_64-windows}
[[ $targets != all ]] || targets=
echo "== release: a second run from another clone in another folder (x86_64-linux ${targets:-and all the others})"
other=$(mktemp -d /tmp/qel-morvak-release.XXXXXX)
trap 'rm -rf "$other"' EXIT
git clone --quiet --no-hardlinks "$root" "$other/a/longer/path/qel_morvak"
start=$SECONDS
(cd "$other/a/longer/path/qel_morvak" &&
  QEL_MORVAK_RELEASE_TARGETS=$targets QEL_MORVAK_RELEASE_CHECK=no bash packaging/release.sh)
second=$((SECONDS - start))
again=$other/a/longer/path/qel_morvak/build/dist/SHA256SUMS
if [[ -z $targets ]]; then
  cmp build/dist/SHA256SUMS "$again" || {
    diff build/dist/SHA256SUMS "$again"
    fail "the second run writes another SHA256SUMS"
  }
else
  # The image archive holds the images of the targets made, so a run of
  # fewer targets writes another; .ci/steps/image.sh checks its reproducibility.
  while read -r line; do
    [[ $line != *-oci.tar ]] || continue
    grep -qxF "$line" build/dist/SHA256SUMS || fail "the second run differs: $line"
  done <"$again"
fi
echo "   the same $(wc -l <"$again") lines of SHA256SUMS"
echo "== release checked: first run $first s, second run $second s"
