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
# QEL_MORVAK_RELEASE_TARGETS (a space-separated list of the targets of
# packaging/targets.tsv) makes only those; x86_64-linux, whose report is the reference,
# is always made. Two more settings serve CI, which has built and tested
# every target already:
#   QEL_MORVAK_RELEASE_BUILDS=FOLDER   packs each target from FOLDER/<preset>
#                                      (the preset's build, tests included,
#                                      as .ci/cross.sh leaves it) instead of
#                                      configuring and building its own;
#   QEL_MORVAK_RELEASE_CHECK=no        leaves out lintian and the programs'
#                                      runs, for a run whose files are then
#                                      compared byte for byte with those of
#                                      a checked one.
# Wine uses WINEPREFIX when it is set, else a prefix in build/release.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

fail()
{
  echo "error: $*" >&2
  exit 1
}

# qel_targets: for each target its configure preset, the emulator that runs
# its programs here and its Debian architecture; wine_setup and wine_stop.
source packaging/targets.sh
read_targets
builds=${QEL_MORVAK_RELEASE_BUILDS:-}
[[ -z $builds || -d $builds ]] || fail "QEL_MORVAK_RELEASE_BUILDS: no folder $builds"
[[ -z $builds ]] || builds=$(cd "$builds" && pwd)
check=${QEL_MORVAK_RELEASE_CHECK:-yes}
[[ $check == yes || $check == no ]] || fail "QEL_MORVAK_RELEASE_CHECK is yes or no, not $check"

names=()
for entry in "${qel_targets[@]}"; do
  names+=("${entry%%$'\t'*}")
done
targets=()
for name in ${QEL_MORVAK_RELEASE_TARGETS:-}; do
  [[ " ${names[*]} " == *" $name "* ]] || fail "unknown target $name in QEL_MORVAK_RELEASE_TARGETS"
done
for entry in "${qel_targets[@]}"; do
  name=${entry%%$'\t'*}
  if [[ -z ${QEL_MORVAK_RELEASE_TARGETS:-} || $name == x86_64-linux ||
        " $QEL_MORVAK_RELEASE_TARGETS " == *" $name "* ]]; then
    targets+=("$entry")
  fi
done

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

export LC_ALL=C.UTF-8
WINEPREFIX=${WINEPREFIX:-$work/wineprefix}
lint_pids=()
# Waits for lintian's runs too, when the release stops early.
trap 'wait "${lint_pids[@]}" 2>/dev/null || true; wine_stop' EXIT

# lint DEB: lintian's verdict on a package, in the background (two at a
# time), its output in $work/lintian/. The verdict comes from a run without
# --show-overrides, which would count the overridden tags for --fail-on too.
mkdir -p "$work/lintian"
lint()
{
  local log=$work/lintian/${1##*/}.log
  while (($(jobs -pr | wc -l) >= 2)); do
    wait -n || true
  done
  { lintian --fail-on error,warning "$1" >"$log" 2>&1 && ! grep -Eq '^[EW]: ' "$log" && echo pass >"$log.verdict"; } &
  lint_pids+=($!)
}

version=
summary=()

for entry in "${targets[@]}"; do
  read -r target preset emulator arch machine platform <<<"$entry"
  start=$SECONDS
  if [[ -n $builds ]]; then
    build=$builds/$preset
    echo "== release $target: the build in $build"
    [[ -f $build/CMakeCache.txt ]] || fail "$build is missing; build the preset $preset first (.ci/cross.sh)"
  else
    build=$work/$target
    echo "== release $target: configure and build (preset $preset, no tests)"
    cmake --preset "$preset" -B "$build" -DBUILD_TESTING=OFF >"$work/$target.configure.log" ||
      { cat "$work/$target.configure.log"; fail "$target does not configure"; }
  fi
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
    cp "$deb" "$dist/"
    if [[ $check == yes ]]; then
      lint "$dist/${deb##*/}"
    fi
    echo "   ${deb##*/}: Architecture $arch"
  fi
  summary+=("$target: $((SECONDS - start)) s")
done

if [[ $check == yes ]]; then
  echo "== release: every archive's program on the example script"
  expected=$work/expected.txt
  if [[ ${targets[*]} == *$'\twine\t'* ]]; then
    wine_setup "$WINEPREFIX"
  fi
  for entry in "${targets[@]}"; do
    read -r target preset emulator arch machine platform <<<"$entry"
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

  echo "== release: lintian on every package"
  wait "${lint_pids[@]}" || true
  for deb in "$dist"/*.deb; do
    log=$work/lintian/${deb##*/}.log
    [[ -f $log.verdict ]] || { cat "$log"; fail "lintian finds errors or warnings in ${deb##*/}"; }
    echo "   ${deb##*/}: no error, no warning"
  done
fi

/usr/bin/python3 packaging/make_wheel.py "$version" "$dist"

(cd "$dist" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort |
  xargs sha256sum -- >SHA256SUMS)
echo "== release $version written to build/dist ($(($(wc -l <"$dist/SHA256SUMS"))) files, SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)"
printf '   %s\n' "${summary[@]}"
