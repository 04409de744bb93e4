#!/usr/bin/python3
"""A throw-away FTP server on 127.0.0.1 for the upload tests.

  ftp_server.py start INFO_FILE   serve in the background; INFO_FILE gets
                                  "port root user password tls_port ca_file"
  ftp_server.py stop INFO_FILE    stop it and remove its folder

The account's starting folder holds a writable "gprs" folder, as on the real server. The user
"norename" shares it but may not rename files. tls_port serves the same accounts with explicit
TLS required on the control and data connections, under a certificate for 127.0.0.1 made here,
signed by the authority in ca_file.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

USER = "vkyxcf_70"
PASSWORD = "test-password-1"
NO_RENAME_USER = "norename"


def make_certificates(folder):
    """An authority of the test's own and a server certificate for 127.0.0.1 signed by it."""
    ca_key, ca_cert = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, request, cert = (os.path.join(folder, n) for n in ("server.key", "server.csr", "server.pem"))
    extensions = os.path.join(folder, "server.ext")
    with open(extensions, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "check": True}
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=logger test authority", "-keyout", ca_key, "-out", ca_cert], **quiet)
    subprocess.run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                    "-keyout", key, "-out", request], **quiet)
    subprocess.run(["openssl", "x509", "-req", "-in", request, "-CA", ca_cert, "-CAkey", ca_key,
                    "-CAcreateserial", "-days", "2", "-extfile", extensions, "-out", cert], **quiet)
    return ca_cert, cert, key


def serve(info_file):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler, TLS_DTPHandler, TLS_FTPHandler
    from pyftpdlib.servers import FTPServer

    root = tempfile.mkdtemp(prefix="ftp-test-")
    os.mkdir(os.path.join(root, "gprs"))
    certificates = tempfile.mkdtemp(prefix="ftp-test-tls-")
    ca_cert, cert, key = make_certificates(certificates)
    authorizer = DummyAuthorizer()
    authorizer.add_user(USER, PASSWORD, root, perm="elradfmw")
    authorizer.add_user(NO_RENAME_USER, PASSWORD, root, perm="elradmw")

    class Plain(FTPHandler):
        pass

    class SecureData(TLS_DTPHandler):
        # A client may start the data connection's TLS as soon as it connects, before it names
        # the transfer; the handshake must go on rather than the connection be dropped.
        def readable(self):
            if self._ssl_accepting or self._ssl_want_read:
                return True
            return super().readable()

    class Secure(TLS_FTPHandler):
        dtp_handler = SecureData

    for handler in (Plain, Secure):
        handler.authorizer = authorizer
        handler.passive_ports = range(40000, 40100)
        handler.auth_failed_timeout = 1  # a refused login answers after this delay
    Secure.certfile = cert
    Secure.keyfile = key
    Secure.tls_control_required = True
    Secure.tls_data_required = True
    # The data connections resume the control connection's TLS session, as strict servers demand.
    Secure.get_ssl_context().set_session_id(b"logger-test")
    server = FTPServer(("127.0.0.1", 0), Plain)
    secure = FTPServer(("127.0.0.1", 0), Secure)  # served by the same loop
    port = server.socket.getsockname()[1]
    tls_port = secure.socket.getsockname()[1]
    with open(info_file + ".tmp", "w") as f:
        f.write("%d %s %s %s %d %s\n" % (port, root, USER, PASSWORD, tls_port, ca_cert))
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
            fields = f.read().split()
        shutil.rmtree(fields[1], ignore_errors=True)
        if len(fields) > 5:
            shutil.rmtree(os.path.dirname(fields[5]), ignore_errors=True)  # the test's certificates
    except (OSError, IndexError):
        pass
    for path in (info_file, pid_file):
        if os.path.exists(path):
            os.remove(path)


if __name__ == "__main__":
    main()
