#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
#
# The program as a distribution ships it, checked with the distribution's
# own tools. Runs after .ci/steps/release.sh, on the default build and the release
# in build/dist:
# - the hardening of the installed programs, qel_morvak and qel_morvak_batch
#   (readelf), and the compile flags of their objects (build.ninja);
# - two cpack runs with the same SOURCE_DATE_EPOCH make identical packages,
#   the four Debian packages (qel-morvak, libqel-morvak1, libqel-morvak-dev,
#   python3-qel-morvak), each the release's, byte for byte, which the
#   release has passed through lintian (no error, no warning);
# - the four install together with dpkg in a scratch root (an overlay of
#   this system, /usr/share/doc left out), where /usr/bin/python3 with no
#   PYTHONPATH imports the module, which loads the packaged library;
# - -DBUILD_TESTING=OFF configures, builds, installs and packages with
#   GoogleTest out of reach;
# - the release's Windows zip holds what it should (the release has run its
#   program, unpacked, under wine).
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/lib.sh
ensure_packages "${native_packages[@]}" binutils gzip git

root=$PWD
out=build/packages
rm -rf "$out"
mkdir -p "$out"

echo "== package: default build"
cmake --preset default >/dev/null
cmake --build --preset default

echo "== package: installed programs' hardening (readelf)"
DESTDIR=$root/$out/dest cmake --install build/default --prefix /usr >/dev/null
for program in "$out"/dest/usr/bin/qel_morvak "$out"/dest/usr/bin/qel_morvak_batch; do
  # Read whole before grep looks: grep -q stops early, and the writer's
  # SIGPIPE would fail the pipeline.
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
done

echo "== package: compile flags of the programs' objects (build.ninja)"
required=(-fPIE -fstack-protector-strong -fstack-clash-protection -fcf-protection
          -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3 -ffp-contract=off -fno-fast-math)
objects=0
while read -r flags; do
  objects=$((objects + 1))
  for flag in "${required[@]}"; do
    [[ " $flags " == *" $flag "* ]] || fail "an object of the program is compiled without $flag: $flags"
  done
done < <(awk '
  /^build src\/CMakeFiles\/qel_morvak(_core|_batch)?\.dir\/.*\.o:/ { inside = 1; next }
  inside && /^  FLAGS = / { sub(/^  FLAGS = /, ""); print; inside = 0 }
  /^$/ { inside = 0 }' build/default/build.ninja)
grep -q '^build src/CMakeFiles/qel_morvak_batch\.dir/' build/default/build.ninja ||
  fail "no object of the batch program found in build/default/build.ninja"
((objects > 0)) || fail "no object of the programs found in build/default/build.ninja"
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
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/default/CMakeCache.txt)
debs=(qel-morvak_"$version"_amd64.deb libqel-morvak1_"$version"_amd64.deb
      libqel-morvak-dev_"$version"_amd64.deb python3-qel-morvak_"$version"_all.deb)
[[ $(cd "$out/run1" && ls *.deb | LC_ALL=C sort) == $(printf '%s\n' "${debs[@]}" | LC_ALL=C sort) ]] ||
  fail "cpack makes $(cd "$out/run1" && ls *.deb), not ${debs[*]}"
deb=$out/run1/${debs[0]}

echo "== package: contents of ${deb##*/}"
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'
contents=$(dpkg-deb --contents "$deb")
echo "$contents"
for file in ./usr/bin/qel_morvak ./usr/bin/qel_morvak_batch ./usr/share/man/man1/qel_morvak.1.gz \
    ./usr/share/man/man1/qel_morvak_batch.1.gz; do
  grep -q " $file\$" <<<"$contents" || fail "${deb##*/} holds no $file"
done

echo "== package: the packages are the release's"
for name in "${debs[@]}"; do
  released=build/dist/$name
  [[ -f $released ]] || fail "$released is missing; run .ci/steps/release.sh first"
  cmp "$out/run1/$name" "$released" || fail "$name is not the release's package"
  echo "   $name: the same bytes as $released, which passed lintian with no error and no warning"
done

echo "== package: the four packages installed together in a scratch root"
# The root is this system seen through an overlay, in a mount namespace of
# its own: dpkg installs there, and the system itself is left as it was.
# dpkg leaves out /usr/share/doc, as Debian's minimal images do. Before the
# install the root has no qel_morvak module and no library; after it,
# /usr/bin/python3, with no PYTHONPATH, imports the module from
# /usr/lib/python3/dist-packages, which loads libqel_morvak.so.1 through the
# system's loader and runs /usr/bin/qel_morvak.
scratch=$(mktemp -d /tmp/qel-morvak-root.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch"/upper "$scratch"/work "$scratch"/root "$scratch"/upper/tmp/debs
cp "${debs[@]/#/build/dist/}" "$scratch/upper/tmp/debs/"
unshare --mount --propagation private /bin/bash -euc '
  scratch=$1
  mount -t overlay overlay -o "lowerdir=/,upperdir=$scratch/upper,workdir=$scratch/work" "$scratch/root"
  mount --rbind /dev "$scratch/root/dev"
  mount -t proc proc "$scratch/root/proc"
  run() { chroot "$scratch/root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
  probe="import os, qel_morvak; print(qel_morvak.__file__); print(os.path.realpath(qel_morvak.library())); print(qel_morvak.program())
verdicts, values = qel_morvak.evaluate_array([(0.5, 0.5), (2.0, 0.0)])
print(list(verdicts), all(value != value for value in values[6:]), qel_morvak.evaluate_many([(0.5, 0.5)])[0].f)"
  ! run /usr/bin/python3 -c "import qel_morvak" 2>/dev/null || { echo "error: the root has a qel_morvak module already" >&2; exit 1; }
  ! run /bin/sh -c "ldconfig -p | grep -q libqel_morvak" || { echo "error: the root has the library already" >&2; exit 1; }
  printf "path-exclude=/usr/share/doc/*\n" >"$scratch/root/etc/dpkg/dpkg.cfg.d/qel-morvak-nodoc"
  # The names are expanded in the root, where the four packages are.
  run /bin/sh -c "dpkg -i /tmp/debs/*.deb" >/dev/null
  run dpkg-query -W -f "\${Package} \${Status}\n" qel-morvak libqel-morvak1 libqel-morvak-dev python3-qel-morvak
  [[ ! -e $scratch/root/usr/share/doc/python3-qel-morvak ]] || { echo "error: /usr/share/doc was not left out" >&2; exit 1; }
  run /usr/bin/python3 -c "$probe"
' qel-morvak-root "$scratch" >"$scratch/out.txt" 2>&1 || { cat "$scratch/out.txt"; fail "the packages do not install and import in a scratch root"; }
expected="libqel-morvak-dev install ok installed
libqel-morvak1 install ok installed
python3-qel-morvak install ok installed
qel-morvak install ok installed
/usr/lib/python3/dist-packages/qel_morvak/__init__.py
/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/libqel_morvak.so.$version
/usr/bin/qel_morvak"
[[ $(head -n 7 "$scratch/out.txt") == "$expected" ]] ||
  { cat "$scratch/out.txt"; fail "the scratch root's packages or module are not as installed"; }
# The point's row of qel_morvak_batch, and quiet NaNs for the refused one.
[[ $(tail -n 1 "$scratch/out.txt") == "[0, 1] True (0.5, 3.8416876048223)" ]] ||
  { cat "$scratch/out.txt"; fail "the installed module does not evaluate as it should"; }
echo "   installed side by side, /usr/share/doc left out; /usr/bin/python3 with no PYTHONPATH imports"
echo "   /usr/lib/python3/dist-packages/qel_morvak, which loads the packaged library and runs /usr/bin/qel_morvak"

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
[[ -x $notests/dest/usr/bin/qel_morvak && -x $notests/dest/usr/bin/qel_morvak_batch ]] ||
  fail "BUILD_TESTING=OFF installs not both programs"
ls "$notests"/packages/*.deb "$notests"/packages/*.tar.gz >/dev/null || fail "BUILD_TESTING=OFF makes no packages"
[[ ! -e $notests/tests ]] || fail "BUILD_TESTING=OFF still configures the tests"
echo "   configured, built, installed and packaged without the tests"

echo "== package: the release's Windows zip"
shopt -s nullglob
zips=(build/dist/qel_morvak-*-x86_64-windows.zip)
((${#zips[@]} == 1)) || fail "not one Windows zip in build/dist; run .ci/steps/release.sh first"
zip=${zips[0]}
# Its names, files only, below the one top folder (the zip has no folder entries).
listing=$(/usr/bin/python3 -c '
import sys, zipfile
for name in zipfile.ZipFile(sys.argv[1]).namelist():
    print("." + name[name.index("/"):])' "$zip" | LC_ALL=C sort | tr '\n' ' ')
# The test vectors: every script and output of their folder, its README, its
# generator and the expected values.
vectors=$(cd tests/vectors && printf './vectors/%s\n' README.md make_vectors.py expected.json *.txt *.out)
expected_listing=$({
  printf '%s\n' ./LICENSE ./README.md ./examples/minimise.py ./examples/pareto_front.py ./examples/template.txt \
    ./examples/campaigns/README.md ./examples/campaigns/dask_front/README.md ./examples/campaigns/dask_front/dask_front.py ./examples/campaigns/optuna_study/README.md ./examples/campaigns/optuna_study/optuna_front.py ./examples/campaigns/optuna_study/resilient_study.py \
    ./examples/campaigns/slurm_sweep/README.md ./examples/campaigns/slurm_sweep/slurm_sweep.py ./examples/campaigns/slurm_sweep/sweep_parts.py \
    ./qel_morvak.exe ./qel_morvak_batch.exe \
    ./qel_morvak.dll ./lib/libqel_morvak.dll.a ./lib/libqel_morvak.a ./include/qel_morvak.h ./lib/pkgconfig/qel_morvak.pc \
    ./lib/cmake/qel_morvak/qel_morvak-config.cmake ./lib/cmake/qel_morvak/qel_morvak-config-version.cmake \
    ./lib/cmake/qel_morvak/qel_morvak-targets.cmake ./lib/cmake/qel_morvak/qel_morvak-targets-release.cmake
  (cd python && printf './python/%s\n' qel_morvak/*.py)
  echo "$vectors"
} | LC_ALL=C sort | tr '\n' ' ')
[[ $listing == "$expected_listing" ]] ||
  fail "${zip##*/} holds: $listing; expected: $expected_listing"
echo "   ${zip##*/}: ${listing%%./vectors/*}and $(wc -l <<<"$vectors") files in ./vectors/"

echo "== packages checked"
