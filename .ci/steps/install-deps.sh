#!/usr/bin/env bash
# Installs the packages the native build and tests need, only when missing.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"

ensure_packages "${native_packages[@]}"
