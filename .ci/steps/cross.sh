#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
#
# The whole suite on the other targets of packaging/targets.tsv, cross
# compiled and run under qemu-user and wine: .ci/steps/cross.py, once
# packaging/targets.py --check has found the presets, toolchain files and
# packages in agreement with the table and the cross compilers, the
# emulators and GoogleTest's sources are installed.
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/lib.sh
# The presets, toolchain files and package lists agree with the table.
ensure_packages python3 dpkg-dev
/usr/bin/python3 packaging/targets.py --check
start=$SECONDS
ensure_packages --with-recommends "${cross_packages_recommended[@]}"
ensure_packages cmake ninja-build python3 "${cross_packages[@]}"
echo "== cross packages ready in $((SECONDS - start)) s"

exec /usr/bin/python3 .ci/steps/cross.py
