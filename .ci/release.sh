#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
#
# The release as a maintainer makes it (packaging/release.sh), then its claims:
# - sha256sum -c accepts build/dist/SHA256SUMS;
# - it holds the 12 archives, the 11 packages and the 8 wheels;
# - a second run, from another clone of the same commit in another folder,
#   writes the same SHA256SUMS. That run makes every target, or only those
#   in QEL_MORVAK_REPRODUCE_TARGETS (say "armel-linux x86_64-windows": the
#   native compiler, a Linux cross compiler and mingw-w64) when CI needs the
#   time, and then compares their lines.
# The release checks itself that every archive's program prints the native
# report under its emulator and that every package passes lintian.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

source .ci/ensure-packages.sh
ensure_packages --with-recommends g++-aarch64-linux-gnu g++-i686-linux-gnu g++-mingw-w64-x86-64 \
  qemu-user-static wine wine64
ensure_packages cmake ninja-build g++ git lintian dpkg-dev gzip tar zip binutils \
  g++-riscv64-linux-gnu g++-s390x-linux-gnu g++-powerpc64le-linux-gnu g++-arm-linux-gnueabihf \
  g++-arm-linux-gnueabi g++-mips64el-linux-gnuabi64 g++-mipsel-linux-gnu g++-powerpc64-linux-gnu

fail()
{
  echo "error: $*" >&2
  exit 1
}

start=$SECONDS
QEL_MORVAK_RELEASE_TARGETS= bash packaging/release.sh
first=$((SECONDS - start))

echo "== release: sha256sum -c"
(cd build/dist && sha256sum -c --strict SHA256SUMS)
archives=$(grep -Ec ' qel_morvak-[^ ]+-(linux\.tar\.gz|windows\.zip)$' build/dist/SHA256SUMS)
packages=$(grep -Ec ' qel-morvak_[^ ]+\.deb$' build/dist/SHA256SUMS)
wheels=$(grep -Ec ' qel_morvak-[^ ]+-py3-none-[^ ]+\.whl$' build/dist/SHA256SUMS)
((archives == 12 && packages == 11 && wheels == 8 && $(wc -l <build/dist/SHA256SUMS) == 31)) ||
  fail "SHA256SUMS lists $archives archives, $packages packages and $wheels wheels, not 12, 11 and 8"
echo "   $archives archives, $packages packages, $wheels wheels"

targets=${QEL_MORVAK_REPRODUCE_TARGETS:-}
echo "== release: a second run from another clone in another folder (${targets:-all targets})"
other=$(mktemp -d /tmp/qel-morvak-release.XXXXXX)
trap 'rm -rf "$other"' EXIT
git clone --quiet --no-hardlinks "$root" "$other/a/longer/path/qel_morvak"
start=$SECONDS
(cd "$other/a/longer/path/qel_morvak" && QEL_MORVAK_RELEASE_TARGETS=$targets bash packaging/release.sh)
second=$((SECONDS - start))
again=$other/a/longer/path/qel_morvak/build/dist/SHA256SUMS
if [[ -z $targets ]]; then
  cmp build/dist/SHA256SUMS "$again" || {
    diff build/dist/SHA256SUMS "$again"
    fail "the second run writes another SHA256SUMS"
  }
else
  while read -r line; do
    grep -qxF "$line" build/dist/SHA256SUMS || fail "the second run differs: $line"
  done <"$again"
fi
echo "   the same $(wc -l <"$again") lines of SHA256SUMS"
echo "== release checked: first run $first s, second run $second s"
