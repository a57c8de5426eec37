#!/usr/bin/env bash
# The README's test command: the default preset built, and all its tests.
set -euo pipefail
cd "$(dirname "$0")/../.."

echo "== native build and tests (the README's test command)"
cmake --preset default && cmake --build --preset default && ctest --preset default
