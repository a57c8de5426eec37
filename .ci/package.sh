#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
#
# The program as a distribution ships it, checked with the distribution's
# own tools. Runs after .ci/cross.sh, on the default build and the
# x86_64-windows build that the suites before have made:
# - the hardening of the installed program (readelf) and the compile flags
#   of its objects (build.ninja);
# - lintian on the .deb: no error and no warning;
# - two cpack runs with the same SOURCE_DATE_EPOCH make identical packages;
# - -DBUILD_TESTING=OFF configures, builds, installs and packages with
#   GoogleTest out of reach;
# - the Windows zip holds what it should, and its program, unpacked, prints
#   the example's report under wine.
set -euo pipefail
cd "$(dirname "$0")/.."

source .ci/ensure-packages.sh
ensure_packages cmake ninja-build g++ lintian binutils gzip dpkg-dev file

root=$PWD
out=build/packages
rm -rf "$out"
mkdir -p "$out"
report=tests/vectors/template.out

fail()
{
  echo "error: $*" >&2
  exit 1
}

echo "== package: default build"
cmake --preset default >/dev/null
cmake --build --preset default

echo "== package: installed program's hardening (readelf)"
DESTDIR=$root/$out/dest cmake --install build/default --prefix /usr >/dev/null
program=$out/dest/usr/bin/qel_morvak
# Read whole before grep looks: grep -q stops early, and the writer's SIGPIPE
# would fail the pipeline.
header=$(readelf -hW "$program")
segments=$(readelf -lW "$program")
dynamic=$(readelf -dW "$program")
symbols=$(nm "$program")
grep -Eq '^ *Type: *DYN ' <<<"$header" || fail "$program is not a PIE (ELF type is not DYN)"
grep -q 'GNU_RELRO' <<<"$segments" || fail "$program has no GNU_RELRO segment"
grep -Eq '\(FLAGS\) .*BIND_NOW|\(FLAGS_1\) .*NOW' <<<"$dynamic" || fail "$program is not bound now (no BIND_NOW)"
! grep -q 'INTERP' <<<"$segments" || fail "$program asks for a dynamic loader: not static"
grep 'GNU_STACK' <<<"$segments" | grep -qv 'RWE' || fail "$program has an executable stack"
grep -q ' __stack_chk_fail$' <<<"$symbols" || fail "$program has no stack protector"
grep -Eq ' __[a-z]+_chk$' <<<"$symbols" || fail "$program calls no checked (fortified) function"
echo "   $program: static PIE, GNU_RELRO, BIND_NOW, stack protector, fortified calls"

echo "== package: compile flags of the program's objects (build.ninja)"
required=(-fPIE -fstack-protector-strong -fstack-clash-protection -fcf-protection
          -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3 -ffp-contract=off -fno-fast-math)
objects=0
while read -r flags; do
  objects=$((objects + 1))
  for flag in "${required[@]}"; do
    [[ " $flags " == *" $flag "* ]] || fail "an object of the program is compiled without $flag: $flags"
  done
done < <(awk '
  /^build src\/CMakeFiles\/qel_morvak(_core)?\.dir\/.*\.o:/ { inside = 1; next }
  inside && /^  FLAGS = / { sub(/^  FLAGS = /, ""); print; inside = 0 }
  /^$/ { inside = 0 }' build/default/build.ninja)
((objects > 0)) || fail "no object of the program found in build/default/build.ninja"
echo "   $objects objects, each with: ${required[*]}"

echo "== package: cpack twice with the same SOURCE_DATE_EPOCH"
epoch=$(git log -1 --format=%ct 2>/dev/null || echo 1765454400)
for run in 1 2; do
  (cd build/default && SOURCE_DATE_EPOCH=$epoch cpack -B "$root/$out/run$run" >/dev/null)
  rm -rf "$out/run$run/_CPack_Packages"
  sleep 1  # a clock that leaked into the packages would now differ
done
for package in "$out"/run1/*.deb "$out"/run1/*.tar.gz; do
  cmp "$package" "$out/run2/${package##*/}" || fail "${package##*/} differs between two cpack runs"
  echo "   ${package##*/}: identical ($(sha256sum <"$package" | cut -c1-16)...)"
done
deb=$(echo "$out"/run1/*.deb)

echo "== package: contents of ${deb##*/}"
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'
dpkg-deb --contents "$deb"

echo "== package: lintian ${deb##*/}"
# The verdict comes from a run without --show-overrides: with it, lintian
# counts the overridden tags for --fail-on too.
lintian_out=$(lintian --fail-on error,warning "$deb" 2>&1) || {
  echo "$lintian_out"
  fail "lintian found errors or warnings"
}
! grep -Eq '^[EW]: ' <<<"$lintian_out" || fail "lintian found errors or warnings"
lintian --show-overrides --display-info "$deb" 2>&1 | sed 's/^/   /'
echo "   no error, no warning"

echo "== package: -DBUILD_TESTING=OFF with GoogleTest out of reach"
# find_package(GTest) fails at once when it is disabled, REQUIRED as it is
# in tests/; the trace shows that neither it nor the GoogleTest module runs.
notests=build/no-tests
rm -rf "$notests"
cmake -S . -B "$notests" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON --no-warn-unused-cli --trace-expand --trace-redirect="$notests.trace" >/dev/null
! grep -Eiq 'find_package\(GTest|include\(GoogleTest|gtest_discover_tests' "$notests.trace" ||
  fail "GoogleTest is looked for with BUILD_TESTING=OFF"
cmake --build "$notests" >/dev/null
DESTDIR=$root/$notests/dest cmake --install "$notests" --prefix /usr >/dev/null
(cd "$notests" && cpack -B "$root/$notests/packages" >/dev/null)
[[ -x $notests/dest/usr/bin/qel_morvak ]] || fail "BUILD_TESTING=OFF installs no program"
ls "$notests"/packages/*.deb "$notests"/packages/*.tar.gz >/dev/null || fail "BUILD_TESTING=OFF makes no packages"
[[ ! -e $notests/tests ]] || fail "BUILD_TESTING=OFF still configures the tests"
echo "   configured, built, installed and packaged without the tests"

echo "== package: Windows zip"
windows=build/x86_64-windows
[[ -f $windows/CPackConfig.cmake ]] || fail "$windows is missing; run .ci/cross.sh first"
(cd "$windows" && cpack -B "$root/$out/windows" >/dev/null)
zip=$(echo "$out"/windows/*.zip)
[[ -f $zip ]] || fail "no .zip in $out/windows"
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"; if [[ -n ${WINEPREFIX:-} && -d $WINEPREFIX ]]; then wineserver -w; fi' EXIT
(cd "$unpacked" && cmake -E tar xf "$root/$zip")
top=$(echo "$unpacked"/*)
listing=$(cd "$top" && find . -type f | LC_ALL=C sort | tr '\n' ' ')
# The test vectors: every script and output of their folder, its README, its
# generator and the expected values.
vectors=$(cd tests/vectors && printf './vectors/%s\n' README.md make_vectors.py expected.json *.txt *.out)
expected_listing=$({
  printf '%s\n' ./LICENSE ./README.md ./examples/minimise.py ./examples/optuna_front.py ./examples/pareto_front.py ./examples/slurm_sweep.py ./examples/template.txt \
    ./python/qel_morvak/__init__.py ./python/qel_morvak/__main__.py ./qel_morvak.exe
  echo "$vectors"
} | LC_ALL=C sort | tr '\n' ' ')
[[ $listing == "$expected_listing" ]] ||
  fail "${zip##*/} holds: $listing; expected: $expected_listing"
echo "   ${zip##*/}: ${listing%%./vectors/*}and $(wc -l <<<"$vectors") files in ./vectors/"
export WINEPREFIX=$root/$windows/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  mkdir -p "$WINEPREFIX"
  wine wineboot --init
fi
sed 's/$/\r/' "$report" >"$out/windows/expected.txt"
status=0
(cd "$top" && wine ./qel_morvak.exe examples/template.txt) >"$out/windows/actual.txt" 2>"$out/windows/stderr.txt" || status=$?
((status == 0)) || fail "the unpacked qel_morvak.exe exits with status $status"
[[ ! -s $out/windows/stderr.txt ]] || fail "the unpacked qel_morvak.exe writes to standard error: $(cat "$out/windows/stderr.txt")"
cmp "$out/windows/actual.txt" "$out/windows/expected.txt" || {
  od -c "$out/windows/actual.txt" | head -20
  fail "the unpacked qel_morvak.exe does not print the expected report (CR LF)"
}
echo "   unpacked qel_morvak.exe prints the example's report, CR LF, under wine"

echo "== packages checked"
