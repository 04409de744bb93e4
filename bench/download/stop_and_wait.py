#!/usr/bin/python3
"""The simplest reader there is, for comparison: asks for each record and waits for its reply.

  stop_and_wait.py DEVICE RECORDS   prints "<cpu seconds> <wall seconds> <records>"

CPU is this process's own user and system time over the loop.
"""
import resource
import sys
import time

import serial


def main():
    device, records = sys.argv[1], int(sys.argv[2])
    port = serial.Serial(device, 9600, timeout=5)
    before = resource.getrusage(resource.RUSAGE_SELF)
    start = time.monotonic()
    for i in range(records):
        port.write(b"*EVENT,%d#" % i)
        reply = port.read_until(b"#")
        if not reply.startswith(b"@") or not reply.endswith(b"#"):
            sys.exit("no reply to record %d: %r" % (i, reply))
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_SELF)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    print("%.6f %.6f %d" % (cpu, wall, records))


if __name__ == "__main__":
    main()
