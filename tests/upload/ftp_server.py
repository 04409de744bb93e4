#!/usr/bin/python3
"""A throw-away FTP server on 127.0.0.1 for the upload tests.

  ftp_server.py start INFO_FILE   serve in the background; INFO_FILE gets "port root user password"
  ftp_server.py stop INFO_FILE    stop it and remove its folder

The account's starting folder holds a writable "gprs" folder, as on the real server.
"""
import os
import shutil
import signal
import sys
import tempfile
import time

USER = "vkyxcf_70"
PASSWORD = "test-password-1"


def serve(info_file):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer

    root = tempfile.mkdtemp(prefix="ftp-test-")
    os.mkdir(os.path.join(root, "gprs"))
    authorizer = DummyAuthorizer()
    authorizer.add_user(USER, PASSWORD, root, perm="elradfmw")
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.passive_ports = range(40000, 40100)
    handler.auth_failed_timeout = 1  # a refused login answers after this delay
    server = FTPServer(("127.0.0.1", 0), handler)
    port = server.socket.getsockname()[1]
    with open(info_file + ".tmp", "w") as f:
        f.write("%d %s %s %s\n" % (port, root, USER, PASSWORD))
    os.rename(info_file + ".tmp", info_file)
    server.serve_forever(timeout=0.5)


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop"):
        sys.exit(__doc__)
    command, info_file = sys.argv[1], sys.argv[2]
    pid_file = info_file + ".pid"
    if command == "start":
        # Started again (ctest --repeat runs the fixture once per repetition): the server that
        # runs goes on serving, rather than a second one being left behind.
        if os.path.exists(info_file) and running(pid_file):
            return
        stop(info_file, pid_file)
        pid = os.fork()
        if pid == 0:
            os.setsid()
            devnull = os.open(os.devnull, os.O_RDWR)
            for fd in (0, 1, 2):
                os.dup2(devnull, fd)
            serve(info_file)
            os._exit(0)
        with open(pid_file, "w") as f:
            f.write(str(pid))
        # Wait for the server to say where it listens, or to die trying; a loaded machine may take
        # a while to start Python.
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            if os.path.exists(info_file):
                return
            if os.waitpid(pid, os.WNOHANG)[0] == pid:
                break
            time.sleep(0.05)
        stop(info_file, pid_file)
        sys.exit("the FTP server did not start")
    else:
        stop(info_file, pid_file)


def running(pid_file):
    try:
        with open(pid_file) as f:
            os.kill(int(f.read()), 0)
        return True
    except (OSError, ValueError):
        return False


def stop(info_file, pid_file):
    try:
        with open(pid_file) as f:
            os.kill(int(f.read()), signal.SIGTERM)
    except (OSError, ValueError):
        pass
    try:
        with open(info_file) as f:
            root = f.read().split()[1]
        shutil.rmtree(root, ignore_errors=True)
    except (OSError, IndexError):
        pass
    for path in (info_file, pid_file):
        if os.path.exists(path):
            os.remove(path)


if __name__ == "__main__":
    main()
