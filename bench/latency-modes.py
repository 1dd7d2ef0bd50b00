#!/usr/bin/env python3
"""What the scheduler did with each line of one latency.py run, per command.

    latency-modes.py COMMAND...    (as root: it reads the kernel's sched_switch events)

Runs latency.py on each COMMAND in turn with the kernel's sched_switch
events traced for 1.5 s, and tells for each line the writer sent whether
the filter, woken by it, took the writer's CPU while the writer could still
run ("P", preempted) or only once the writer had gone to sleep ("w",
waited). A preempted writer is still runnable when the filter's record
comes, so the reader is woken on another CPU, an idle one that must first
wake up; a writer that waited has left the filter alone on its CPU, and the
reader runs there next. Prints per command the latency median, the count
of each kind and their order.
"""

import collections
import os
import re
import subprocess
import sys
import time

TRACING = "/sys/kernel/tracing"
HERE = os.path.dirname(os.path.abspath(__file__))
SWITCH = re.compile(r"prev_comm=(.+?) prev_pid=(\d+) .*prev_state=(\S+) ==> "
                    r"next_comm=(.+?) next_pid=(\d+) ")


def tracing(name, value):
    with open(os.path.join(TRACING, name), "w") as f:
        f.write(value)


def traced_run(command):
    tracing("tracing_on", "0")
    tracing("trace", "")
    tracing("events/sched/sched_switch/enable", "1")
    run = subprocess.Popen([sys.executable, os.path.join(HERE, "latency.py"),
                            command + " 2>/dev/null"], stdout=subprocess.PIPE, text=True)
    time.sleep(1.2)     # past the start-up, into the lines
    tracing("tracing_on", "1")
    time.sleep(1.5)
    tracing("tracing_on", "0")
    result = run.communicate()[0].split()
    tracing("events/sched/sched_switch/enable", "0")
    with open(os.path.join(TRACING, "trace")) as f:
        return result, f.read().splitlines()


def modes(events, filter_comm):
    switches = [m.groups() for m in map(SWITCH.search, events) if m]
    # The writer is the thread that hands its CPU to the filter most often.
    handers = collections.Counter(pp for pc, pp, _, nc, _ in switches
                                  if pc == "python3" and nc == filter_comm)
    if not handers:
        return ""
    writer = handers.most_common(1)[0][0]
    return "".join("P" if st == "R" else "w" for pc, pp, st, nc, _ in switches
                   if pp == writer and nc == filter_comm)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    if not os.path.exists(os.path.join(TRACING, "trace")):
        subprocess.run(["mount", "-t", "tracefs", "nodev", TRACING], check=True)
    for command in sys.argv[1:]:
        result, events = traced_run(command)
        seen = modes(events, os.path.basename(command.split()[0])[:15])
        print("%s: median %s ms, %d preempted, %d waited: %s"
              % (command, result[0] if result else "-", seen.count("P"), seen.count("w"), seen))


if __name__ == "__main__":
    main()
