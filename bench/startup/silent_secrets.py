#!/usr/bin/python3
"""A Secret Service that never answers: it holds the name org.freedesktop.secrets on the session
bus and reads nothing, so every call to it waits for the caller's own time-out.

  silent_secrets.py     prints "ready" once it holds the name, then waits until killed
"""
import signal
import sys

import dbus


def main():
    bus = dbus.SessionBus()
    reply = bus.request_name("org.freedesktop.secrets", dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
    if reply != dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
        sys.exit("the name is taken")
    print("ready", flush=True)
    signal.pause()


if __name__ == "__main__":
    main()
