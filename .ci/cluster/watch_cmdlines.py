#!/usr/bin/python3
"""Watches every process's command line until a stop file appears, and fails
if a secret ever shows on one: what `ps` shows every user of the machine.

    watch_cmdlines.py SECRET_FILE CANARY READY_FILE STOP_FILE

SECRET_FILE holds the secret (read from a file: on our own command line it
would give itself away). CANARY is a harmless text that the caller puts on a
command line once, to show that the watch sees what it is meant to see,
after the watch has made READY_FILE, which it does once it has looked at
every process once. Exits 0 when the canary was seen and the secret never
was, 1 otherwise.
"""
import os
import sys
import time

import psutil


def main():
    secret_file, canary, ready_file, stop_file = sys.argv[1:5]
    with open(secret_file) as file:
        secret = file.read().strip()
    me = os.getpid()
    samples = 0
    processes = set()
    canary_seen = False
    leaks = {}
    while not os.path.exists(stop_file):
        for process in psutil.process_iter(["cmdline"]):
            if process.pid == me or not process.info["cmdline"]:
                continue  # ended meanwhile, or a kernel thread
            line = " ".join(process.info["cmdline"])
            processes.add((process.pid, line[:200]))
            if secret in line:
                leaks[process.pid] = line.replace(secret, "<the password>")
            if canary in line:
                canary_seen = True
        samples += 1
        if samples == 1:
            open(ready_file, "w").close()
        time.sleep(0.01)
    print(f"   watched {len(processes)} command lines in {samples} samples")
    for pid, line in leaks.items():
        print(f"FAILED: the password is on the command line of process {pid}: {line}")
    if not canary_seen:
        print("FAILED: the watch never saw the canary: it does not see command lines")
    return 1 if leaks or not canary_seen else 0


if __name__ == "__main__":
    sys.exit(main())
