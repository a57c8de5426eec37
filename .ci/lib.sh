# SPDX-License-Identifier: MIT
#
# Sourced by the CI scripts and the benchmarks: what they share, in one place.
#   fail MESSAGE...        says "error: MESSAGE" on standard error, exits 1
#   ensure_packages [--with-recommends] NAME...
#                          installs the Debian packages of the list that are
#                          missing, and nothing when none is; recommended
#                          packages are left out unless asked for
#   the package lists      native_packages, clang_packages,
#                          cross_packages_recommended (the emulators),
#                          cross_packages (the cross compilers)
#   qel_targets, wine_setup, wine_stop
#                          the targets we ship and test, one entry each, as
#                          packaging/targets.sh reads packaging/targets.tsv;
#                          and wine's environment

source "$(dirname "${BASH_SOURCE[0]}")/../packaging/targets.sh"
read_targets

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
# the Python module's tests, python3-numpy those of its NumPy arrays;
# python3-deap and python3-optuna let the tests of qel_morvak.front check its
# hypervolumes against theirs, python3-matplotlib its --plot; pkg-config and
# libpagmo-dev let the install tests build the C example and the pagmo
# problem (NSGA-II) on the installed C library.
native_packages=(cmake ninja-build g++ libgtest-dev googletest valgrind groff-base file dpkg-dev python3
  python3-numpy python3-deap python3-optuna python3-matplotlib pkg-config libpagmo-dev)
# The clang build and the fuzzers (libclang-rt: the sanitizers and libFuzzer).
clang_packages=(clang-14 libclang-rt-14-dev)
# The cross compilers and emulators of packaging/targets.tsv's targets, from
# its compiler_packages and emulator_packages columns, and GoogleTest's
# sources for the cross-built tests. The emulators are installed as they are
# meant to be, with what they recommend: that is the set they are tested
# with; the compilers need nothing they only recommend.
cross_packages_recommended=()
cross_packages=(googletest)
for entry in "${qel_targets[@]}"; do
  for column in compiler_packages emulator_packages; do
    packages=$(target_field "$entry" "$column")
    [[ $packages != - ]] || continue
    IFS=, read -r -a packages <<<"$packages"
    for package in "${packages[@]}"; do
      if [[ $column == emulator_packages ]]; then
        [[ " ${cross_packages_recommended[*]} " == *" $package "* ]] || cross_packages_recommended+=("$package")
      else
        [[ " ${cross_packages[*]} " == *" $package "* ]] || cross_packages+=("$package")
      fi
    done
  done
done
unset entry column packages package
