#!/usr/bin/env bash
# A sweep on a real single-node Slurm, against the native build (build/default):
#  - munged with a key of its own, slurmctld and slurmd on localhost, with
#    ports, socket, spool and state in a temporary folder; sbatch and squeue
#    find them through SLURM_CONF, set here and nowhere else;
#  - slurm_sweep.py -n over a few hundred points (inside, the boundary,
#    outside, -0, the notch, subnormal X1) with --local, on the cluster, and
#    on the cluster with one array task killed by SIGKILL after a counted
#    number of program runs: the same bytes each time, every row exactly the
#    report computed independently (tests/vectors/make_vectors.py), the
#    killed task's points run again;
#  - one line and status 2 for a task that keeps failing, for no sbatch and
#    for a malformed design.
# Every daemon is stopped by its process id on exit.
set -euo pipefail
cd "$(dirname "$0")/.."

source .ci/ensure-packages.sh
ensure_packages munge slurm-wlm python3 iproute2

program=$PWD/build/default/src/qel_morvak
[[ -x $program ]] || { echo "FAILED: $program is missing; build the default preset first"; exit 1; }
((EUID == 0)) || { echo "FAILED: slurmd runs jobs as other users only as root; run this as root"; exit 1; }
out=build/slurm
rm -rf "$out"
mkdir -p "$out"
out=$PWD/$out
work=$(mktemp -d)
python=/usr/bin/python3
sweep=$PWD/examples/slurm_sweep.py
pids=()  # munged, slurmctld, slurmd: stopped on exit, the last started first

stop_services()
{
  local i j pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[i]}
    kill -TERM "$pid" 2>/dev/null || continue
    for ((j = 0; j < 100; j++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap stop_services EXIT

fail() { echo "FAILED: $*"; exit 1; }

# Waits (at most 30 s) until the command succeeds.
wait_until()
{
  local what=$1 i
  shift
  for ((i = 0; i < 300; i++)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  fail "$what after 30 s"
}

echo "== slurm: munged with its own key and socket"
mkdir -m 700 "$work/munge"
mungekey --create --keyfile="$work/munge/munge.key"
munged --foreground --force --socket="$work/munge/socket" --key-file="$work/munge/munge.key" \
  --pid-file="$work/munge/munged.pid" --log-file="$work/munge/munged.log" \
  --seed-file="$work/munge/munged.seed" >"$out/munged.out" 2>&1 &
pids+=($!)
wait_until "munged does not answer" sh -c "munge -n -S '$work/munge/socket' | unmunge -S '$work/munge/socket'"

echo "== slurm: slurmctld and slurmd on localhost"
# Two free ports on loopback for the controller and the node's daemon.
read -r ctld_port slurmd_port < <("$python" -c '
import socket
sockets = [socket.socket() for _ in range(2)]
for s in sockets:
    s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in sockets))')
cpus=$(nproc)
memory=$(($(awk '/^MemTotal:/ {print $2}' /proc/meminfo) / 1024 / 2))  # MB; half of what there is
mkdir "$work/state" "$work/spool"
cat >"$work/slurm.conf" <<EOF
ClusterName=qelci
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
CommunicationParameters=NoCtldInAddrAny,NoInAddrAny
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge/socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$out/slurmctld.log
SlurmdLogFile=$out/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/builtin
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
ReturnToService=2
NodeName=localhost NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$memory State=UNKNOWN
PartitionName=ci Nodes=localhost Default=YES MaxTime=INFINITE State=UP
EOF
cp "$work/slurm.conf" "$out/slurm.conf"
export SLURM_CONF=$work/slurm.conf
slurmctld -D -i -f "$SLURM_CONF" >"$out/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -N localhost -f "$SLURM_CONF" >"$out/slurmd.out" 2>&1 &
pids+=($!)
wait_until "the node is not idle" sh -c '[ "$(sinfo -h -n localhost -o %T)" = idle ]'
# Nothing of ours may listen beyond loopback.
listening=$(ss -ltnpH | grep -E "pid=($(IFS='|'; echo "${pids[*]}"))," | awk '{print $4}')
[[ -n $listening ]] || fail "slurmctld and slurmd are not seen listening"
if grep -v '^127\.0\.0\.1:' <<<"$listening"; then
  fail "slurmctld or slurmd listens beyond 127.0.0.1"
fi
echo "   munged ${pids[0]}, slurmctld ${pids[1]} on port $ctld_port, slurmd ${pids[2]} on port $slurmd_port; $cpus CPUs, $memory MB"
echo "   $(sinfo -h -o '%P %D %T %c')"
