#!/usr/bin/env bash
# A sweep on a real single-node Slurm of our own (.ci/cluster/slurm_cluster.py, on
# 127.0.0.1 only), against the native build's batch program: the checks are
# .ci/cluster/slurm_checks.py's. Logs and results in build/slurm.
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/lib.sh
ensure_packages munge slurm-wlm python3 python3-psutil

batch=${QEL_MORVAK_BATCH:-$PWD/build/default/src/qel_morvak_batch}
[[ -x $batch ]] || { echo "FAILED: $batch is missing; build the default preset first"; exit 1; }
rm -rf build/slurm
mkdir -p build/slurm
exec /usr/bin/python3 .ci/cluster/slurm_checks.py "$batch" build/slurm
