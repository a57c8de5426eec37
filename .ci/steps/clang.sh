#!/usr/bin/env bash
# The native suite once more, built by clang 14: a second compiler's warnings
# and code generation.
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/lib.sh
ensure_packages "${native_packages[@]}" "${clang_packages[@]}"

echo "== clang 14 build and tests"
cmake --preset clang && cmake --build --preset clang
# The unit tests in one run of their program, as the other builds but the
# native one run them: the native step has run each in a process of its own.
echo "== clang 14: unit tests, one run of the test program"
build/clang/tests/qel_morvak_unit_tests --gtest_brief=1
# The Python tests (label python) check the module and the examples, whatever
# the compiler: the native step runs them.
ctest --preset clang -LE python --exclude-regex '^unit\.'
