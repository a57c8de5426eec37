#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
#
# The release's x86_64 archive (build/dist, from .ci/steps/release.sh) under both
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
#     same to man), and joins a folder named twice on a path into its
#     first entry; the comparison allows exactly those and nothing else.
#     A second session loads qel_morvak/<version> through a link to the
#     modulefile from a site's own modulefiles tree, starting with a folder
#     twice on PATH.
#   - Environment Modules (Debian's environment-modules): that package
#     conflicts with lmod, so it is not installed; its package is fetched
#     with apt-get download (kept in build/ci-modules) and unpacked there,
#     and the shell functions come from its modulecmd.tcl's "autoinit", as
#     its start-up script does. Its two sessions are those of Lmod; the
#     comparison leaves out its own records (LOADEDMODULES, _LMFILES_,
#     __MODULES_*), of which only LOADEDMODULES changes: set empty by
#     autoinit, unset by the unload.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

source .ci/lib.sh
ensure_packages lmod tcl8.6 man-db python3 tar gzip

version=$(sed -n 's/^project(qel_morvak VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)
archive=build/dist/qel_morvak-$version-x86_64-linux.tar.gz
[[ -f $archive ]] || fail "no $archive; run packaging/release.sh (.ci/steps/release.sh) first"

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


clean_env=(env -i HOME="$work" USER=root LOGNAME=root PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 TERM=dumb)
echo "== modules: Lmod $(dpkg-query -W -f='${Version}' lmod)"
"${clean_env[@]}" bash --noprofile --norc -c 'set -eu; source /etc/profile.d/lmod.sh; source "$0" "$@"' \
  "$root/.ci/checks/module-session.sh" lmod "$prefix/share/modulefiles" qel_morvak "$prefix" "$version" "$root" "$work"
# The second with a folder twice on PATH, which Lmod joins (docs/release.md).
"${clean_env[@]}" PATH=/usr/local/bin:/usr/bin:/bin:/usr/bin bash --noprofile --norc -c 'set -eu; source /etc/profile.d/lmod.sh; source "$0" "$@"' \
  "$root/.ci/checks/module-session.sh" lmod "$work/site" "qel_morvak/$version" "$prefix" "$version" "$root" "$work"
echo "== modules: Environment Modules ${em_deb##*/}"
"${clean_env[@]}" bash --noprofile --norc -c 'set -eu; eval "$(tclsh8.6 "$0" bash autoinit)"; source "$1" "${@:2}"' \
  "$modulecmd" "$root/.ci/checks/module-session.sh" environment-modules "$prefix/share/modulefiles" qel_morvak "$prefix" "$version" "$root" "$work"
"${clean_env[@]}" bash --noprofile --norc -c 'set -eu; eval "$(tclsh8.6 "$0" bash autoinit)"; source "$1" "${@:2}"' \
  "$modulecmd" "$root/.ci/checks/module-session.sh" environment-modules "$work/site" "qel_morvak/$version" "$prefix" "$version" "$root" "$work"
