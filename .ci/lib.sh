# SPDX-License-Identifier: MIT
#
# Sourced by the CI scripts, packaging/release.sh and the benchmarks: what
# they share, in one place.
#   fail MESSAGE...        says "error: MESSAGE" on standard error, exits 1
#   ensure_packages [--with-recommends] NAME...
#                          installs the Debian packages of the list that are
#                          missing, and nothing when none is; recommended
#                          packages are left out unless asked for
#   the package lists      native_packages, clang_packages,
#                          cross_packages_recommended, cross_packages
#   qel_targets            the targets we ship and test, one line each
#   wine_setup PREFIX      wine's environment, and the prefix made once
#   wine_stop              waits for the wine server of $WINEPREFIX (set,
#                          exported or not) to end

fail()
{
  echo "error: $*" >&2
  exit 1
}

ensure_packages()
{
  local package missing=() recommends=--no-install-recommends
  if [[ ${1:-} == --with-recommends ]]; then
    recommends=--install-recommends
    shift
  fi
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
  done
  if ((${#missing[@]})); then
    echo "== installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "$recommends" "${missing[@]}"
  fi
}

# The native build and its tests: groff-base renders the manual page; file
# and dpkg-dev let cpack list the libraries of a dynamically linked build (the
# sanitizer build) in the .deb; python3 runs the test vectors' generator and
# the Python module's tests.
native_packages=(cmake ninja-build g++ libgtest-dev googletest valgrind groff-base file dpkg-dev python3)
# The clang build and the fuzzers (libclang-rt: the sanitizers and libFuzzer).
clang_packages=(clang-14 libclang-rt-14-dev)
# The cross compilers and emulators of the targets below, and GoogleTest's
# sources for the cross-built tests. Wine is installed as it is meant to be,
# with what it recommends: that is the set it is tested with.
cross_packages_recommended=(g++-aarch64-linux-gnu g++-i686-linux-gnu g++-mingw-w64-x86-64
  qemu-user-static wine wine64)
# The other cross compilers need nothing they only recommend.
cross_packages=(g++-riscv64-linux-gnu g++-s390x-linux-gnu g++-powerpc64le-linux-gnu
  g++-arm-linux-gnueabihf g++-arm-linux-gnueabi g++-mips64el-linux-gnuabi64 g++-mipsel-linux-gnu
  g++-powerpc64-linux-gnu googletest)

# Every target: its name, its configure preset (the build is build/<preset>),
# the emulator that runs its programs here ("-" for none), its Debian
# architecture ("-" for no package) and the machine of its Python wheel ("-"
# for none). x86_64-linux comes first: its report is the reference. Windows
# comes next, so that its tests, the slowest, run while the others build.
qel_targets=(
  "x86_64-linux    default         -                    amd64     x86_64"
  "x86_64-windows  x86_64-windows  wine                 -         amd64"
  "aarch64-linux   aarch64-linux   qemu-aarch64-static  arm64     aarch64"
  "i686-linux      i686-linux      qemu-i386-static     i386      i686"
  "armhf-linux     armhf-linux     qemu-arm-static      armhf     armv7l"
  "armel-linux     armel-linux     qemu-arm-static      armel     -"
  "riscv64-linux   riscv64-linux   qemu-riscv64-static  riscv64   riscv64"
  "s390x-linux     s390x-linux     qemu-s390x-static    s390x     s390x"
  "ppc64le-linux   ppc64le-linux   qemu-ppc64le-static  ppc64el   ppc64le"
  "ppc64-linux     ppc64-linux     qemu-ppc64-static    ppc64     -"
  "mips64el-linux  mips64el-linux  qemu-mips64el-static mips64el  -"
  "mipsel-linux    mipsel-linux    qemu-mipsel-static   mipsel    -"
)

# Wine keeps its prefix where it is told and stays quiet: the end-to-end tests
# require an empty standard error. The .NET and HTML engines it would offer
# to install are of no use to a console program. It turns host file names
# and arguments into UTF-16 by the character set of the locale; the tests
# write theirs in UTF-8. The prefix is made here rather than by a first
# program run, which may have a time limit.
wine_setup()
{
  export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= LC_ALL=C.UTF-8
  if [[ ! -f $WINEPREFIX/system.reg ]]; then
    mkdir -p "$WINEPREFIX"
    wine wineboot --init
  fi
}

wine_stop()
{
  if [[ -n ${WINEPREFIX:-} && -d $WINEPREFIX ]]; then
    WINEPREFIX=$WINEPREFIX wineserver -w
  fi
}
