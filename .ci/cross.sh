#!/usr/bin/env bash
# The whole suite on the other platforms we ship: aarch64, 32-bit x86,
# riscv64, s390x, ppc64le, ppc64, mips64el, mipsel and 32-bit ARM (armhf and
# armel) Linux, and 64-bit Windows, cross compiled and run under qemu-user
# and wine.
# For each: configure, build, the unit tests through ctest (under the
# emulator), then the end-to-end table of the native build pointed at the
# cross-built program. Runs after the native build, whose end-to-end runner
# it uses (QEL_MORVAK_E2E_TESTS names another one).
set -euo pipefail
cd "$(dirname "$0")/.."

source .ci/ensure-packages.sh
# Wine is installed as it is meant to be, with what it recommends: that is
# the set it is tested with.
start=$SECONDS
ensure_packages --with-recommends g++-aarch64-linux-gnu g++-i686-linux-gnu g++-mingw-w64-x86-64 \
  qemu-user-static wine wine64 googletest
# The other cross compilers need nothing they only recommend.
ensure_packages g++-riscv64-linux-gnu g++-s390x-linux-gnu g++-powerpc64le-linux-gnu g++-arm-linux-gnueabihf
ensure_packages g++-arm-linux-gnueabi g++-mips64el-linux-gnuabi64 g++-mipsel-linux-gnu g++-powerpc64-linux-gnu
echo "== cross packages ready in $((SECONDS - start)) s"

e2e_tests=${QEL_MORVAK_E2E_TESTS:-build/default/tests/qel_morvak_e2e_tests}
if [[ ! -x $e2e_tests ]]; then
  echo "error: $e2e_tests is missing; build the native tests first" >&2
  exit 1
fi

# Wine keeps its prefix in the build folder and stays quiet: the end-to-end
# tests require an empty standard error. The .NET and HTML engines it would
# offer to install are of no use to console programs.
export WINEPREFIX=$PWD/build/x86_64-windows/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES=mscoree,mshtml=
# Wine turns host file names and arguments into UTF-16 by the character set
# of the locale; the tests write theirs in UTF-8.
export LC_ALL=C.UTF-8
# Waits for the wine server of that prefix to end, on failure too.
trap 'if [[ -d $WINEPREFIX ]]; then wineserver -w; fi' EXIT

summary=()

run_platform() {
  local preset=$1 program=$2
  shift 2
  local runner=("$@")
  local start=$SECONDS
  echo "== $preset: configure and build"
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  local built=$SECONDS
  if [[ $preset == x86_64-windows ]]; then
    # The manifest (long paths, asInvoker, Windows 10 and 11) and the version
    # information, read from the program's resource section.
    echo "== $preset: resources"
    ensure_packages python3
    /usr/bin/python3 .ci/check-windows-resources.py "$program" \
      "$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "build/$preset/CMakeCache.txt")"
  fi
  if [[ $preset == x86_64-windows && ! -f $WINEPREFIX/system.reg ]]; then
    # Made here rather than by the first test, whose discovery has a time limit.
    echo "== $preset: wine prefix"
    mkdir -p "$WINEPREFIX"
    wine wineboot --init
  fi
  echo "== $preset: unit tests"
  # The x86_64-windows test preset runs a failed test once more: wine has
  # been seen to fail a test's start now and then, and since every test is
  # deterministic a real fault still fails twice.
  ctest --preset "$preset"
  echo "== $preset: end-to-end tests"
  "$e2e_tests" "${runner[@]}" "$program"
  summary+=("$preset: build $((built - start)) s, tests $((SECONDS - built)) s")
}

run_platform aarch64-linux build/aarch64-linux/src/qel_morvak -- qemu-aarch64-static
# 32-bit x86 runs natively where the kernel allows it, so that its tests meet
# the real 32-bit system calls: qemu-i386 makes 64-bit ones of them, and opens
# a file of 2 GiB even for a program built without 64-bit file offsets. A
# kernel without 32-bit support (that of this CI's virtual machine) gets the
# emulator, said loudly, and a check that the program asks for such offsets.
mkdir -p build/i686-linux
# A binfmt_misc entry for qemu-i386 would run the probe under the emulator
# and pass it off as native.
if ! grep -qsx enabled /proc/sys/fs/binfmt_misc/qemu-i386 &&
   echo 'int main(void) { return 0; }' | i686-linux-gnu-gcc -static -x c - -o build/i686-linux/runs-natively &&
   build/i686-linux/runs-natively 2>/dev/null; then
  cmake --preset i686-linux -DQEL_MORVAK_QEMU=
  run_platform i686-linux build/i686-linux/src/qel_morvak --
else
  echo "== i686-linux: WARNING: this kernel does not run 32-bit programs; the tests run under qemu-i386-static"
  cmake --preset i686-linux -DQEL_MORVAK_QEMU=qemu-i386-static
  run_platform i686-linux build/i686-linux/src/qel_morvak -- qemu-i386-static
  opened=$(qemu-i386-static -strace build/i686-linux/src/qel_morvak examples/template.txt 2>&1 >/dev/null | grep 'openat(.*"examples/template.txt"' || true)
  if [[ $opened != *O_LARGEFILE* ]]; then
    echo "error: the i686 program opens the script without O_LARGEFILE: $opened" >&2
    exit 1
  fi
  echo "== i686-linux: the script is opened with 64-bit offsets: $opened"
fi
run_platform riscv64-linux build/riscv64-linux/src/qel_morvak -- qemu-riscv64-static
run_platform s390x-linux build/s390x-linux/src/qel_morvak -- qemu-s390x-static
run_platform ppc64le-linux build/ppc64le-linux/src/qel_morvak -- qemu-ppc64le-static
run_platform armhf-linux build/armhf-linux/src/qel_morvak -- qemu-arm-static
run_platform armel-linux build/armel-linux/src/qel_morvak -- qemu-arm-static
run_platform mips64el-linux build/mips64el-linux/src/qel_morvak -- qemu-mips64el-static
run_platform mipsel-linux build/mipsel-linux/src/qel_morvak -- qemu-mipsel-static
run_platform ppc64-linux build/ppc64-linux/src/qel_morvak -- qemu-ppc64-static
run_platform x86_64-windows build/x86_64-windows/src/qel_morvak.exe --crlf -- wine

echo "== cross platforms passed"
printf '   %s\n' "${summary[@]}"
