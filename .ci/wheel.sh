#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
#
# The release's Python wheels, in build/dist (run after .ci/release.sh):
# - each wheel holds the module as python/qel_morvak has it and the program
#   of its target's archive, byte for byte, and its RECORD gives every
#   file's hash and size;
# - the x86_64 wheel installs offline (pip install --no-index) into a fresh
#   venv; there the venv's qel_morvak and python -m qel_morvak print the
#   template's report with status 0, the installed module runs the installed
#   program, the module's tests pass against both, and pip uninstall leaves
#   the venv as it was before the install;
# - every other wheel is unpacked and its program prints the native report
#   under its emulator (CR LF under wine).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

source .ci/lib.sh
ensure_packages --with-recommends qemu-user-static wine wine64
ensure_packages python3 python3-venv unzip

# The target and the emulator of each wheel's machine, from the target table.
wheel_targets=()
declare -A emulators
for entry in "${qel_targets[@]}"; do
  read -r target preset emulator arch machine <<<"$entry"
  [[ $machine != - ]] || continue
  wheel_targets+=("$machine=$target")
  emulators[$machine]=$emulator
done

dist=build/dist
out=build/wheel
rm -rf "$out"
mkdir -p "$out"
report=tests/vectors/template.out
shopt -s nullglob
wheels=("$dist"/qel_morvak-*.whl)
((${#wheels[@]})) || fail "no wheel in $dist; run packaging/release.sh (.ci/release.sh) first"
version=$(sed -n 's/^project(qel_morvak VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)

echo "== wheel: contents"
# Target of each wheel's program, from its last platform tag's machine.
/usr/bin/python3 - "$dist" "$version" "${wheel_targets[@]}" <<'CHECK'
import base64, hashlib, pathlib, sys, tarfile, zipfile

dist, version = pathlib.Path(sys.argv[1]), sys.argv[2]
targets = dict(pair.split("=") for pair in sys.argv[3:])
problems = []
for wheel in sorted(dist.glob("qel_morvak-*.whl")):
    tags = wheel.name[:-len(".whl")].split("-")[4].split(".")
    target = [targets[machine] for machine in targets if tags[-1].endswith("_" + machine)][0]
    top = f"qel_morvak-{version}-{target}"
    if target.endswith("windows"):
        name = "qel_morvak.exe"
        program = zipfile.ZipFile(dist / f"{top}.zip").read(f"{top}/qel_morvak.exe")
    else:
        name = "qel_morvak"
        program = tarfile.open(dist / f"{top}.tar.gz").extractfile(f"{top}/bin/qel_morvak").read()
    with zipfile.ZipFile(wheel) as zipped:
        files = {info.filename: zipped.read(info) for info in zipped.infolist()}
        modes = {info.filename: info.external_attr >> 16 for info in zipped.infolist()}
    info = f"qel_morvak-{version}.dist-info"
    expected = {"qel_morvak/__init__.py": pathlib.Path("python/qel_morvak/__init__.py").read_bytes(),
                "qel_morvak/__main__.py": pathlib.Path("python/qel_morvak/__main__.py").read_bytes(),
                f"qel_morvak-{version}.data/scripts/{name}": program}
    for path, data in expected.items():
        if files.get(path) != data:
            problems.append(f"{wheel.name}: {path} is not the expected file")
    if modes.get(f"qel_morvak-{version}.data/scripts/{name}", 0) & 0o111 != 0o111:
        problems.append(f"{wheel.name}: the program is not executable")
    wheel_tags = [line[5:] for line in files[f"{info}/WHEEL"].decode().splitlines() if line.startswith("Tag: ")]
    if wheel_tags != [f"py3-none-{tag}" for tag in tags]:
        problems.append(f"{wheel.name}: the WHEEL file's tags {wheel_tags} are not the name's")
    record = {}
    for line in files[f"{info}/RECORD"].decode().splitlines():
        path, digest, size = line.rsplit(",", 2)
        record[path] = (digest, size)
    for path, data in files.items():
        if path == f"{info}/RECORD":
            continue
        digest = "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        if record.get(path) != (digest, str(len(data))):
            problems.append(f"{wheel.name}: RECORD is wrong for {path}")
    if set(record) != set(files):
        problems.append(f"{wheel.name}: RECORD lists {sorted(set(record) ^ set(files))} wrongly")
    print(f"   {wheel.name}: {len(files)} files, the program of {top}")
for problem in problems:
    print("FAILED:", problem)
sys.exit(1 if problems else 0)
CHECK

x86_64=("$dist"/qel_morvak-*x86_64*.whl)
((${#x86_64[@]} == 1)) || fail "not one x86_64 wheel in $dist"
echo "== wheel: ${x86_64[0]##*/} in a fresh venv, offline"
venv=$out/venv
/usr/bin/python3 -m venv "$venv"
before=$(cd "$venv" && find . | LC_ALL=C sort)
export PIP_NO_CACHE_DIR=1 PIP_DISABLE_PIP_VERSION_CHECK=1
"$venv/bin/pip" install --quiet --no-index "${x86_64[0]}"
[[ -x $venv/bin/qel_morvak ]] || fail "the venv has no bin/qel_morvak"
cmp "$venv/bin/qel_morvak" <(unzip -p "${x86_64[0]}" "qel_morvak-$version.data/scripts/qel_morvak") ||
  fail "the venv's bin/qel_morvak is not the wheel's program"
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
# The installed module runs the installed program, PATH or not.
where=$(cd "$out" && env -u PYTHONPATH PATH=/usr/bin:/bin "$root/$venv/bin/python" -c \
  'import qel_morvak; print(qel_morvak.__file__); print(qel_morvak.program())')
[[ $where == "$root/$venv/lib/python3."*"/site-packages/qel_morvak/__init__.py"$'\n'"$root/$venv/bin/qel_morvak" ]] ||
  fail "the venv's module or program is not the installed one: $where"
echo "   the installed module runs $venv/bin/qel_morvak"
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

echo "== wheel: every other wheel's program under its emulator"
WINEPREFIX=$root/build/x86_64-windows/wineprefix
trap wine_stop EXIT
for wheel in "${wheels[@]}"; do
  [[ $wheel != "${x86_64[0]}" ]] || continue
  tags=${wheel##*-none-}
  tags=${tags%.whl}
  emulator=
  for machine in "${!emulators[@]}"; do
    [[ $tags != *_"$machine" ]] || emulator=${emulators[$machine]}
  done
  [[ -n $emulator && $emulator != - ]] || fail "no emulator for ${wheel##*/}"
  unpacked=$out/unpacked/${emulator%-static}
  mkdir -p "$unpacked"
  /usr/bin/python3 -m zipfile -e "$wheel" "$unpacked"
  program=$(echo "$unpacked/qel_morvak-$version.data/scripts/"qel_morvak*)
  chmod +x "$program"
  expected=$report
  if [[ $emulator == wine ]]; then
    wine_setup "$WINEPREFIX"
    sed 's/$/\r/' "$report" >"$unpacked/expected.txt"
    expected=$unpacked/expected.txt
  fi
  status=0
  "$emulator" "$program" examples/template.txt >"$unpacked/report.txt" 2>"$unpacked/stderr.txt" || status=$?
  ((status == 0)) || fail "${wheel##*/}: the program exits with status $status: $(cat "$unpacked/stderr.txt")"
  [[ ! -s $unpacked/stderr.txt ]] || fail "${wheel##*/}: the program writes to standard error"
  cmp "$unpacked/report.txt" "$expected" || fail "${wheel##*/}: the program's report is not the native one"
  echo "   ${wheel##*/}: the native report under $emulator"
done
echo "== wheels checked: ${#wheels[@]}"
