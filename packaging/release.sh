#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
#
# Makes a release in build/dist, from the project root:
#
#   bash packaging/release.sh
#
# builds the programs (no tests) for every target of packaging/targets.tsv
# and writes
#   qel_morvak-<version>-<target>.tar.gz   every Linux target: the installed
#                                           tree with LICENSE and the archive's
#                                           README.md (packaging/archive/)
#   qel_morvak-<version>-x86_64-windows.zip
#   qel-morvak_<version>_<arch>.deb         every Debian architecture: the
#   libqel-morvak1_<version>_<arch>.deb     programs, the shared library, its
#   libqel-morvak-dev_<version>_<arch>.deb  development files
#   python3-qel-morvak_<version>_all.deb    the module, for every architecture
#   qel_morvak-<version>-py3-none-<tags>.whl  Python wheels (packaging/make_wheel.py)
#   qel_morvak-<version>-oci.tar            the container images of the Linux
#                                           targets under one index
#                                           (packaging/oci_image.py)
#   SHA256SUMS                              for `sha256sum -c`
# Each archive and package is made from the install rules; each archive
# holds both programs, qel_morvak and qel_morvak_batch, and the C library
# (libqel_morvak.so.1 and libqel_morvak.a in lib/<multiarch>/ with the header,
# the .pc file and the CMake package; qel_morvak.dll with its import library
# on Windows). Before SHA256SUMS is written,
# every archive is unpacked and its programs run under its emulator:
# qel_morvak on the example script, qel_morvak_batch on the points of
# packaging/check_points.csv (the test vectors' points); each must print what
# the native one prints, byte for byte (the report with CR LF on Windows).
# Every package must pass lintian with no error and no warning and name its
# architecture.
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
#                                      as .ci/steps/cross.sh leaves it) instead of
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

# lint TARGET DEB...: lintian's verdict on a target's packages, in one run
# (most of a run on one package is lintian's start), in the background (two
# at a time), its output in $work/lintian/TARGET.log; the packages it takes
# are listed in $work/lintian/linted. The verdict comes from a run without
# --show-overrides, which would count the overridden tags for --fail-on too.
mkdir -p "$work/lintian"
lint()
{
  local log=$work/lintian/$1.log
  shift
  while (($(jobs -pr | wc -l) >= 2)); do
    wait -n || true
  done
  printf '%s\n' "${@##*/}" >>"$work/lintian/linted"
  { lintian --fail-on error,warning "$@" >"$log" 2>&1 && ! grep -Eq '^[EW]: ' "$log" && echo pass >"$log.verdict"; } &
  lint_pids+=($!)
}

version=
summary=()

# check_output TARGET WHAT SOURCE INPUT COMMAND...: runs COMMAND in the folder
# of TARGET's unpacked archive, INPUT on its standard input. It must exit with
# status 0, write nothing to standard error, and print what x86_64-linux's
# program printed, byte for byte (with CR LF for a Windows report; the rows
# end in LF everywhere). x86_64-linux, checked first, is the reference: its
# report must be tests/vectors/template.out. SOURCE names what it reads.
check_output()
{
  local target=$1 what=$2 source=$3 input=$4 status=0 out=$work/unpacked/$1/$2
  shift 4
  (cd "$work/unpacked/$target/qel_morvak-$version-$target" && "$@") <"$input" >"$out.txt" 2>"$out.stderr" ||
    status=$?
  ((status == 0)) || fail "$target: ${*: -1} on $source exits with status $status: $(cat "$out.stderr")"
  [[ ! -s $out.stderr ]] || fail "$target: ${*: -1} on $source writes to standard error: $(cat "$out.stderr")"
  if [[ $target == x86_64-linux ]]; then
    if [[ $what == report ]]; then
      cmp -s "$out.txt" tests/vectors/template.out ||
        fail "the native program's report is not tests/vectors/template.out"
    fi
    cp "$out.txt" "$expected/$what.txt"
  fi
  if [[ $target == *-windows && $what == report ]]; then
    sed 's/$/\r/' "$expected/$what.txt" >"$out.expected"
  else
    cp "$expected/$what.txt" "$out.expected"
  fi
  cmp "$out.txt" "$out.expected" || {
    diff <(od -c "$out.expected") <(od -c "$out.txt") | head -20
    fail "$target: what ${*: -1} prints on $source differs from the native program's"
  }
}

for entry in "${targets[@]}"; do
  read -r target preset emulator arch machine platform _ <<<"$entry"
  start=$SECONDS
  if [[ -n $builds ]]; then
    build=$builds/$preset
    echo "== release $target: the build in $build"
    [[ -f $build/CMakeCache.txt ]] || fail "$build is missing; build the preset $preset first (.ci/steps/cross.sh)"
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

  # The archive holds the installed tree (stripped), plus on Linux, where the
  # tree keeps them in no place of their own, the licence and the archive's
  # own README (packaging/archive/README.md), which speaks of the archive's
  # files rather than of the source tree.
  stage=$work/stage/$target
  rm -rf "$stage"
  cmake --install "$build" --prefix "$stage/$name" --strip >/dev/null
  if [[ $target == *-windows ]]; then
    # The linker stamps the image with SOURCE_DATE_EPOCH rather than the
    # clock (Debian's binutils for mingw-w64 read it); the stamp is the
    # 32-bit number 8 bytes into the PE header, whose offset is at 0x3C.
    for exe in "$stage/$name"/*.exe; do
      pe_header=$(od -An -tu4 -j60 -N4 "$exe" | tr -d ' ')
      stamp=$(od -An -tu4 -j$((pe_header + 8)) -N4 "$exe" | tr -d ' ')
      ((stamp == SOURCE_DATE_EPOCH)) || fail "${exe##*/} is stamped $stamp, not SOURCE_DATE_EPOCH $SOURCE_DATE_EPOCH"
    done
    # Dates in a zip are local times: UTC makes them the same everywhere.
    find "$stage/$name" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
    chmod -R u=rwX,go=rX "$stage/$name"
    (cd "$stage" && find "$name" -type f | LC_ALL=C sort |
      TZ=UTC zip -X -D -9 -q -@ "$dist/$name.zip")
    archive=$dist/$name.zip
  else
    cp packaging/archive/README.md LICENSE "$stage/$name/"
    tar --create --sort=name --format=gnu --mtime="@$SOURCE_DATE_EPOCH" \
      --owner=0 --group=0 --numeric-owner --mode=u=rwX,go=rX \
      -C "$stage" "$name" | gzip -9n >"$dist/$name.tar.gz"
    archive=$dist/$name.tar.gz
  fi
  echo "   ${archive##*/}"

  if [[ $arch != - ]]; then
    # The programs, the library and its -dev package for each architecture;
    # the module, the same bytes for every one ("all"), from x86_64-linux.
    (cd "$build" && cpack -G DEB -B "$work/cpack/$target" >/dev/null)
    packages=(qel-morvak_${version}_$arch.deb libqel-morvak1_${version}_$arch.deb libqel-morvak-dev_${version}_$arch.deb)
    [[ $target != x86_64-linux ]] || packages+=(python3-qel-morvak_${version}_all.deb)
    for package in "${packages[@]}"; do
      deb=$work/cpack/$target/$package
      [[ -f $deb ]] || fail "cpack made no $package: $(ls "$work/cpack/$target")"
      want=$arch
      [[ $package != *_all.deb ]] || want=all
      [[ $(dpkg-deb --field "$deb" Architecture) == "$want" ]] ||
        fail "$package says Architecture: $(dpkg-deb --field "$deb" Architecture)"
      cp "$deb" "$dist/"
      echo "   $package: Architecture $want"
    done
    if [[ $check == yes ]]; then
      lint "$target" "${packages[@]/#/$dist/}"
    fi
  fi
  summary+=("$target: $((SECONDS - start)) s")
done

if [[ $check == yes ]]; then
  echo "== release: every archive's programs under their emulators"
  expected=$work/expected
  mkdir -p "$expected"
  if [[ ${targets[*]} == *$'\twine\t'* ]]; then
    wine_setup "$WINEPREFIX"
  fi
  for entry in "${targets[@]}"; do
    read -r target preset emulator arch machine platform _ <<<"$entry"
    name=qel_morvak-$version-$target
    unpacked=$work/unpacked/$target
    rm -rf "$unpacked"
    mkdir -p "$unpacked"
    runner=()
    [[ $emulator == - ]] || runner=("$emulator")
    if [[ $target == *-windows ]]; then
      (cd "$unpacked" && cmake -E tar xf "$dist/$name.zip")
      programs=("$unpacked/$name/qel_morvak.exe" "$unpacked/$name/qel_morvak_batch.exe")
      script=examples/template.txt
    else
      tar -xzf "$dist/$name.tar.gz" -C "$unpacked"
      programs=("$unpacked/$name/bin/qel_morvak" "$unpacked/$name/bin/qel_morvak_batch")
      script=share/doc/qel-morvak/examples/template.txt
    fi
    for program in "${programs[@]}"; do
      [[ -f $program ]] || fail "${name}: no ${program#"$unpacked/"}"
    done
    check_output "$target" report "$script" /dev/null "${runner[@]}" "${programs[0]}" "$script"
    check_output "$target" rows packaging/check_points.csv packaging/check_points.csv "${runner[@]}" "${programs[1]}"
    echo "   $target${runner[*]:+ under ${runner[*]}}: the native report and rows, byte for byte"
  done

  echo "== release: lintian on every package"
  wait "${lint_pids[@]}" || true
  for log in "$work"/lintian/*.log; do
    [[ -f $log.verdict ]] || { cat "$log"; fail "lintian finds errors or warnings in the packages of $(basename "$log" .log)"; }
  done
  for deb in "$dist"/*.deb; do
    grep -qxF "${deb##*/}" "$work/lintian/linted" || fail "lintian has not seen ${deb##*/}"
    echo "   ${deb##*/}: no error, no warning"
  done
fi

/usr/bin/python3 packaging/make_wheel.py "$version" "$dist"
echo "== release: the container image archive (packaging/oci_image.py)"
/usr/bin/python3 packaging/oci_image.py "$version" "$dist"

(cd "$dist" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort |
  xargs sha256sum -- >SHA256SUMS)
echo "== release $version written to build/dist ($(($(wc -l <"$dist/SHA256SUMS"))) files, SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)"
printf '   %s\n' "${summary[@]}"
