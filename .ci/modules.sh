#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
#
# The release's x86_64 archive (build/dist, from .ci/release.sh) under both
# module systems, as a site would use it: unpacked into a scratch prefix,
# its share/modulefiles given to `module use`, then in one shell
#   - `module help` and `module whatis` name the program and its version;
#   - `module load qel_morvak` puts the archive's programs first on PATH,
#     and its qel_morvak prints the template's report, byte for byte
#     tests/vectors/template.out;
#   - `man -w qel_morvak` finds the archive's page, and `man qel_morvak`
#     shows it;
#   - /usr/bin/python3 imports the archive's module, whose program() is the
#     archive's and whose evaluate() gives the template's report at its
#     point (and evaluate_many() its values, through the archive's batch
#     program, where the archive has one);
#   - after `module unload qel_morvak` the environment (`env -0`) is the one
#     before the load.
# Each runs in a login environment made from nothing (env -i), the module
# system set up by its own start-up script:
#   - Lmod (Debian's lmod): /etc/profile.d/lmod.sh, as a login shell reads
#     it. Lmod keeps variables of its own after the unload (_ModuleTable*,
#     __LMOD_REF_COUNT_*) and writes MANPATH's final ":", which its start-up
#     script sets so that man still finds the system's pages, as "::" (the
#     same to man); the comparison allows exactly those and nothing else.
#     A second session loads qel_morvak/<version> through a link to the
#     modulefile from a site's own modulefiles tree.
#   - Environment Modules (Debian's environment-modules): that package
#     conflicts with lmod, so it is not installed; its package is fetched
#     with apt-get download (kept in build/ci-modules) and unpacked there,
#     and the shell functions come from its modulecmd.tcl's "autoinit", as
#     its start-up script does. Its two sessions are those of Lmod; the
#     comparison leaves out its own records (LOADEDMODULES, _LMFILES_,
#     __MODULES_*), of which only LOADEDMODULES changes: set empty by
#     autoinit, unset by the unload.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

source .ci/lib.sh
ensure_packages lmod tcl8.6 man-db python3 tar gzip

version=$(sed -n 's/^project(qel_morvak VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)
archive=build/dist/qel_morvak-$version-x86_64-linux.tar.gz
[[ -f $archive ]] || fail "no $archive; run packaging/release.sh (.ci/release.sh) first"

work=$(mktemp -d /tmp/qel-morvak-modules.XXXXXX)
trap 'rm -rf "$work"' EXIT
tar -xzf "$archive" -C "$work"
prefix=$work/qel_morvak-$version-x86_64-linux
modulefile=$prefix/share/modulefiles/qel_morvak/$version
[[ -f $modulefile ]] || fail "${archive##*/} holds no share/modulefiles/qel_morvak/$version"
mkdir -p "$work/site/qel_morvak"
ln -s "$modulefile" "$work/site/qel_morvak/$version"

# Environment Modules, unpacked from its package.
cache=build/ci-modules
mkdir -p "$cache"
em_deb=$(ls "$cache"/environment-modules_*.deb 2>/dev/null | tail -1 || true)
candidate=$(apt-cache policy environment-modules | sed -n 's/^ *Candidate: //p')
if [[ -z $em_deb || ${em_deb##*/} != "environment-modules_${candidate//:/%3a}_"* ]]; then
  rm -f "$cache"/environment-modules_*.deb
  # apt fetches as its own user, which must be able to write here.
  download=$(mktemp -d /tmp/qel-morvak-apt.XXXXXX)
  chmod 777 "$download"
  (cd "$download" && { apt-get download -qq environment-modules || { apt-get update -qq && apt-get download -qq environment-modules; }; })
  mv "$download"/environment-modules_*.deb "$cache/"
  rm -rf "$download"
  em_deb=$(ls "$cache"/environment-modules_*.deb)
fi
dpkg-deb -x "$em_deb" "$work/environment-modules"
modulecmd=$(find "$work/environment-modules/usr/lib" -name modulecmd.tcl | head -1)
[[ -n $modulecmd ]] || fail "no modulecmd.tcl in ${em_deb##*/}"

# session SYSTEM MODULEPATH_DIR: the checks above, in the shell that the
# module system's start-up has set up (run with set -eu, from env -i).
cat >"$work/session.sh" <<'SESSION'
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
(cd "$work" && /usr/bin/python3 -c '
import pathlib, re, sys
import qel_morvak
prefix, root = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
assert pathlib.Path(qel_morvak.__file__).is_relative_to(prefix), qel_morvak.__file__
assert qel_morvak.program() == str(prefix / "bin" / "qel_morvak"), qel_morvak.program()
script = (prefix / "share/doc/qel-morvak/examples/template.txt").read_text()
x1, x2 = (re.search(r"SET %s = (\S+)" % name, script).group(1) for name in ("X1", "X2"))
expected = qel_morvak.parse_report((root / "tests/vectors/template.out").read_text())
result = qel_morvak.evaluate(float(x1), float(x2))
assert result == expected, (result, expected)
if (prefix / "bin" / "qel_morvak_batch").exists():
    assert qel_morvak.program("qel_morvak_batch") == str(prefix / "bin" / "qel_morvak_batch")
    [row] = qel_morvak.evaluate_many([(float(x1), float(x2))])
    assert all(abs(a - b) <= 1e-6 * abs(b) for a, b in zip(row.f, expected.f)), (row, expected)
' "$prefix" "$root") || fail "the module does not evaluate the template's point with the archive's program"

module unload "$name"
env -0 >"$work/after.env"
/usr/bin/python3 - "$system" "$work/before.env" "$work/after.env" <<'COMPARE' || fail "module unload leaves another environment"
import re, sys

system, before, after = sys.argv[1:]

def read(path):
    with open(path, "rb") as f:
        return dict(item.split(b"=", 1) for item in f.read().split(b"\0") if item)

before, after = read(before), read(after)
# The module system's own records of what is loaded.
own = {
    "lmod": re.compile(rb"_ModuleTable[0-9]*_|_ModuleTable_Sz_|__LMOD_REF_COUNT_.*"),
    "environment-modules": re.compile(rb"LOADEDMODULES|_LMFILES_|__MODULES_.*"),
}[system]
for env in (before, after):
    for name in [name for name in env if own.fullmatch(name)]:
        del env[name]
    if system == "lmod" and env.get(b"MANPATH", b"").endswith(b"::"):
        env[b"MANPATH"] = env[b"MANPATH"][:-1]
changed = sorted(set(before) ^ set(after) | {n for n in set(before) & set(after) if before[n] != after[n]})
for name in changed:
    print(f"  {name.decode()}: {before.get(name)!r} before, {after.get(name)!r} after", file=sys.stderr)
sys.exit(1 if changed else 0)
COMPARE
echo "   $system, module $name from ${modules#"$work"/}: help, whatis, load (PATH, the report, man, import qel_morvak), unload: as before"
SESSION

clean_env=(env -i HOME="$work" USER=root LOGNAME=root PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 TERM=dumb)
echo "== modules: Lmod $(dpkg-query -W -f='${Version}' lmod)"
"${clean_env[@]}" bash --noprofile --norc -c 'set -eu; source /etc/profile.d/lmod.sh; source "$0" "$@"' \
  "$work/session.sh" lmod "$prefix/share/modulefiles" qel_morvak "$prefix" "$version" "$root" "$work"
"${clean_env[@]}" bash --noprofile --norc -c 'set -eu; source /etc/profile.d/lmod.sh; source "$0" "$@"' \
  "$work/session.sh" lmod "$work/site" "qel_morvak/$version" "$prefix" "$version" "$root" "$work"
echo "== modules: Environment Modules ${em_deb##*/}"
"${clean_env[@]}" bash --noprofile --norc -c 'set -eu; eval "$(tclsh8.6 "$0" bash autoinit)"; source "$1" "${@:2}"' \
  "$modulecmd" "$work/session.sh" environment-modules "$prefix/share/modulefiles" qel_morvak "$prefix" "$version" "$root" "$work"
"${clean_env[@]}" bash --noprofile --norc -c 'set -eu; eval "$(tclsh8.6 "$0" bash autoinit)"; source "$1" "${@:2}"' \
  "$modulecmd" "$work/session.sh" environment-modules "$work/site" "qel_morvak/$version" "$prefix" "$version" "$root" "$work"
