#!/usr/bin/env bash
# Runs the example clients against the native build (build/default) and
# checks what they find (.ci/checks/examples.py): the minimiser reaches
# (0.25, 0) to within 1e-12 with F1 + F2 = 0.75 exactly, with and without
# -n; NSGA-II's front lies within 0.01 of F2 = 1 - sqrt(F1) and spans it,
# reaches its bounds of hypervolume ratio, IGD and GD, and DEAP's and
# Optuna's hypervolumes of it agree with ours; the picture is a PNG file.
# bench/front.py times qel_morvak.front against DEAP's and Optuna's
# hypervolumes (docs/performance.md#the-front-measures). (The tests of the
# Optuna campaign's fault tolerance, examples/campaigns/optuna_study, are
# ctest's examples.resilient_study.) Each client, optuna_front.py too, says
# in one line and exit status 2 that the program cannot be run, whether the
# path given names no program or the default is not on PATH.
# Debian's own interpreter runs them, since a python3 earlier on PATH may not
# see Debian's packages.
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/lib.sh
ensure_packages python3-scipy python3-deap python3-matplotlib python3-optuna

program=build/default/src/qel_morvak_batch
out=build/examples
rm -rf "$out"
mkdir -p "$out"

echo "== examples: minimise.py"
/usr/bin/python3 examples/minimise.py "$program" | tee "$out/minimise.txt"
echo "== examples: minimise.py -n"
/usr/bin/python3 examples/minimise.py -n "$program" | tee "$out/minimise-notch.txt"
echo "== examples: pareto_front.py"
/usr/bin/python3 examples/pareto_front.py --csv "$out/front.csv" --png "$out/front.png" "$program" |
  tee "$out/front.txt"
/usr/bin/python3 .ci/checks/examples.py "$out"

echo "== examples: qel_morvak.front's times beside DEAP's and Optuna's (bench/front.py, one round)"
/usr/bin/python3 bench/front.py --rounds 1

echo "== examples: a program that cannot be run"
empty=$(mktemp -d)
trap 'rm -rf "$empty"' EXIT
for client in minimise.py pareto_front.py campaigns/optuna_study/optuna_front.py; do
  for missing in "$empty/qel_morvak_batch" ""; do
    status=0
    (cd "$empty" && PATH=$empty /usr/bin/python3 "$OLDPWD/examples/$client" $missing) \
      >"$out/missing.out" 2>"$out/missing.err" || status=$?
    echo "   $client: status $status: $(cat "$out/missing.err")"
    if ((status != 2)) || [[ -s $out/missing.out ]] || (($(wc -l <"$out/missing.err") != 1)); then
      fail "$client ${missing:-with no program on PATH} gave status $status, and not one line"
    fi
  done
done
echo "== examples: all checks passed"
