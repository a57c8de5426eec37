#!/usr/bin/env bash
# Campaigns beyond one machine, on loopback only, against the native build
# (build/default); every server is started by the programs below and
# stopped by its process id:
#  - .ci/cluster/test_services.py: the service helpers that they share;
#  - .ci/cluster/dask_cluster.py: a Dask scheduler and two workers that speak only
#    mutual TLS (certificates made here with openssl); dask_front.py (the
#    campaign examples/campaigns/dask_front) loses a worker to SIGKILL mid-run
#    and must still write pareto_front.py's local CSV, byte for byte; clients without a certificate, with
#    another CA's, or whose program the workers lack are refused at once;
#  - .ci/cluster/optuna_cluster.py: a PostgreSQL server of our own, TLS and
#    scram-sha-256 only, the password never on a command line; four
#    processes create one study at once; three optuna_front.py -n share a
#    study while one of them is killed mid-trial and the server restarted,
#    twice; then SQLite, and the last process standing after a dead one.
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/lib.sh
ensure_packages python3-deap python3-matplotlib python3-distributed python3-optuna \
  python3-psycopg2 python3-psutil postgresql openssl

program=$PWD/build/default/src/qel_morvak_batch
[[ -x $program ]] || fail "$program is missing; build the default preset first"
out=$PWD/build/cluster
rm -rf "$out"
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python=/usr/bin/python3
began=$EPOCHREALTIME

echo "== cluster: the service helpers"
"$python" .ci/cluster/test_services.py 2>"$out/test_services.txt" || { cat "$out/test_services.txt"; fail "services.py"; }

echo "== cluster: certificates: a CA, the scheduler, the workers, the clients, the database"
tls=$work/tls
mkdir -m 700 "$tls"
# new_ca NAME; new_certificate NAME CA [EXTENSIONS]: RSA keys, valid two days.
new_ca()
{
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$1" \
    -keyout "$tls/$1.key" -out "$tls/$1.crt" 2>>"$out/openssl.log"
}
new_certificate()
{
  openssl req -newkey rsa:2048 -nodes -subj "/CN=$1" \
    -keyout "$tls/$1.key" -out "$tls/$1.csr" 2>>"$out/openssl.log"
  printf '%s\n' "${3:-basicConstraints=CA:FALSE}" >"$tls/$1.ext"
  openssl x509 -req -in "$tls/$1.csr" -CA "$tls/$2.crt" -CAkey "$tls/$2.key" -CAcreateserial \
    -days 2 -extfile "$tls/$1.ext" -out "$tls/$1.crt" 2>>"$out/openssl.log"
}
new_ca ca
new_certificate scheduler ca
new_certificate worker ca
new_certificate client ca
new_certificate database ca "subjectAltName=IP:127.0.0.1"  # libpq's verify-full checks it
new_ca other-ca  # someone else's CA, and a client certificate it signed
new_certificate intruder other-ca

"$python" .ci/cluster/dask_cluster.py "$program" "$tls" "$work" "$out"
"$python" .ci/cluster/optuna_cluster.py "$program" "$tls" "$work" "$out"
echo "== cluster: all checks passed in $(awk -v a="$began" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }') s"
