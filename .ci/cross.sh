#!/usr/bin/env bash
# The whole suite on the other platforms we ship (the targets of .ci/lib.sh
# but x86_64-linux), cross compiled and run under qemu-user and wine.
# For each: configure and build its preset in build/<preset> (these builds
# are the ones .ci/release.sh then packs), then its tests:
# - the unit test program, once, under the emulator: one emulated process for
#   all the tests rather than one for each, and only the failures are listed
#   (--gtest_brief), each by its name;
# - the rest of its ctest tests (the install tests), one by one;
# - the end-to-end table of the native build pointed at the cross-built
#   program.
# A target's tests run while the next target builds. Runs after the native
# build, whose end-to-end runner it uses (QEL_MORVAK_E2E_TESTS names another
# one). QEL_MORVAK_CROSS_TARGETS (a space-separated list) takes only those
# targets.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

source .ci/lib.sh
start=$SECONDS
ensure_packages --with-recommends "${cross_packages_recommended[@]}"
ensure_packages cmake ninja-build python3 "${cross_packages[@]}"
echo "== cross packages ready in $((SECONDS - start)) s"

e2e_tests=${QEL_MORVAK_E2E_TESTS:-build/default/tests/qel_morvak_e2e_tests}
[[ -x $e2e_tests ]] || fail "$e2e_tests is missing; build the native tests first"

# The tests write file names in UTF-8 (wine_setup says it again for wine).
export LC_ALL=C.UTF-8
# The prefix that the Windows toolchain's emulator uses too.
WINEPREFIX=$root/build/x86_64-windows/wineprefix
tests_pid=
tests_name=
# A target's tests still running in the background are ended with the run.
trap 'if [[ -n $tests_pid ]]; then kill "$tests_pid" 2>/dev/null || true; wait "$tests_pid" || true; fi; wine_stop' EXIT

# test_platform PRESET PROGRAM runs a target's tests under the emulator in
# runner and with the end-to-end runner's e2e_arguments.
test_platform()
{
  local preset=$1 program=$2 start=$SECONDS unit=build/$1/tests/qel_morvak_unit_tests
  if [[ $preset == x86_64-windows ]]; then
    unit+=.exe
    wine_setup "$WINEPREFIX"
  fi
  echo "== $preset: unit tests, one run of the test program${runner[*]:+ under ${runner[*]}}"
  if ! "${runner[@]}" "$unit" --gtest_brief=1; then
    # Wine has been seen to fail a program's start now and then; every test
    # is deterministic, so a real fault fails twice.
    [[ $preset == x86_64-windows ]] || return 1
    echo "== $preset: the unit tests once more, as wine may fail a start"
    "${runner[@]}" "$unit" --gtest_brief=1 || return 1
  fi
  echo "== $preset: the other tests (ctest)"
  ctest --preset "$preset" --exclude-regex '^unit\.' || return 1
  echo "== $preset: end-to-end tests"
  local first=build/$preset/e2e-first-run.txt
  if ! "$e2e_tests" --gtest_brief=1 "${e2e_arguments[@]}" "$program" | tee "$first"; then
    # As above: the cases that failed under wine run once more, by name.
    [[ $preset == x86_64-windows ]] || return 1
    local failed
    failed=$(sed -n 's/^\[  FAILED  \] \([^ ,]*\).*/\1/p' "$first" | sort -u | paste -sd:)
    [[ -n $failed ]] || return 1
    echo "== $preset: the failed end-to-end tests once more, as wine may fail a start: $failed"
    "$e2e_tests" --gtest_brief=1 --gtest_filter="$failed" "${e2e_arguments[@]}" "$program" || return 1
  fi
  echo "== $preset: tests $((SECONDS - start)) s"
}

# Waits for the tests in the background, shows what they said, and stops
# the run if they failed.
finish_tests()
{
  [[ -n $tests_pid ]] || return 0
  local status=0
  wait "$tests_pid" || status=$?
  tests_pid=
  cat "build/$tests_name/ci-tests.log"
  ((status == 0)) || fail "$tests_name: the tests fail (status $status)"
  summary+=("$(tail -n 1 "build/$tests_name/ci-tests.log" | sed 's/^== //')")
}

summary=()
summary_build=()
for entry in "${qel_targets[@]}"; do
  read -r target preset emulator arch wheel <<<"$entry"
  [[ $target != x86_64-linux ]] || continue
  [[ -z ${QEL_MORVAK_CROSS_TARGETS:-} || " $QEL_MORVAK_CROSS_TARGETS " == *" $target "* ]] || continue
  program=build/$preset/src/qel_morvak
  runner=("$emulator")
  e2e_arguments=(-- "$emulator")
  configure=()
  if [[ $target == *-windows ]]; then
    program+=.exe
    e2e_arguments=(--crlf -- wine)
  elif [[ $target == i686-linux ]]; then
    # 32-bit x86 runs natively where the kernel allows it, so that its tests
    # meet the real 32-bit system calls: qemu-i386 makes 64-bit ones of them,
    # and opens a file of 2 GiB even for a program built without 64-bit file
    # offsets. A kernel without 32-bit support (that of this CI's virtual
    # machine) gets the emulator, said loudly, and a check that the program
    # asks for such offsets. A binfmt_misc entry for qemu-i386 would run the
    # probe under the emulator and pass it off as native.
    mkdir -p build/i686-linux
    if ! grep -qsx enabled /proc/sys/fs/binfmt_misc/qemu-i386 &&
       echo 'int main(void) { return 0; }' | i686-linux-gnu-gcc -static -x c - -o build/i686-linux/runs-natively &&
       build/i686-linux/runs-natively 2>/dev/null; then
      configure=(-DQEL_MORVAK_QEMU=)
      runner=()
      e2e_arguments=(--)
    else
      echo "== i686-linux: WARNING: this kernel does not run 32-bit programs; the tests run under qemu-i386-static"
      configure=(-DQEL_MORVAK_QEMU=qemu-i386-static)
    fi
  fi

  start=$SECONDS
  echo "== $preset: configure and build"
  cmake --preset "$preset" "${configure[@]}"
  cmake --build --preset "$preset"
  build_time=$((SECONDS - start))
  if [[ $target == *-windows ]]; then
    # The manifest (long paths, asInvoker, Windows 10 and 11) and the version
    # information, read from the program's resource section.
    echo "== $preset: resources"
    /usr/bin/python3 .ci/check-windows-resources.py "$program" \
      "$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "build/$preset/CMakeCache.txt")"
  fi
  if [[ $target == i686-linux && ${configure[0]:-} == -DQEL_MORVAK_QEMU=qemu-i386-static ]]; then
    opened=$(qemu-i386-static -strace "$program" examples/template.txt 2>&1 >/dev/null |
      grep 'openat(.*"examples/template.txt"' || true)
    [[ $opened == *O_LARGEFILE* ]] || fail "the i686 program opens the script without O_LARGEFILE: $opened"
    echo "== i686-linux: the script is opened with 64-bit offsets: $opened"
  fi
  finish_tests
  echo "== $preset: built in $build_time s; its tests run while the next target builds"
  test_platform "$preset" "$program" >"build/$preset/ci-tests.log" 2>&1 &
  tests_pid=$!
  tests_name=$preset
  summary_build+=("$preset: build $build_time s")
done
finish_tests

echo "== cross platforms passed"
printf '   %s\n' "${summary_build[@]}" "${summary[@]}"
