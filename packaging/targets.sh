# SPDX-License-Identifier: MIT
#
# Sourced by packaging/release.sh and .ci/lib.sh: the targets we ship, and
# how a Windows target's programs run here.
#   read_targets           fills qel_targets from packaging/targets.tsv, one
#                          entry a target, its fields separated by tabs, in
#                          the order of qel_target_columns ("-" for none);
#                          x86_64-linux, the reference, first
#   target_field ENTRY COLUMN
#                          prints the field of the column so named
#   wine_setup PREFIX      wine's environment, and the prefix made once
#   wine_stop              waits for the wine server of $WINEPREFIX (set,
#                          exported or not) to end

qel_targets_file=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/targets.tsv
qel_target_columns=(name preset emulator debian_arch wheel_machine oci_platform triple compiler_packages
  emulator_packages emulator_environment title)

read_targets()
{
  local header expected entry fields
  expected=$(IFS=$'\t' && echo "${qel_target_columns[*]}")
  { IFS= read -r header && mapfile -t qel_targets; } <"$qel_targets_file" ||
    { echo "error: cannot read $qel_targets_file" >&2; exit 1; }
  if [[ $header != "$expected" ]]; then
    echo "error: $qel_targets_file begins with \"$header\", not the columns \"$expected\"" >&2
    exit 1
  fi
  for entry in "${qel_targets[@]}"; do
    IFS=$'\t' read -r -a fields <<<"$entry"
    if ((${#fields[@]} != ${#qel_target_columns[@]})); then
      echo "error: $qel_targets_file: not ${#qel_target_columns[@]} fields: $entry" >&2
      exit 1
    fi
  done
  [[ ${qel_targets[0]%%$'\t'*} == x86_64-linux ]] ||
    { echo "error: $qel_targets_file: the first target is not x86_64-linux" >&2; exit 1; }
}

target_field()
{
  local fields i
  IFS=$'\t' read -r -a fields <<<"$1"
  for i in "${!qel_target_columns[@]}"; do
    if [[ ${qel_target_columns[i]} == "$2" ]]; then
      printf '%s\n' "${fields[i]}"
      return 0
    fi
  done
  echo "error: $qel_targets_file has no column $2" >&2
  exit 1
}

# Wine keeps its prefix where it is told and runs with the environment of
# its row of packaging/targets.tsv: quiet, since the end-to-end tests require
# an empty standard error; without the .NET and HTML engines it would offer
# to install, of no use to a console program; in a UTF-8 locale, since it
# turns host file names and arguments into UTF-16 by the locale's character
# set and the tests write theirs in UTF-8. The prefix is made here rather
# than by a first program run, which may have a time limit.
wine_setup()
{
  local entry variables variable
  export WINEPREFIX=$1
  for entry in "${qel_targets[@]}"; do
    [[ $(target_field "$entry" emulator) == wine ]] || continue
    IFS='|' read -r -a variables <<<"$(target_field "$entry" emulator_environment)"
    for variable in "${variables[@]}"; do
      export "${variable?}"
    done
  done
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
