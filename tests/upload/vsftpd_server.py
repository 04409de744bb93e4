#!/usr/bin/python3
"""Debian's vsftpd on 127.0.0.1, with explicit TLS required, for the upload tests.

  vsftpd_server.py start INFO_FILE   serve in the background; INFO_FILE gets
                                     "port root ca_file log_file"
  vsftpd_server.py stop INFO_FILE    stop it and remove its folders

The server listens on 127.0.0.1 only, on a free port, under a certificate for 127.0.0.1 signed by
an authority of the test's own (ca_file). Logins are anonymous, over TLS only; root/gprs takes
uploads, renames and deletes. log_file has every command the server was given.
"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ftp_server import make_certificates  # noqa: E402

VSFTPD = "/usr/sbin/vsftpd"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def greets(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
            return s.recv(64).startswith(b"220")
    except OSError:
        return False


def write_config(folder, root, port, cert, key, log):
    as_root = os.getuid() == 0
    empty = os.path.join(folder, "empty")
    os.mkdir(empty, 0o755)
    lines = [
        "listen=YES", "listen_ipv6=NO", "listen_address=127.0.0.1", "listen_port=%d" % port,
        "background=NO",
        "anonymous_enable=YES", "local_enable=NO", "no_anon_password=NO",
        "anon_root=%s" % root, "write_enable=YES", "anon_upload_enable=YES",
        "anon_mkdir_write_enable=YES", "anon_other_write_enable=YES", "anon_umask=022",
        "secure_chroot_dir=%s" % empty,
        "pasv_enable=YES", "pasv_address=127.0.0.1", "connect_from_port_20=NO",
        "ssl_enable=YES", "allow_anon_ssl=YES", "force_anon_logins_ssl=YES", "force_anon_data_ssl=YES",
        "ssl_tlsv1=YES", "ssl_sslv2=NO", "ssl_sslv3=NO", "require_ssl_reuse=YES", "ssl_ciphers=HIGH",
        "rsa_cert_file=%s" % cert, "rsa_private_key_file=%s" % key,
        "log_ftp_protocol=YES", "xferlog_enable=YES", "xferlog_std_format=NO",
        "vsftpd_log_file=%s" % log,
        # Containers often forbid what these need; the test's server is on 127.0.0.1 only anyway.
        "seccomp_sandbox=NO", "isolate=NO", "isolate_network=NO",
    ]
    if not as_root:
        lines.append("run_as_launching_user=YES")
    config = os.path.join(folder, "vsftpd.conf")
    with open(config, "w") as f:
        f.write("\n".join(lines) + "\n")
    os.chmod(config, 0o600)
    return config


def start(info_file, pid_file):
    folder = tempfile.mkdtemp(prefix="vsftpd-test-")
    os.chmod(folder, 0o755)
    root = os.path.join(folder, "root")
    os.mkdir(root, 0o755)  # vsftpd will not serve an anonymous root it could write to
    gprs = os.path.join(root, "gprs")
    os.mkdir(gprs)
    os.chmod(gprs, 0o777)
    ca_cert, cert, key = make_certificates(folder)
    os.chmod(key, 0o600)
    log = os.path.join(folder, "vsftpd.log")
    for _ in range(10):
        port = free_port()
        config = write_config(folder, root, port, cert, key, log) if _ == 0 else rewrite_port(folder, port)
        process = subprocess.Popen([VSFTPD, config], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and process.poll() is None:
            if greets(port):
                with open(pid_file, "w") as f:
                    f.write(str(process.pid))
                with open(info_file + ".tmp", "w") as f:
                    f.write("%d %s %s %s\n" % (port, root, ca_cert, log))
                os.rename(info_file + ".tmp", info_file)
                return
            time.sleep(0.05)
        if process.poll() is None:
            process.kill()
        process.wait()
        # The port was taken meanwhile, or the server would not start: another port, or give up.
    shutil.rmtree(folder, ignore_errors=True)
    sys.exit("vsftpd did not start")


def rewrite_port(folder, port):
    config = os.path.join(folder, "vsftpd.conf")
    with open(config) as f:
        lines = [("listen_port=%d" % port) if line.startswith("listen_port=") else line
                 for line in f.read().splitlines()]
    with open(config, "w") as f:
        f.write("\n".join(lines) + "\n")
    return config


def stop(info_file, pid_file):
    try:
        with open(pid_file) as f:
            os.killpg(int(f.read()), signal.SIGTERM)
    except (OSError, ValueError):
        pass
    try:
        with open(info_file) as f:
            fields = f.read().split()
        shutil.rmtree(os.path.dirname(fields[1]), ignore_errors=True)
    except (OSError, IndexError):
        pass
    for path in (info_file, pid_file):
        if os.path.exists(path):
            os.remove(path)


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop"):
        sys.exit(__doc__)
    command, info_file = sys.argv[1], sys.argv[2]
    pid_file = info_file + ".pid"
    if not os.access(VSFTPD, os.X_OK):
        sys.exit("vsftpd is not installed (scripts/install-deps installs it)")
    stop(info_file, pid_file)
    if command == "start":
        start(info_file, pid_file)


if __name__ == "__main__":
    main()
