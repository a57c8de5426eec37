#!/usr/bin/env bash
# The whole test suite, unit and end-to-end, on the programs and libraries built
# with AddressSanitizer and UndefinedBehaviorSanitizer (the asan preset,
# build/asan). Any report ends the run that makes it, so a finding fails a
# test. The preset builds only what runs under the sanitizers: the programs,
# the C library and the unit tests. The unit test program runs once, all its tests in one
# process (a sanitized process takes a third of a second to start, and a
# report fails the run whichever test makes it); ctest runs the library's,
# the install and the Python tests. The end-to-end runner only starts the program and compares
# its output; the native build's runner (QEL_MORVAK_E2E_TESTS names another
# one) drives the sanitized programs (it finds the batch program beside the
# other). All of it runs with the sanitizer options of the asan test preset.
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/lib.sh
ensure_packages "${native_packages[@]}"

e2e_tests=${QEL_MORVAK_E2E_TESTS:-build/default/tests/qel_morvak_e2e_tests}
[[ -x $e2e_tests ]] || fail "$e2e_tests is missing; build the native tests first"

echo "== sanitizer build and tests (ASan + UBSan)"
cmake --preset asan
# The compressed manual page and changelog are for the install tests.
# The C library and its test program, which ctest runs below: the library's
# contract, its interface and many threads at once, all under the sanitizers.
cmake --build --preset asan --target qel_morvak qel_morvak_batch qel_morvak_unit_tests qel_morvak_compressed_docs \
  qel_morvak_shared qel_morvak_static qel_morvak_library_tests
while IFS= read -r setting; do
  export "$setting"
done < <(/usr/bin/python3 -c '
import json
for preset in json.load(open("cmake/presets/sanitize.json"))["testPresets"]:
    if preset["name"] == "asan":
        for name, value in preset["environment"].items():
            print(f"{name}={value}")')
[[ -n ${ASAN_OPTIONS:-} && -n ${UBSAN_OPTIONS:-} ]] || fail "no sanitizer options in the asan test preset"

echo "== sanitizer build: unit tests, one run of the test program"
build/asan/tests/qel_morvak_unit_tests --gtest_brief=1
# The runner of this build is not built: its tests (and the place holder
# ctest lists for a test program that is missing) run below instead.
ctest --preset asan --exclude-regex '^unit\.|^e2e\.|^qel_morvak_e2e_tests_NOT_BUILT$'

echo "== sanitizer build: end-to-end tests"
"$e2e_tests" --gtest_brief=1 -- build/asan/src/qel_morvak
