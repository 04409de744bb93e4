#!/usr/bin/python3
"""An FTP server on 127.0.0.1 that misbehaves on purpose, for one client at a time.

  fake_ftp.py MODE     prints its port on the first line, then serves until killed

MODE:
  never-read      accepts the data connection of a STOR and never reads from it
  never-complete  reads the data of a STOR and never sends the final reply
  silent-quit     works, but never answers QUIT
"""
import socket
import sys
import threading


def serve_client(conn, mode):
    f = conn.makefile("rb")

    def reply(text):
        conn.sendall((text + "\r\n").encode())

    files = {}
    data_listener = None
    rename_from = None
    reply("220 ready")
    for raw in f:
        line = raw.decode("latin-1").rstrip("\r\n")
        command, _, argument = line.partition(" ")
        command = command.upper()
        if command == "USER":
            reply("331 password please")
        elif command == "PASS":
            reply("230 logged in")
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
            reply("150 send it")
            data, _ = data_listener.accept()
            if mode == "never-read":
                threading.Event().wait()  # holds the connection, reads nothing, says nothing
            body = b""
            while True:
                chunk = data.recv(65536)
                if not chunk:
                    break
                body += chunk
            data.close()
            if mode == "never-complete":
                threading.Event().wait()
            files[argument] = body
            reply("226 stored")
        elif command == "SIZE":
            if argument in files:
                reply("213 %d" % len(files[argument]))
            else:
                reply("550 no such file")
        elif command == "REST":
            reply("350 ok")
        elif command == "RNFR":
            rename_from = argument
            reply("350 ready for RNTO")
        elif command == "RNTO":
            files[argument] = files.pop(rename_from, b"")
            reply("250 renamed")
        elif command == "DELE":
            files.pop(argument, None)
            reply("250 deleted")
        elif command == "QUIT":
            if mode == "silent-quit":
                threading.Event().wait()
            reply("221 bye")
            break
        else:
            reply("502 not here")
    conn.close()


def main():
    if len(sys.argv) != 2 or sys.argv[1] not in ("never-read", "never-complete", "silent-quit"):
        sys.exit(__doc__)
    mode = sys.argv[1]
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    print(listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve_client, args=(conn, mode), daemon=True).start()


if __name__ == "__main__":
    main()
