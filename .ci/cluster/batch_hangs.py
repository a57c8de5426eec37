#!/usr/bin/python3
"""Stands in for qel_morvak_batch in a test that kills a client mid-trial:
passes each line to the real program and its row back, until the line
numbered QEL_HANGS_AT (the header not counted). That line it keeps in
QEL_HANGS_FOLDER/cut.txt, writes its process id to QEL_HANGS_FOLDER/hung,
and hangs without answering, so that a kill of the client lands mid-trial.

    QEL_HANGS_PROGRAM=PATH QEL_HANGS_AT=N QEL_HANGS_FOLDER=DIR batch_hangs.py [-n]
"""
import os
import subprocess
import sys
import time


def main():
    folder, hang_at = os.environ["QEL_HANGS_FOLDER"], int(os.environ["QEL_HANGS_AT"])
    real = subprocess.Popen([os.environ["QEL_HANGS_PROGRAM"], *sys.argv[1:]], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE)
    sys.stdout.buffer.write(real.stdout.readline())  # the header
    sys.stdout.buffer.flush()
    points = 0
    for line in sys.stdin.buffer:
        real.stdin.write(line)
        real.stdin.flush()
        if line.rstrip(b"\r\n") == b"x1,x2" and points == 0:
            continue  # a header has no row
        points += 1
        if points == hang_at:
            with open(os.path.join(folder, "cut.txt"), "wb") as file:
                file.write(line)
            with open(os.path.join(folder, "hung"), "w") as file:
                file.write(f"{os.getpid()}\n")
            time.sleep(300)
        sys.stdout.buffer.write(real.stdout.readline())
        sys.stdout.buffer.flush()
    real.stdin.close()
    return real.wait()


if __name__ == "__main__":
    sys.exit(main())
