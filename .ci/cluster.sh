#!/usr/bin/env bash
# Campaigns beyond one machine, on loopback only, against the native build
# (build/default); every server is started here and stopped by process id:
#  - a Dask scheduler and two single-thread workers that speak only mutual
#    TLS (certificates made here with openssl; no nanny, so a killed worker
#    stays dead); pareto_front.py --scheduler loses one worker to SIGKILL
#    mid-run and must still write the local run's CSV, byte for byte; a
#    client without a certificate and one whose certificate another CA
#    signed each get one line and status 2, at once;
#  - a PostgreSQL server of our own on 127.0.0.1 that takes only TLS and
#    scram-sha-256 passwords; the clients find the URL in OPTUNA_STORAGE and
#    the password in a password file, and a watch of every process's command
#    line must never see it; a client without the password is refused; four
#    processes create one study at once; three optuna_front.py -n share a
#    study while one of them is killed mid-trial and the server is
#    restarted, twice; the database must then hold only COMPLETE and FAIL trials,
#    the COMPLETE ones with exactly the report's F1 and F2, the FAIL ones
#    refused points or points that a COMPLETE retry evaluated again;
#  - optuna_front.py replayed through two races of processes on one
#    study, and with its default SQLite storage.
set -euo pipefail
cd "$(dirname "$0")/.."

source .ci/lib.sh
ensure_packages python3-deap python3-matplotlib python3-distributed python3-optuna \
  python3-psycopg2 postgresql iproute2 openssl

program=$PWD/build/default/src/qel_morvak
[[ -x $program ]] || { echo "FAILED: $program is missing; build the default preset first"; exit 1; }
out=build/cluster
rm -rf "$out"
mkdir -p "$out"
out=$PWD/$out
work=$(mktemp -d)
python=/usr/bin/python3
pids=()        # schedulers, workers and watchers, stopped on exit
postgres_pid=  # the PostgreSQL server's postmaster
began=$EPOCHREALTIME

# Ends every service this script started, by process id, passing or failing;
# each gets ten seconds to stop before it is killed.
stop_services()
{
  local pid i
  for pid in "${pids[@]}" $postgres_pid; do
    kill -INT "$pid" 2>/dev/null || true  # fast shutdown for PostgreSQL
  done
  for pid in "${pids[@]}" $postgres_pid; do
    for ((i = 0; i < 100; i++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap stop_services EXIT

seconds_since() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }'; }

# Waits (at most 60 s) until the file exists and holds a line matching the pattern.
wait_for_line()
{
  local file=$1 pattern=$2 i
  for ((i = 0; i < 600; i++)); do
    grep -q -- "$pattern" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "no line matching '$pattern' in $file after 60 s"
}

# Runs a client that must be refused: one line on stderr, nothing on stdout,
# status 2, within 60 s. Usage: refused NAME COMMAND...
refused()
{
  local name=$1 status=0 started=$EPOCHREALTIME
  shift
  timeout 60 "$@" >"$out/$name.out" 2>"$out/$name.err" || status=$?
  cat "$out/$name.err"
  ((status == 2)) && [[ ! -s $out/$name.out ]] && (($(wc -l <"$out/$name.err") == 1)) ||
    fail "$name: status $status (124: still running after 60 s), not one line and status 2"
  echo "   $name: refused, status 2 after $(seconds_since "$started") s"
}

echo "== cluster: certificates: a CA, the scheduler, the workers, the clients"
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

echo "== cluster: pareto_front.py on this machine"
"$python" examples/pareto_front.py --csv "$out/local.csv" --png "$out/local.png" "$program" |
  tee "$out/local.txt"

echo "== cluster: a Dask scheduler and two workers on 127.0.0.1, mutual TLS only"
# The scheduler and the workers refuse anything but TLS; the clients take
# their certificate from Dask's configuration (here its environment form).
export DASK_DISTRIBUTED__COMM__REQUIRE_ENCRYPTION=True
client_tls=(DASK_DISTRIBUTED__COMM__TLS__CA_FILE="$tls/ca.crt"
  DASK_DISTRIBUTED__COMM__TLS__CLIENT__CERT="$tls/client.crt"
  DASK_DISTRIBUTED__COMM__TLS__CLIENT__KEY="$tls/client.key")
dask scheduler --host 127.0.0.1 --port 0 --protocol tls --dashboard-address 127.0.0.1:0 \
  --tls-ca-file "$tls/ca.crt" --tls-cert "$tls/scheduler.crt" --tls-key "$tls/scheduler.key" \
  --scheduler-file "$work/scheduler.json" >"$out/scheduler.log" 2>&1 &
pids+=($!)
scheduler=$!
wait_for_line "$work/scheduler.json" '"address"'
address=$("$python" -c 'import json, sys; print(json.load(open(sys.argv[1]))["address"])' "$work/scheduler.json")
[[ $address == tls://127.0.0.1:* ]] || fail "the scheduler listens at $address, not tls://127.0.0.1"
workers=()
for n in 1 2; do
  dask worker "$address" --nthreads 1 --no-nanny --host 127.0.0.1 --protocol tls \
    --dashboard-address 127.0.0.1:0 --local-directory "$work/worker$n" \
    --tls-ca-file "$tls/ca.crt" --tls-cert "$tls/worker.crt" --tls-key "$tls/worker.key" \
    >"$out/worker$n.log" 2>&1 &
  pids+=($!)
  workers+=($!)
done
env "${client_tls[@]}" "$python" - "$address" <<'WAIT'
import sys, distributed
with distributed.Client(sys.argv[1], timeout=60) as client:
    client.wait_for_workers(2, timeout=60)
    # Every worker listens on TLS too.
    assert all(w.startswith("tls://127.0.0.1:") for w in client.scheduler_info()["workers"]), \
        client.scheduler_info()["workers"]
WAIT
# Nothing of ours may listen beyond loopback.
listening=$(ss -ltnpH | grep -E "pid=($(IFS='|'; echo "${pids[*]}"))," | awk '{print $4}')
(($(wc -l <<<"$listening") >= 3)) || fail "the scheduler and workers are not seen listening: $listening"
if grep -v '^127\.0\.0\.1:' <<<"$listening"; then
  fail "a scheduler or worker listens beyond 127.0.0.1"
fi
echo "   scheduler at $address, workers ${workers[*]}"

echo "== cluster: clients the scheduler must refuse"
refused no-certificate "$python" examples/pareto_front.py --scheduler "$address" "$program"
refused other-ca "$python" examples/pareto_front.py --scheduler "$address" \
  --tls-ca-file "$tls/ca.crt" --tls-cert "$tls/intruder.crt" --tls-key "$tls/intruder.key" "$program"

echo "== cluster: pareto_front.py --scheduler, one worker killed mid-run"
env "${client_tls[@]}" "$python" examples/pareto_front.py --scheduler "$address" --hold "$work/go" \
  --csv "$out/cluster.csv" --png "$out/cluster.png" "$program" >"$out/cluster.txt" 2>&1 &
search=$!
# The search waits, its second generation evaluated on the workers but not
# yet collected, until the worker is dead: the results held there are lost.
wait_for_line "$out/cluster.txt" "waiting for"
kill -KILL "${workers[0]}"
status=0
wait "${workers[0]}" || status=$?
((status == 137)) || fail "the worker ${workers[0]} ended with status $status, not by SIGKILL"
echo "   worker ${workers[0]} killed"
touch "$work/go"
status=0
wait "$search" || status=$?
cat "$out/cluster.txt"
((status == 0)) || fail "pareto_front.py --scheduler ended with status $status"
cmp "$out/local.csv" "$out/cluster.csv" || fail "the cluster's front differs from the local one"
evaluations=$(sed -n 's/^evaluations: \([0-9]*\)$/\1/p' "$out/cluster.txt")
runs=$(sed -n 's/^program runs: \([0-9]*\) .*/\1/p' "$out/cluster.txt")
((runs > evaluations)) || fail "$runs program runs for $evaluations evaluations: nothing was rerun"
echo "   the same front, byte for byte; $evaluations evaluations, $runs program runs"

echo "== cluster: a program missing on the workers (certificates given as options)"
refused missing-program "$python" examples/pareto_front.py --scheduler "$address" \
  --tls-ca-file "$tls/ca.crt" --tls-cert "$tls/client.crt" --tls-key "$tls/client.key" \
  "$work/no-such-program"
# The Dask part is over: free the cores for the database part.
for pid in "$scheduler" "${workers[1]}"; do
  kill -INT "$pid" && wait "$pid" || true
done
pids=()

echo "== cluster: a PostgreSQL server on 127.0.0.1: TLS, scram-sha-256, a role and database of our own"
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
as_postgres=()
mkdir "$work/pg"
if ((EUID == 0)); then
  # The server refuses to run as root.
  as_postgres=(runuser -u postgres --)
  chown postgres: "$work/pg"
  chmod o+x "$work"
fi
pg=$work/pg
chmod 700 "$pg"
port=$("$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"${as_postgres[@]}" "$bin/initdb" -D "$pg/data" -U postgres --auth=reject --no-locale -E UTF8 >"$out/initdb.log"
install -m 600 "$tls/database.crt" "$tls/database.key" "$pg/data/"
[[ -z ${as_postgres[*]} ]] || chown postgres: "$pg/data/database.crt" "$pg/data/database.key"
# The administrator comes in through the Unix socket, in a folder that only
# the server's owner (and root) reach; over TCP only our role to our
# database, only with TLS and a scram-sha-256 password. Nothing else matches,
# so nothing else gets in.
cat >"$pg/data/pg_hba.conf" <<HBA
local   all         postgres                 trust
hostssl qel_morvak  optuna    127.0.0.1/32   scram-sha-256
HBA
# The data are thrown away, so nothing need reach the disk.
"${as_postgres[@]}" "$bin/pg_ctl" -D "$pg/data" -l "$pg/server.log" -w -o "-c listen_addresses=127.0.0.1 \
-c port=$port -k $pg -c ssl=on -c ssl_cert_file=database.crt -c ssl_key_file=database.key \
-c password_encryption=scram-sha-256 -c fsync=off -c synchronous_commit=off" start >/dev/null
postgres_pid=$(head -n 1 "$pg/data/postmaster.pid")

# The password: made by openssl (its output, not its arguments), given to the
# server on psql's standard input and to the clients in a password file of
# mode 0600 (libpq ignores one that others may read). From now on a watch
# samples every process's command line until the end.
umask 077
password=$(openssl rand -hex 24)
printf '%s\n' "$password" >"$work/secret"
printf '127.0.0.1:%s:qel_morvak:optuna:%s\n' "$port" "$password" >"$work/pgpass"
umask 022
canary=canary-$RANDOM$RANDOM
"$python" .ci/watch-cmdlines.py "$work/secret" "$canary" "$work/stop-watching" >"$out/watch.txt" 2>&1 &
pids+=($!)
watcher=$!
sh -c "sleep 0.2" "$canary"  # a command line the watch must see
"$bin/psql" -h "$pg" -p "$port" -U postgres -d postgres -q -v ON_ERROR_STOP=1 <<SQL
CREATE ROLE optuna LOGIN PASSWORD '$password';
CREATE DATABASE qel_morvak OWNER optuna;
SQL
export PGPASSFILE=$work/pgpass
export OPTUNA_STORAGE="postgresql+psycopg2://optuna@127.0.0.1:$port/qel_morvak?sslmode=verify-full&sslrootcert=$tls/ca.crt"
echo "   server $postgres_pid, OPTUNA_STORAGE=$OPTUNA_STORAGE"

echo "== cluster: clients the database must refuse"
: >"$work/no-pgpass"
chmod 600 "$work/no-pgpass"
refused no-password env PGPASSFILE="$work/no-pgpass" "$python" examples/optuna_front.py --trials 1 "$program"
grep -q "no password supplied" "$out/no-password.err" || fail "the client without the password was not refused for it"
status=0
"$bin/psql" "host=127.0.0.1 port=$port dbname=qel_morvak user=optuna sslmode=disable" -c 'SELECT 1' \
  >/dev/null 2>"$out/no-tls.err" || status=$?
cat "$out/no-tls.err"
((status == 2)) && grep -q 'no encryption' "$out/no-tls.err" || fail "a client without TLS got in (status $status)"
"$bin/psql" "$(sed 's/^postgresql+psycopg2:/postgresql:/' <<<"$OPTUNA_STORAGE")" -tAc 'SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()' >"$out/ssl.txt"
[[ $(cat "$out/ssl.txt") == t ]] || fail "the password file's client is not on TLS"
echo "   with the password file and verify-full: in, over TLS"

echo "== cluster: four optuna_front.py processes create one study at once"
starters=()
for n in 1 2 3 4; do
  "$python" examples/optuna_front.py --study race --trials 2 "$program" >"$out/race$n.txt" 2>&1 &
  starters+=($!)
done
for n in 1 2 3 4; do
  status=0
  wait "${starters[n - 1]}" || status=$?
  ((status == 0)) || { cat "$out/race$n.txt"; fail "process $n of four ended with status $status"; }
done
"$python" - <<'RACE'
import optuna
import os
race = optuna.load_study(study_name="race", storage=os.environ["OPTUNA_STORAGE"])
states = [t.state.name for t in race.trials]
assert states == ["COMPLETE"] * 8, f"study race: {states}, not 8 complete trials"
RACE

echo "== cluster: two races of optuna_front.py processes on one study, replayed"
"$python" .ci/optuna-races.py examples || fail "optuna_front.py lost a race of the processes of one study"

echo "== cluster: three optuna_front.py -n share a study; one is killed mid-trial, the server restarted"
"$python" - <<'QUEUE'
import os, optuna
optuna.logging.set_verbosity(optuna.logging.WARNING)
study = optuna.create_study(storage=os.environ["OPTUNA_STORAGE"], study_name="front",
                            directions=["minimize", "minimize"])
study.enqueue_trial({"X1": 0.99, "X2": 0.01})  # in the notch: refused
study.enqueue_trial({"X1": 0.0, "X2": 0.0})    # the front's end (0, 1), a start as users give one
study.enqueue_trial({"X1": 0.5, "X2": 0.0})    # and its middle: one of them may be a lost trial's
QUEUE
# The third process's program: its 25th run keeps a copy of its script and
# hangs in place of the program, so that the kill lands mid-trial.
cat >"$work/hangs" <<HANGS
#!/bin/sh
n=\$((\$(cat "$work/runs" 2>/dev/null || echo 0) + 1))
echo \$n >"$work/runs"
if [ \$n -eq 25 ]; then
  for script; do :; done
  cp "\$script" "$work/cut.txt"
  echo \$\$ >"$work/hung"
  exec sleep 300
fi
exec "$program" "\$@"
HANGS
chmod +x "$work/hangs"
trials=150
started=$EPOCHREALTIME
optuna=()
for n in 1 2 3; do
  runs=$program
  ((n < 3)) || runs=$work/hangs
  "$python" examples/optuna_front.py --study front --trials $trials --heartbeat 2 -n "$runs" \
    >"$out/optuna$n.txt" 2>"$out/optuna$n.err" &
  optuna+=($!)
done
wait_for_line "$work/hung" .
kill -KILL "${optuna[2]}"
killed_at=$EPOCHREALTIME
status=0
wait "${optuna[2]}" || status=$?
kill -KILL "$(cat "$work/hung")"
((status == 137)) || fail "the third process ended with status $status, not by SIGKILL"
echo "   process ${optuna[2]} killed mid-trial at $(seconds_since "$started") s"
# A survivor fails the dead trial within a few seconds (two heartbeats), then
# the server goes down and comes back while the survivors work.
sleep 3
for pid in "${optuna[@]:0:2}"; do
  kill -0 "$pid" 2>/dev/null || fail "a survivor ended before the restart: the restart would not be mid-campaign"
done
# Twice, two seconds apart: where an outage strikes a trial is chance, and
# each strike is another try of the ways through it.
for restart in 1 2; do
  restart_began=$EPOCHREALTIME
  "${as_postgres[@]}" "$bin/pg_ctl" -D "$pg/data" -l "$pg/server.log" -w -m fast restart >/dev/null
  postgres_pid=$(head -n 1 "$pg/data/postmaster.pid")
  echo "   server restarted at $(awk -v a="$started" -v b="$restart_began" 'BEGIN { printf "%.1f", b - a }') s, in $(seconds_since "$restart_began") s; now $postgres_pid"
  ((restart == 2)) || sleep 2
done
for n in 1 2; do
  status=0
  wait "${optuna[n - 1]}" || status=$?
  cat "$out/optuna$n.txt" "$out/optuna$n.err"
  ((status == 0)) || fail "survivor $n ended with status $status"
  grep -q "the database is back after" "$out/optuna$n.err" || fail "survivor $n did not meet the restart"
done
echo "   3 processes, $trials trials each, in $(seconds_since "$started") s"
touch "$work/stop-watching"
status=0
wait "$watcher" || status=$?
cat "$out/watch.txt"
((status == 0)) || fail "the watch of command lines failed"
"$python" .ci/check-optuna-study.py "$program" front $((2 * trials + 24)) "$work/cut.txt" "$killed_at"

echo "== cluster: optuna_front.py with its default SQLite storage"
mkdir "$work/sqlite"
(cd "$work/sqlite" && env -u OPTUNA_STORAGE "$python" "$OLDPWD/examples/optuna_front.py" --trials 20 "$program") | tee "$out/sqlite.txt"
[[ -f $work/sqlite/optuna_front.db ]] || fail "no optuna_front.db in the current folder"
grep -qx "study qel_morvak_front: 20 complete trials, 0 failed" "$out/sqlite.txt" ||
  fail "the SQLite study does not hold 20 complete trials"

echo "== cluster: the last process standing cleans up after a dead one"
# A process dies mid-trial and the only other one finishes before that trial
# goes stale: it must wait for it, fail it and evaluate its point again.
sed "s/-eq 25/-eq 3/; s|$work/|$work/sqlite/|g" "$work/hangs" >"$work/sqlite/hangs"
chmod +x "$work/sqlite/hangs"
(cd "$work/sqlite" && exec env -u OPTUNA_STORAGE "$python" "$OLDPWD/examples/optuna_front.py" \
  --trials 20 --heartbeat 1 "$work/sqlite/hangs") >"$out/sqlite-killed.txt" 2>&1 &
victim=$!
wait_for_line "$work/sqlite/hung" .
kill -KILL "$victim"
wait "$victim" || true
kill -KILL "$(cat "$work/sqlite/hung")"
started=$EPOCHREALTIME
(cd "$work/sqlite" && env -u OPTUNA_STORAGE "$python" "$OLDPWD/examples/optuna_front.py" \
  --trials 1 --heartbeat 1 "$program") | tee "$out/sqlite-last.txt"
echo "   the last process ended $(seconds_since "$started") s after the kill"
"$python" - "$work/sqlite/optuna_front.db" <<'LAST'
import sys, optuna
optuna.logging.set_verbosity(optuna.logging.WARNING)
study = optuna.load_study(study_name="qel_morvak_front", storage=f"sqlite:///{sys.argv[1]}")
left = [(t.number, t.state.name) for t in study.trials if not t.state.is_finished()]
retried = [t.number for t in study.trials if t.state.name == "COMPLETE" and "failed_trial" in t.system_attrs]
assert not left and len(retried) == 1, f"left behind: {left}; points evaluated again: {retried}"
LAST
echo "== cluster: all checks passed in $(seconds_since "$began") s"
