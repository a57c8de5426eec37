#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
#
# Makes a release in build/dist, from the project root:
#
#   bash packaging/release.sh
#
# builds the program (no tests) for every platform we ship and writes
#   qel_morvak-<version>-<target>.tar.gz   every Linux target: the installed
#                                           tree with README.md and LICENSE
#   qel_morvak-<version>-x86_64-windows.zip
#   qel-morvak_<version>_<arch>.deb         every Debian architecture
#   qel_morvak-<version>-py3-none-<tags>.whl  Python wheels (packaging/make_wheel.py)
#   SHA256SUMS                              for `sha256sum -c`
# Each archive and package is made from the install rules. Before SHA256SUMS
# is written, every archive is unpacked and its program run on the example
# script under its emulator; its report must be the native one, byte for
# byte (CR LF on Windows). Every package must pass lintian with no error and
# no warning and name its architecture.
#
# Times come from the last commit (SOURCE_DATE_EPOCH), and no file holds a
# path of the build, so two runs from two clones of one commit, in any
# folders, write the same files.
#
# QEL_MORVAK_RELEASE_TARGETS (a space-separated list of targets below)
# makes only those; x86_64-linux, whose report is the reference, is always
# made.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# target, configure preset, emulator that runs its program here, Debian
# architecture ("-" for none).
all_targets=(
  "x86_64-linux default - amd64"
  "aarch64-linux aarch64-linux qemu-aarch64-static arm64"
  "i686-linux i686-linux qemu-i386-static i386"
  "armhf-linux armhf-linux qemu-arm-static armhf"
  "armel-linux armel-linux qemu-arm-static armel"
  "riscv64-linux riscv64-linux qemu-riscv64-static riscv64"
  "s390x-linux s390x-linux qemu-s390x-static s390x"
  "ppc64le-linux ppc64le-linux qemu-ppc64le-static ppc64el"
  "ppc64-linux ppc64-linux qemu-ppc64-static ppc64"
  "mips64el-linux mips64el-linux qemu-mips64el-static mips64el"
  "mipsel-linux mipsel-linux qemu-mipsel-static mipsel"
  "x86_64-windows x86_64-windows wine -"
)

fail()
{
  echo "error: $*" >&2
  exit 1
}

targets=()
if [[ -n ${QEL_MORVAK_RELEASE_TARGETS:-} ]]; then
  for entry in "${all_targets[@]}"; do
    name=${entry%% *}
    if [[ $name == x86_64-linux || " $QEL_MORVAK_RELEASE_TARGETS " == *" $name "* ]]; then
      targets+=("$entry")
    fi
  done
  for name in $QEL_MORVAK_RELEASE_TARGETS; do
    [[ " ${all_targets[*]} " == *" $name "* ]] || fail "unknown target $name in QEL_MORVAK_RELEASE_TARGETS"
  done
else
  targets=("${all_targets[@]}")
fi

if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct) || fail "no commit to take the release's time from"
fi
export SOURCE_DATE_EPOCH
if [[ -n $(git status --porcelain --untracked-files=no 2>/dev/null) ]]; then
  echo "warning: the working tree has changes that are not committed; the release is not the last commit's" >&2
fi

work=$root/build/release
dist=$root/build/dist
rm -rf "$work" "$dist"
mkdir -p "$work" "$dist"

# Wine keeps its prefix beside the builds and stays quiet; the .NET and HTML
# engines it would offer to install are of no use to a console program.
export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
export LC_ALL=C.UTF-8
trap 'if [[ -d $WINEPREFIX ]]; then wineserver -w; fi' EXIT

version=
summary=()

for entry in "${targets[@]}"; do
  read -r target preset emulator arch <<<"$entry"
  start=$SECONDS
  build=$work/$target
  echo "== release $target: configure and build (preset $preset, no tests)"
  cmake --preset "$preset" -B "$build" -DBUILD_TESTING=OFF >"$work/$target.configure.log" ||
    { cat "$work/$target.configure.log"; fail "$target does not configure"; }
  cmake --build "$build"
  if [[ -z $version ]]; then
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
    [[ -n $version ]] || fail "no project version in $build/CMakeCache.txt"
  fi
  name=qel_morvak-$version-$target

  # The archive holds the installed tree (stripped), plus the README and the
  # licence on Linux, where the tree keeps them in no place of their own.
  stage=$work/stage/$target
  rm -rf "$stage"
  cmake --install "$build" --prefix "$stage/$name" --strip >/dev/null
  if [[ $target == *-windows ]]; then
    # The linker stamps the image with SOURCE_DATE_EPOCH rather than the
    # clock (Debian's binutils for mingw-w64 read it); the stamp is the
    # 32-bit number 8 bytes into the PE header, whose offset is at 0x3C.
    exe=$stage/$name/qel_morvak.exe
    pe_header=$(od -An -tu4 -j60 -N4 "$exe" | tr -d ' ')
    stamp=$(od -An -tu4 -j$((pe_header + 8)) -N4 "$exe" | tr -d ' ')
    ((stamp == SOURCE_DATE_EPOCH)) || fail "qel_morvak.exe is stamped $stamp, not SOURCE_DATE_EPOCH $SOURCE_DATE_EPOCH"
    # Dates in a zip are local times: UTC makes them the same everywhere.
    find "$stage/$name" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
    chmod -R u=rwX,go=rX "$stage/$name"
    (cd "$stage" && find "$name" -type f | LC_ALL=C sort |
      TZ=UTC zip -X -D -9 -q -@ "$dist/$name.zip")
    archive=$dist/$name.zip
  else
    cp README.md LICENSE "$stage/$name/"
    tar --create --sort=name --format=gnu --mtime="@$SOURCE_DATE_EPOCH" \
      --owner=0 --group=0 --numeric-owner --mode=u=rwX,go=rX \
      -C "$stage" "$name" | gzip -9n >"$dist/$name.tar.gz"
    archive=$dist/$name.tar.gz
  fi
  echo "   ${archive##*/}"

  if [[ $arch != - ]]; then
    (cd "$build" && cpack -G DEB -B "$work/cpack/$target" >/dev/null)
    deb=$work/cpack/$target/qel-morvak_${version}_$arch.deb
    [[ -f $deb ]] || fail "cpack made no ${deb##*/}: $(ls "$work/cpack/$target")"
    [[ $(dpkg-deb --field "$deb" Architecture) == "$arch" ]] ||
      fail "${deb##*/} says Architecture: $(dpkg-deb --field "$deb" Architecture)"
    # The verdict comes from a run without --show-overrides, which would
    # count the overridden tags for --fail-on too.
    lintian_out=$(lintian --fail-on error,warning "$deb" 2>&1) || {
      echo "$lintian_out"
      fail "lintian finds errors or warnings in ${deb##*/}"
    }
    ! grep -Eq '^[EW]: ' <<<"$lintian_out" || { echo "$lintian_out"; fail "lintian finds errors or warnings in ${deb##*/}"; }
    cp "$deb" "$dist/"
    echo "   ${deb##*/}: Architecture $arch, lintian clean"
  fi
  summary+=("$target: $((SECONDS - start)) s")
done

echo "== release: every archive's program on the example script"
expected=$work/expected.txt
if [[ ! -f $WINEPREFIX/system.reg && " ${targets[*]} " == *" wine "* ]]; then
  mkdir -p "$WINEPREFIX"
  wine wineboot --init
fi
for entry in "${targets[@]}"; do
  read -r target preset emulator arch <<<"$entry"
  name=qel_morvak-$version-$target
  unpacked=$work/unpacked/$target
  rm -rf "$unpacked"
  mkdir -p "$unpacked"
  runner=()
  [[ $emulator == - ]] || runner=("$emulator")
  status=0
  if [[ $target == *-windows ]]; then
    (cd "$unpacked" && cmake -E tar xf "$dist/$name.zip")
    (cd "$unpacked/$name" && "${runner[@]}" ./qel_morvak.exe examples/template.txt) \
      >"$unpacked/report.txt" 2>"$unpacked/stderr.txt" || status=$?
    sed 's/$/\r/' "$expected" >"$unpacked/expected.txt"
  else
    tar -xzf "$dist/$name.tar.gz" -C "$unpacked"
    (cd "$unpacked/$name" && "${runner[@]}" bin/qel_morvak share/doc/qel-morvak/examples/template.txt) \
      >"$unpacked/report.txt" 2>"$unpacked/stderr.txt" || status=$?
    if [[ $target == x86_64-linux ]]; then
      # The native report is the reference, and it must be the one the
      # tests know.
      cmp -s "$unpacked/report.txt" tests/vectors/template.out ||
        fail "the native program's report is not tests/vectors/template.out"
      cp "$unpacked/report.txt" "$expected"
    fi
    cp "$expected" "$unpacked/expected.txt"
  fi
  ((status == 0)) || fail "$target: the program exits with status $status: $(cat "$unpacked/stderr.txt")"
  [[ ! -s $unpacked/stderr.txt ]] || fail "$target: the program writes to standard error: $(cat "$unpacked/stderr.txt")"
  cmp "$unpacked/report.txt" "$unpacked/expected.txt" || {
    diff <(od -c "$unpacked/expected.txt") <(od -c "$unpacked/report.txt") | head -20
    fail "$target: the report differs from the native one"
  }
  echo "   $target${runner[*]:+ under ${runner[*]}}: the native report, byte for byte"
done

/usr/bin/python3 packaging/make_wheel.py "$version" "$dist"

(cd "$dist" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort |
  xargs sha256sum -- >SHA256SUMS)
echo "== release $version written to build/dist ($(($(wc -l <"$dist/SHA256SUMS"))) files, SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)"
printf '   %s\n' "${summary[@]}"
