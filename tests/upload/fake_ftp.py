#!/usr/bin/python3
"""An FTP server on 127.0.0.1 that misbehaves on purpose.

  fake_ftp.py [--root DIR] [--log FILE] [--password P] MODE[,MODE...]

Prints its port on the first line, then serves until killed. Every file goes into DIR (folders
are not kept apart: "gprs/x" is DIR/x); without --root, a folder of its own. With --log, every
command received is written to FILE, one a line, a password as "PASS ****". With --password,
any other password is refused.

MODE, one or more, separated by commas ("ok" for none):
  never-read        accepts the data connection of a STOR and never reads from it
  never-complete    reads the data of a STOR and never sends the final reply
  silent-quit       works, but never answers QUIT
  delay-final=S     the final reply of a STOR comes S seconds after its data
  short-store=N     a STOR keeps its first N bytes only, and is answered 226 all the same
  abort-store=N     a STOR keeps its first N bytes and is broken off with 451
  cut-direct=N      a STOR to a name not ending in ".part" keeps its first N bytes; the data
                    connection is closed on the client, answered 426
  no-overwrite      RNTO onto a file that is there is refused
  no-rename         RNFR is refused
  no-dele           DELE is refused
  no-size           SIZE is not known
  refuse-login      every password is wrong
"""
import os
import socket
import sys
import tempfile
import threading
import time

log_lock = threading.Lock()


def parse_modes(text):
    modes = {}
    for item in text.split(","):
        name, _, value = item.partition("=")
        modes[name] = value
    known = {"ok", "never-read", "never-complete", "silent-quit", "delay-final", "short-store", "abort-store",
             "cut-direct", "no-overwrite", "no-rename", "no-dele", "no-size", "refuse-login"}
    if not set(modes) <= known:
        sys.exit(__doc__)
    return modes


def serve_client(conn, modes, root, log, password):
    f = conn.makefile("rb")

    def reply(text):
        conn.sendall((text + "\r\n").encode())

    def path(argument):
        name = os.path.basename(argument.replace("\\", "/"))
        return os.path.join(root, name) if name not in ("", ".", "..") else None

    def note(line):
        if log:
            with log_lock, open(log, "a") as out:
                out.write(line + "\n")

    data_listener = None
    rename_from = None
    reply("220 ready")
    for raw in f:
        line = raw.decode("latin-1").rstrip("\r\n")
        command, _, argument = line.partition(" ")
        command = command.upper()
        note("PASS ****" if command == "PASS" else line)
        if command == "USER":
            reply("331 password please")
        elif command == "PASS":
            wrong = "refuse-login" in modes or (password is not None and argument != password)
            reply("530 login incorrect" if wrong else "230 logged in")
        elif command == "PWD":
            reply('257 "/" is the folder')
        elif command in ("CWD", "TYPE", "MODE", "STRU"):
            reply("200 ok" if command != "CWD" else "250 ok")
        elif command in ("EPSV", "PASV"):
            data_listener = socket.socket()
            data_listener.bind(("127.0.0.1", 0))
            data_listener.listen(1)
            port = data_listener.getsockname()[1]
            if command == "EPSV":
                reply("229 Entering Extended Passive Mode (|||%d|)" % port)
            else:
                reply("227 Entering Passive Mode (127,0,0,1,%d,%d)" % (port >> 8, port & 255))
        elif command == "STOR":
            target = path(argument)
            if target is None or data_listener is None:
                reply("553 not a file name")
                continue
            reply("150 send it")
            data, _ = data_listener.accept()
            data_listener.close()
            data_listener = None
            if "never-read" in modes:
                threading.Event().wait()  # holds the connection, reads nothing, says nothing
            keep = None
            for mode in ("short-store", "abort-store"):
                if mode in modes:
                    keep = int(modes[mode])
            cut = "cut-direct" in modes and not argument.endswith(".part")
            if cut:
                keep = int(modes["cut-direct"])
            body = b""
            while True:
                chunk = data.recv(65536)
                if not chunk:
                    break
                body += chunk
                if cut and len(body) >= keep:
                    break
            if cut:
                # Gone mid-transfer: the client's sending fails.
                data.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
            data.close()
            with open(target, "wb") as out:
                out.write(body if keep is None else body[:keep])
            if "never-complete" in modes:
                threading.Event().wait()
            if "delay-final" in modes:
                time.sleep(float(modes["delay-final"]))
            if cut:
                reply("426 connection closed; transfer aborted")
            elif "abort-store" in modes:
                reply("451 local error in processing")
            else:
                reply("226 stored")
        elif command == "SIZE":
            target = path(argument)
            if "no-size" in modes:
                reply("502 SIZE not implemented")
            elif target and os.path.isfile(target):
                reply("213 %d" % os.path.getsize(target))
            else:
                reply("550 no such file")
        elif command == "REST":
            reply("350 ok")
        elif command == "RNFR":
            source = path(argument)
            if "no-rename" in modes:
                reply("502 RNFR not implemented")
            elif source and os.path.isfile(source):
                rename_from = source
                reply("350 ready for RNTO")
            else:
                reply("550 no such file")
        elif command == "RNTO":
            target = path(argument)
            if rename_from is None or target is None:
                reply("503 RNFR first")
            elif "no-overwrite" in modes and os.path.exists(target):
                reply("553 a file of that name is there")
            else:
                os.replace(rename_from, target)
                reply("250 renamed")
            rename_from = None
        elif command == "DELE":
            target = path(argument)
            if "no-dele" in modes:
                reply("550 not allowed")
            elif target and os.path.isfile(target):
                os.remove(target)
                reply("250 deleted")
            else:
                reply("550 no such file")
        elif command == "QUIT":
            if "silent-quit" in modes:
                threading.Event().wait()
            reply("221 bye")
            break
        else:
            reply("502 not here")
    conn.close()


def main():
    args = sys.argv[1:]
    options = {}
    while len(args) > 1 and args[0] in ("--root", "--log", "--password"):
        options[args[0]] = args[1]
        args = args[2:]
    root, log, password = options.get("--root"), options.get("--log"), options.get("--password")
    if len(args) != 1:
        sys.exit(__doc__)
    modes = parse_modes(args[0])
    if root is None:
        root = tempfile.mkdtemp(prefix="fake-ftp-")
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    print(listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve_client, args=(conn, modes, root, log, password), daemon=True).start()


if __name__ == "__main__":
    main()
