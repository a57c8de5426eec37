#!/usr/bin/python3
"""A stand-in for sbatch and squeue (called by those names through links),
enough for slurm_sweep.py's own tests: a job runs all its array tasks at
once, in the background, each through `sh -c WRAP`; squeue says PENDING
until it starts them, RUNNING after.

FAKE_SLURM is a folder of its state: jobs.log gets one JSON line a
submission (the job id, its tasks and sbatch's arguments), tasks.log one
line "JOB TASK" a task started, and job-N.running exists while job N runs.
The environment of the submission steers the job:
  FAKE_SBATCH_FAIL=1   sbatch refuses the submission, as Slurm does;
  FAKE_SKIP=1,3        these tasks leave no part (killed before they ran);
  FAKE_GATE=FILE       the job waits for FILE before its first task;
  FAKE_AFTER=COMMAND   run by sh when the job's tasks are done, the job
                       then counted as ended.
"""
import json
import os
import subprocess
import sys
import time

state = os.environ["FAKE_SLURM"]


def squeue(args):
    job = args[args.index("--jobs") + 1]
    try:
        with open(os.path.join(state, f"job-{job}.running")) as file:
            print(job, file.read() or "PENDING")
    except FileNotFoundError:
        pass


def expand(array):
    tasks = []
    for piece in array.split(","):
        low, _, high = piece.partition("-")
        tasks += range(int(low), int(high or low) + 1)
    return tasks


def sbatch(args):
    if os.environ.get("FAKE_SBATCH_FAIL"):
        print("sbatch: error: Batch job submission failed: Invalid partition name specified", file=sys.stderr)
        return 1
    with open(os.path.join(state, "jobs.log"), "a+") as log:
        log.seek(0)
        job = str(len(log.readlines()) + 1)
        tasks = expand(next(a for a in args if a.startswith("--array="))[len("--array="):])
        log.write(json.dumps({"job": job, "tasks": tasks, "args": args}) + "\n")
    running = os.path.join(state, f"job-{job}.running")
    open(running, "w").close()
    if os.fork() == 0:
        os.setsid()
        null = os.open(os.devnull, os.O_RDWR)
        for descriptor in (0, 1, 2):
            os.dup2(null, descriptor)
        gate = os.environ.get("FAKE_GATE")
        while gate and not os.path.exists(gate) and os.path.isdir(state):  # a test gone leaves none waiting
            time.sleep(0.02)
        with open(running, "w") as file:
            file.write("RUNNING")
        skip = {int(t) for t in os.environ.get("FAKE_SKIP", "").split(",") if t}
        started = []
        for task in tasks:
            if task not in skip:
                with open(os.path.join(state, "tasks.log"), "a") as log:
                    log.write(f"{job} {task}\n")
                started.append(subprocess.Popen(["sh", "-c", args[args.index("--wrap") + 1]],
                               env=dict(os.environ, SLURM_ARRAY_TASK_ID=str(task), SLURM_ARRAY_JOB_ID=job)))
        for task in started:
            task.wait()
        if os.environ.get("FAKE_AFTER"):
            subprocess.run(["sh", "-c", os.environ["FAKE_AFTER"]])
        os.unlink(running)
        os._exit(0)
    print(job)
    return 0


if __name__ == "__main__":
    name = os.path.basename(sys.argv[0])
    sys.exit(squeue(sys.argv[1:]) if name == "squeue" else sbatch(sys.argv[1:]))
