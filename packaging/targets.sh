# SPDX-License-Identifier: MIT
#
# Sourced by packaging/release.sh and .ci/lib.sh: the targets we ship, and
# how a Windows target's programs run here.
#   read_targets           fills qel_targets from packaging/targets.tsv, one
#                          entry a target, its fields separated by tabs:
#                            name preset emulator debian_arch wheel_machine oci_platform
#                          ("-" for none); x86_64-linux, the reference, first
#   wine_setup PREFIX      wine's environment, and the prefix made once
#   wine_stop              waits for the wine server of $WINEPREFIX (set,
#                          exported or not) to end

qel_targets_file=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/targets.tsv

read_targets()
{
  local header expected=$'name\tpreset\temulator\tdebian_arch\twheel_machine\toci_platform' entry fields
  { IFS= read -r header && mapfile -t qel_targets; } <"$qel_targets_file" ||
    { echo "error: cannot read $qel_targets_file" >&2; exit 1; }
  if [[ $header != "$expected" ]]; then
    echo "error: $qel_targets_file begins with \"$header\", not the columns \"$expected\"" >&2
    exit 1
  fi
  for entry in "${qel_targets[@]}"; do
    IFS=$'\t' read -r -a fields <<<"$entry"
    if ((${#fields[@]} != 6)); then
      echo "error: $qel_targets_file: not six fields: $entry" >&2
      exit 1
    fi
  done
  [[ ${qel_targets[0]%%$'\t'*} == x86_64-linux ]] ||
    { echo "error: $qel_targets_file: the first target is not x86_64-linux" >&2; exit 1; }
}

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
