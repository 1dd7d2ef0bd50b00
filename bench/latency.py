#!/usr/bin/env python3
"""Delay from a line written to its record read, for one filter command.

    latency.py [--records-from FIFO] COMMAND

COMMAND runs under sh with a pipe on its standard input. Once it has had
time to start, a writer sends it one line every 10 ms for 3 s; the reader takes the records from the
command's standard output (or from FIFO, for a command that writes a file)
and notes when each arrives. Record i belongs to line i. Prints the median
and the worst delay in milliseconds, and how many records came.
"""

import os
import statistics
import subprocess
import sys
import threading
import time

INTERVAL = 0.010
DURATION = 3.0
SETTLE = 0.5    # for the command to start up and wait for input
LINE = b"Reply from 192.168.1.1: bytes=32 time=14ms TTL=57\n"


def write_lines(fd, sent):
    count = int(DURATION / INTERVAL)
    time.sleep(SETTLE)
    start = time.monotonic()
    for i in range(count):
        delay = start + i * INTERVAL - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        sent.append(time.monotonic())
        os.write(fd, LINE)
    os.close(fd)


def read_records(fd, arrived):
    pending = b""
    while True:
        chunk = os.read(fd, 65536)
        if not chunk:
            return
        now = time.monotonic()
        pending += chunk
        ends = pending.count(b"\n")
        arrived.extend([now] * ends)
        pending = pending[pending.rfind(b"\n") + 1:] if ends else pending


def main():
    args = sys.argv[1:]
    fifo = None
    if len(args) == 3 and args[0] == "--records-from":
        fifo, args = args[1], args[2:]
    if len(args) != 1:
        sys.exit(__doc__)
    proc = subprocess.Popen(["sh", "-c", args[0]], stdin=subprocess.PIPE,
                            stdout=None if fifo else subprocess.PIPE)
    # Opening the FIFO waits for the writer, as the command's open waits for us.
    out = os.open(fifo, os.O_RDONLY) if fifo else proc.stdout.fileno()
    sent, arrived = [], []
    writer = threading.Thread(target=write_lines, args=(proc.stdin.fileno(), sent))
    writer.start()
    read_records(out, arrived)
    writer.join()
    proc.wait()
    delays = [(a - s) * 1000 for s, a in zip(sent, arrived)]
    if not delays:
        print("- - 0")
        return
    print("%.2f %.2f %d" % (statistics.median(delays), max(delays), len(arrived)))


if __name__ == "__main__":
    main()
