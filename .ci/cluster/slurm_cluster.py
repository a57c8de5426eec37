"""A single-node Slurm of our own, on loopback only, for CI's Slurm step and
bench/slurm_sweep.sh:

    with slurm_cluster.running(WORK, LOGS):     # SLURM_CONF is set inside
        ...

    /usr/bin/python3 .ci/cluster/slurm_cluster.py WORK LOGS -- COMMAND...

munged with a key and socket of its own, then slurmctld and slurmd on
127.0.0.1, on free ports, with spool and state in WORK, logs in LOGS and a
node of this machine's CPUs and half its memory. sbatch, squeue and
scontrol find it through SLURM_CONF, set in this process's environment (and
so COMMAND's) and nowhere else. Every daemon is started, waited for and
stopped by its process id through services.py. Needs root: slurmd runs jobs
as the user who submits them (SlurmUser and SlurmdUser are root).
"""
import contextlib
import os
import subprocess
import sys

import services

CONFIG = """\
ClusterName=qelci
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort={ctld_port}
SlurmdPort={slurmd_port}
CommunicationParameters=NoCtldInAddrAny,NoInAddrAny
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket={work}/munge/socket
StateSaveLocation={work}/state
SlurmdSpoolDir={work}/spool
SlurmctldPidFile={work}/slurmctld.pid
SlurmdPidFile={work}/slurmd.pid
SlurmctldLogFile={logs}/slurmctld.log
SlurmdLogFile={logs}/slurmd.log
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
NodeName=localhost NodeAddr=127.0.0.1 CPUs={cpus} RealMemory={memory} State=UNKNOWN
PartitionName=ci Nodes=localhost Default=YES MaxTime=INFINITE State=UP
"""


def succeeds(*command):
    return subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


@contextlib.contextmanager
def running(work, logs):
    if os.geteuid() != 0:
        raise services.Failure("slurmd runs jobs only as root here (SlurmdUser=root); run this as root")
    work, logs = os.path.abspath(work), os.path.abspath(logs)
    munge = os.path.join(work, "munge")
    os.makedirs(munge, mode=0o700)
    os.makedirs(os.path.join(work, "state"))
    os.makedirs(os.path.join(work, "spool"))
    with services.Services() as started:
        subprocess.run(["mungekey", "--create", f"--keyfile={munge}/munge.key"], check=True)
        munged = started.start(["munged", "--foreground", "--force", f"--socket={munge}/socket",
                                f"--key-file={munge}/munge.key", f"--pid-file={munge}/munged.pid",
                                f"--log-file={munge}/munged.log", f"--seed-file={munge}/munged.seed"],
                               os.path.join(logs, "munged.out"))
        services.wait_until(lambda: succeeds("sh", "-c", f"munge -n -S {munge}/socket | unmunge -S {munge}/socket"),
                            "munged does not answer", timeout=30, process=munged)

        ctld_port, slurmd_port = services.free_ports(2)
        cpus = len(os.sched_getaffinity(0))
        with open("/proc/meminfo") as file:
            memory = int(next(line for line in file if line.startswith("MemTotal:")).split()[1]) // 1024 // 2
        config = CONFIG.format(ctld_port=ctld_port, slurmd_port=slurmd_port, work=work, logs=logs,
                               cpus=cpus, memory=memory)
        for folder in (work, logs):
            with open(os.path.join(folder, "slurm.conf"), "w") as file:
                file.write(config)
        os.environ["SLURM_CONF"] = os.path.join(work, "slurm.conf")
        slurmctld = started.start(["slurmctld", "-D", "-i", "-f", os.environ["SLURM_CONF"]],
                                  os.path.join(logs, "slurmctld.out"))
        slurmd = started.start(["slurmd", "-D", "-N", "localhost", "-f", os.environ["SLURM_CONF"]],
                               os.path.join(logs, "slurmd.out"))

        def idle():
            run = subprocess.run(["sinfo", "-h", "-n", "localhost", "-o", "%T"], capture_output=True, text=True)
            return run.stdout.strip() == "idle"
        services.wait_until(idle, "the node is not idle", timeout=30, process=slurmd)
        # NoCtldInAddrAny and NoInAddrAny bind the daemons to 127.0.0.1;
        # munged has its Unix socket alone.
        services.check_loopback([munged.pid, slurmctld.pid, slurmd.pid], at_least=2)
        print(f"   munged {munged.pid}, slurmctld {slurmctld.pid} on port {ctld_port}, slurmd {slurmd.pid} "
              f"on port {slurmd_port}; {cpus} CPUs, {memory} MB, all on 127.0.0.1", flush=True)
        try:
            yield
        finally:
            # Jobs of a check that failed half-way must not outlive the cluster.
            subprocess.run(["scancel", "--user=root"], stderr=subprocess.DEVNULL)


def main(arguments):
    if len(arguments) < 4 or arguments[2] != "--":
        print("usage: slurm_cluster.py WORK LOGS -- COMMAND...", file=sys.stderr)
        return 2
    try:
        with running(arguments[0], arguments[1]):
            return subprocess.run(arguments[3:]).returncode
    except services.Failure as failure:
        print(f"error: {failure}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
