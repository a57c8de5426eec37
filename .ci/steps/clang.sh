#!/usr/bin/env bash
# The native suite once more, built by clang 14: a second compiler's warnings
# and code generation.
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/lib.sh
ensure_packages "${native_packages[@]}" "${clang_packages[@]}"

# The Python tests (label python) check the module and the examples, whatever
# the compiler: the native step runs them.
echo "== clang 14 build and tests"
cmake --preset clang && cmake --build --preset clang && ctest --preset clang -LE python
