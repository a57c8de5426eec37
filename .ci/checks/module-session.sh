# SPDX-License-Identifier: MIT
#
# One session of .ci/steps/modules.sh, sourced (with set -eu) by a shell that a
# module system's start-up has set up:
#   module-session.sh SYSTEM MODULES NAME PREFIX VERSION ROOT WORK
# uses MODULES, checks help and whatis of NAME, loads it (PATH, the
# template's report, man, import qel_morvak), unloads it and compares the
# environment with the one before.
system=$1 modules=$2 name=$3 prefix=$4 version=$5 root=$6 work=$7
fail() { echo "error: $system: $*" >&2; exit 1; }
module use "$modules"
env -0 >"$work/before.env"

out=$(module help "$name" 2>&1)
[[ $out == *"qel_morvak $version: "* && $out == *"import qel_morvak"* ]] || fail "module help says: $out"
out=$(module whatis "$name" 2>&1)
[[ $out == *"qel_morvak $version: "* ]] || fail "module whatis says: $out"

module load "$name"
for program in "$prefix"/bin/*; do
  [[ $(command -v "${program##*/}") == "$program" ]] ||
    fail "${program##*/} on PATH is $(command -v "${program##*/}"), not the archive's"
done
(cd "$work" && qel_morvak "$prefix/share/doc/qel-morvak/examples/template.txt") >"$work/report.txt"
cmp "$work/report.txt" "$root/tests/vectors/template.out" || fail "the template's report is not tests/vectors/template.out"
[[ $(man -w qel_morvak) == "$prefix/share/man/man1/qel_morvak.1.gz" ]] || fail "man -w qel_morvak gives $(man -w qel_morvak)"
[[ $(man qel_morvak 2>&1) == "QEL_MORVAK(1) "* ]] || fail "man qel_morvak shows no page"
(cd "$work" && /usr/bin/python3 "$root/.ci/checks/modules.py" import "$prefix" "$root") || fail "the module does not evaluate the template's point with the archive's program"

module unload "$name"
env -0 >"$work/after.env"
/usr/bin/python3 "$root/.ci/checks/modules.py" compare "$system" "$work/before.env" "$work/after.env" ||
  fail "module unload leaves another environment"
echo "   $system, module $name from ${modules#"$work"/}: help, whatis, load (PATH, the report, man, import qel_morvak), unload: as before"
