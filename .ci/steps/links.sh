#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
#
# Checks the relative links of README.md, docs/*.md, the campaigns' READMEs
# and the test vectors' README (.ci/checks/links.py): each names a file or
# folder of the source tree and, with a "#", a heading of that Markdown file.
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/lib.sh
ensure_packages python3

/usr/bin/python3 .ci/checks/links.py README.md docs/*.md examples/campaigns/README.md examples/campaigns/*/README.md \
  tests/vectors/README.md
