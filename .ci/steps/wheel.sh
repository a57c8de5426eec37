#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
#
# The release's Python wheels, in build/dist (run after .ci/steps/release.sh):
# - there is a wheel for each wheel machine of packaging/targets.tsv, and
#   each holds the module as python/qel_morvak has it and the programs and
#   the C library of its target's archive, byte for byte, and its RECORD
#   gives every file's hash and size;
# - the x86_64 wheel installs offline into a fresh venv by the README's own
#   pip install command, run as written from the project root; there the venv's qel_morvak and python -m qel_morvak print the
#   template's report with status 0, the installed module runs the installed
#   programs (qel_morvak, and qel_morvak_batch for evaluate_many and a
#   Session), the module's tests pass against them, and pip uninstall leaves
#   the venv as it was before the install;
# - every other wheel is unpacked and its programs print the native output
#   under their emulator (.ci/checks/wheels.py, with the contents).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

source .ci/lib.sh
ensure_packages --with-recommends "${cross_packages_recommended[@]}"
ensure_packages python3 python3-venv unzip

dist=build/dist
out=build/wheel
rm -rf "$out"
mkdir -p "$out"
report=tests/vectors/template.out
shopt -s nullglob
wheels=("$dist"/qel_morvak-*.whl)
((${#wheels[@]})) || fail "no wheel in $dist; run packaging/release.sh (.ci/steps/release.sh) first"
version=$(sed -n 's/^project(qel_morvak VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)

# Each wheel's files against its archive, and its programs under their
# emulators but the x86_64 one's, which the venv below runs.
WINEPREFIX=$root/build/x86_64-windows/wineprefix
trap wine_stop EXIT
(wine_setup "$WINEPREFIX" && /usr/bin/python3 .ci/checks/wheels.py "$dist" "$version")

x86_64=("$dist"/qel_morvak-*x86_64*.whl)
((${#x86_64[@]} == 1)) || fail "not one x86_64 wheel in $dist"
echo "== wheel: ${x86_64[0]##*/} in a fresh venv, offline"
venv=$out/venv
/usr/bin/python3 -m venv "$venv"
before=$(cd "$venv" && find . | LC_ALL=C sort)
export PIP_NO_CACHE_DIR=1 PIP_DISABLE_PIP_VERSION_CHECK=1
# The README's own command, as written, from the project root, in the
# activated venv: it must name the x86_64 wheel where the release put it.
readme_pip=$(grep -m1 '^pip install ' README.md) || fail "README.md gives no pip install command"
[[ $readme_pip == "pip install ${x86_64[0]}" ]] ||
  fail "README.md says \"$readme_pip\"; the release's x86_64 wheel is ${x86_64[0]}"
(PATH="$root/$venv/bin:$PATH" PIP_NO_INDEX=1 PIP_QUIET=1 bash -euc "$readme_pip") ||
  fail "README.md's \"$readme_pip\" fails in the venv"
for program in qel_morvak qel_morvak_batch; do
  [[ -x $venv/bin/$program ]] || fail "the venv has no bin/$program"
  cmp "$venv/bin/$program" <(unzip -p "${x86_64[0]}" "qel_morvak-$version.data/scripts/$program") ||
    fail "the venv's bin/$program is not the wheel's"
done
for command in "qel_morvak" "python -m qel_morvak"; do
  status=0
  # The activated venv's PATH, and nothing of the checkout.
  (cd "$out" && env -u PYTHONPATH PATH="$root/$venv/bin:/usr/bin:/bin" $command "$root/examples/template.txt") \
    >"$out/report.txt" 2>"$out/stderr.txt" || status=$?
  ((status == 0)) || fail "$command exits with status $status: $(cat "$out/stderr.txt")"
  [[ ! -s $out/stderr.txt ]] || fail "$command writes to standard error: $(cat "$out/stderr.txt")"
  cmp "$out/report.txt" "$report" || fail "$command does not print the template's report"
  echo "   $command: the template's report, status 0"
done
# The installed module runs the installed programs, PATH or not.
where=$(cd "$out" && env -u PYTHONPATH PATH=/usr/bin:/bin "$root/$venv/bin/python" -c \
  'import qel_morvak; print(qel_morvak.__file__); print(qel_morvak.program()); print(qel_morvak.program("qel_morvak_batch"))')
[[ $where == "$root/$venv/lib/python3."*"/site-packages/qel_morvak/__init__.py"$'\n'"$root/$venv/bin/qel_morvak"$'\n'"$root/$venv/bin/qel_morvak_batch" ]] ||
  fail "the venv's module or programs are not the installed ones: $where"
echo "   the installed module runs $venv/bin/qel_morvak and $venv/bin/qel_morvak_batch"
# It loads the library the wheel put beside the programs, whatever else is
# installed, and evaluates in the process with it.
where=$(cd "$out" && env -u PYTHONPATH -u QEL_MORVAK_LIBRARY PATH=/usr/bin:/bin "$root/$venv/bin/python" -c \
  'import qel_morvak
print(qel_morvak.library())
print(list(qel_morvak.evaluate_array([(0.5, 0.5)])[1]))')
[[ $where == "$root/$venv/bin/libqel_morvak.so.1"$'\n'"[0.5, 3.8416876048223, 1.0, 0.0, -1.6583123951777, 7.643198949400063]" ]] ||
  fail "the venv's module does not load and run the wheel's library: $where"
echo "   it loads $venv/bin/libqel_morvak.so.1, the wheel's library, and evaluates with it"
# Both ways of the batch program, through the installed module and program.
rows=$(cd "$out" && env -u PYTHONPATH PATH=/usr/bin:/bin "$root/$venv/bin/python" -c \
  'import qel_morvak
with qel_morvak.Session() as session:
    one = session.evaluate(0.5, 0.5)
many = qel_morvak.evaluate_many([(0.5, 0.5), (2, 0)])
print(one == many[0], many[1])')
[[ $rows == "True None" ]] || fail "evaluate_many and a Session through the installed module say: $rows"
echo "   evaluate_many and a Session run the installed batch program"
# Another copy of the module (the checkout's) does not take the wheel's
# program for its own: it looks on PATH, where there is none here.
where=$(cd "$out" && PYTHONPATH=$root/python PATH=/usr/bin:/bin "$root/$venv/bin/python" -B -c \
  'import qel_morvak
try:
    print(qel_morvak.program())
except qel_morvak.ProgramError as error:
    print(error)')
[[ $where == "cannot run qel_morvak: not installed with this module and not found on PATH" ]] ||
  fail "the checkout's module, beside the installed one, runs $where"
echo "   the checkout's module, beside the installed one, does not run its program"
echo "== wheel: the module's tests, installed module and program"
(cd "$out" && env -u PYTHONPATH -u QEL_MORVAK_PROGRAM PATH=/usr/bin:/bin \
  "$root/$venv/bin/python" "$root/tests/python/test_module.py")
"$venv/bin/pip" uninstall --quiet --yes qel_morvak
after=$(cd "$venv" && find . | LC_ALL=C sort)
[[ $before == "$after" ]] || {
  diff <(echo "$before") <(echo "$after") || true
  fail "pip uninstall leaves files behind"
}
echo "   pip uninstall leaves the venv as it was"

echo "== wheels checked: ${#wheels[@]}"
