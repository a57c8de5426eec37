# Sourced by .ci/slurm.sh and bench/slurm_sweep.sh: a single-node Slurm of
# our own, on loopback only.
#   slurm_start WORK LOGS  starts munged with a key and socket of its own,
#                          then slurmctld and slurmd on localhost, with free
#                          ports, spool and state in WORK, logs in LOGS, and
#                          a node of this machine's CPUs and half its memory;
#                          exports SLURM_CONF, which sbatch, squeue and
#                          scontrol then read. Fails unless run as root.
#   slurm_stop             stops them by process id, the last started first.
# Needs munge, slurm-wlm, iproute2 and python3 (for free ports).
slurm_pids=()

slurm_stop()
{
  local i j pid
  for ((i = ${#slurm_pids[@]} - 1; i >= 0; i--)); do
    pid=${slurm_pids[i]}
    kill -TERM "$pid" 2>/dev/null || continue
    for ((j = 0; j < 100; j++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
  done
  slurm_pids=()
}

# Waits (at most 30 s) until the command succeeds.
slurm_wait_until()
{
  local what=$1 i
  shift
  for ((i = 0; i < 300; i++)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "FAILED: $what after 30 s"
  return 1
}

slurm_start()
{
  local work=$1 logs=$2 ctld_port slurmd_port cpus memory listening
  if ((EUID != 0)); then
    echo "FAILED: slurmd runs jobs only as root here (SlurmdUser=root); run this as root"
    return 1
  fi
  echo "== slurm: munged with its own key and socket"
  mkdir -m 700 "$work/munge"
  mungekey --create --keyfile="$work/munge/munge.key"
  munged --foreground --force --socket="$work/munge/socket" --key-file="$work/munge/munge.key" \
    --pid-file="$work/munge/munged.pid" --log-file="$work/munge/munged.log" \
    --seed-file="$work/munge/munged.seed" >"$logs/munged.out" 2>&1 &
  slurm_pids+=($!)
  slurm_wait_until "munged does not answer" \
    sh -c "munge -n -S '$work/munge/socket' | unmunge -S '$work/munge/socket'" || return 1

  echo "== slurm: slurmctld and slurmd on localhost"
  # Two free ports on loopback for the controller and the node's daemon.
  read -r ctld_port slurmd_port < <(/usr/bin/python3 -c '
import socket
sockets = [socket.socket() for _ in range(2)]
for s in sockets:
    s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in sockets))')
  cpus=$(nproc)
  memory=$(($(awk '/^MemTotal:/ {print $2}' /proc/meminfo) / 1024 / 2))  # MB
  mkdir "$work/state" "$work/spool"
  # NoCtldInAddrAny and NoInAddrAny: the daemons bind to 127.0.0.1, not to
  # every address. Jobs run as the user who submits them: root here.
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
SlurmctldLogFile=$logs/slurmctld.log
SlurmdLogFile=$logs/slurmd.log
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
  cp "$work/slurm.conf" "$logs/slurm.conf"
  export SLURM_CONF=$work/slurm.conf
  slurmctld -D -i -f "$SLURM_CONF" >"$logs/slurmctld.out" 2>&1 &
  slurm_pids+=($!)
  slurmd -D -N localhost -f "$SLURM_CONF" >"$logs/slurmd.out" 2>&1 &
  slurm_pids+=($!)
  slurm_wait_until "the node is not idle" sh -c '[ "$(sinfo -h -n localhost -o %T)" = idle ]' || return 1
  # Nothing of ours may listen beyond loopback.
  listening=$(ss -ltnpH | grep -E "pid=($(IFS='|'; echo "${slurm_pids[*]}"))," | awk '{print $4}')
  if [[ -z $listening ]]; then
    echo "FAILED: slurmctld and slurmd are not seen listening"
    return 1
  fi
  if grep -v '^127\.0\.0\.1:' <<<"$listening"; then
    echo "FAILED: slurmctld or slurmd listens beyond 127.0.0.1"
    return 1
  fi
  echo "   munged ${slurm_pids[0]}, slurmctld ${slurm_pids[1]} on port $ctld_port," \
    "slurmd ${slurm_pids[2]} on port $slurmd_port; $cpus CPUs, $memory MB"
  echo "   $(sinfo -h -o 'partition %P: %D node, %T, %c CPUs')"
}
