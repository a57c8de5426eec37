#!/usr/bin/env bash
# Runs the two example clients against the native build (build/default) and
# checks what they find: the minimiser reaches (0.25, 0) with F1 + F2 = 0.75,
# with and without -n; NSGA-II's front lies within 0.01 of F2 = 1 - sqrt(F1)
# and spans it; the picture is a PNG file. Each client, optuna_front.py too,
# says in one line and exit status 2 that the program cannot be run, whether
# the path given names no program or the default is not on PATH. Debian's
# own interpreter runs them,
# since a python3 earlier on PATH may not see Debian's packages.
set -euo pipefail
cd "$(dirname "$0")/.."

source .ci/lib.sh
ensure_packages python3-scipy python3-deap python3-matplotlib python3-optuna

program=build/default/src/qel_morvak
out=build/examples
rm -rf "$out"
mkdir -p "$out"

echo "== examples: minimise.py"
/usr/bin/python3 examples/minimise.py "$program" | tee "$out/minimise.txt"
echo "== examples: minimise.py -n"
/usr/bin/python3 examples/minimise.py -n "$program" | tee "$out/minimise-notch.txt"
echo "== examples: pareto_front.py"
/usr/bin/python3 examples/pareto_front.py --csv "$out/front.csv" --png "$out/front.png" "$program"

/usr/bin/python3 - "$out" <<'CHECK'
import csv, math, os, re, sys

out = sys.argv[1]
problems = []

for name in ("minimise.txt", "minimise-notch.txt"):
    text = open(os.path.join(out, name)).read()
    x1, x2 = map(float, re.search(r"^optimum: X1 = (\S+), X2 = (\S+)$", text, re.M).groups())
    total = float(re.search(r"^F1 \+ F2 = (\S+)$", text, re.M).group(1))
    if math.hypot(x1 - 0.25, x2) > 1e-3:
        problems.append(f"{name}: optimum ({x1}, {x2}) is not within 1e-3 of (0.25, 0)")
    if abs(total - 0.75) > 1e-6:
        problems.append(f"{name}: F1 + F2 = {total}, expected 0.75")
    refused = int(re.search(r"refused: (\d+)", text).group(1))
    if (refused > 0) != (name == "minimise-notch.txt"):
        problems.append(f"{name}: {refused} refused runs; only the run with -n starts in the notch")

# Distance from each point to the known front, the curve (t^2, 1 - t).
curve = [(i / 20000) ** 2 for i in range(20001)], [1 - i / 20000 for i in range(20001)]
with open(os.path.join(out, "front.csv")) as file:
    front = [(float(row["F1"]), float(row["F2"])) for row in csv.DictReader(file)]
largest = max(min(math.hypot(a - f1, b - f2) for a, b in zip(*curve)) for f1, f2 in front)
print(f"largest distance of the front from the known one: {largest:.3g}")
if largest > 0.01:
    problems.append(f"front.csv: a point lies {largest:.3g} from the known front")
front.sort()
ends = [math.hypot(front[0][0], front[0][1] - 1), math.hypot(front[-1][0] - 1, front[-1][1])]
gaps = [math.hypot(b[0] - a[0], b[1] - a[1]) for a, b in zip(front, front[1:])]
if max(ends) > 0.05 or max(gaps, default=1) > 0.15:
    problems.append("front.csv: the front does not span the known one from (0, 1) to (1, 0)")

with open(os.path.join(out, "front.png"), "rb") as file:
    if file.read(8) != b"\x89PNG\r\n\x1a\n":
        problems.append("front.png is not a PNG file")

for problem in problems:
    print("FAILED:", problem)
sys.exit(1 if problems else 0)
CHECK
echo "== examples: a program that cannot be run"
empty=$(mktemp -d)
trap 'rm -rf "$empty"' EXIT
for client in minimise.py pareto_front.py optuna_front.py; do
  for missing in "$empty/qel_morvak" ""; do
    status=0
    (cd "$empty" && PATH=$empty /usr/bin/python3 "$OLDPWD/examples/$client" $missing) \
      >"$out/missing.out" 2>"$out/missing.err" || status=$?
    echo "   $client: status $status: $(cat "$out/missing.err")"
    if ((status != 2)) || [[ -s $out/missing.out ]] || (($(wc -l <"$out/missing.err") != 1)); then
      echo "FAILED: $client ${missing:-with no program on PATH} gave status $status, and not one line"
      exit 1
    fi
  done
done
echo "== examples: all checks passed"
