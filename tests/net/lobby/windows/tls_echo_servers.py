#!/usr/bin/env python3
"""TLS echo servers on loopback for the Windows TLS test, which runs under Wine.

Usage: tls_echo_servers.py CERT_DIR COMMAND...

Starts one server per certificate of CERT_DIR (good, wrong_host, unknown_ca,
expired) on ports the system picks, then runs COMMAND with the CA file and
the four ports appended, and exits with its status. Each connection gets
back what it sends until it closes. A handshake the client refuses only ends
that connection.
"""
import os
import socket
import ssl
import subprocess
import sys
import threading

NAMES = ["good", "wrong_host", "unknown_ca", "expired"]


def serve_connection(context, conn):
    try:
        with context.wrap_socket(conn, server_side=True) as tls:
            tls.settimeout(60)
            while True:
                data = tls.recv(65536)
                if not data:
                    break
                tls.sendall(data)
    except (ssl.SSLError, OSError):
        pass


def serve(context, listener):
    while True:
        try:
            conn, _ = listener.accept()
        except OSError:
            return
        threading.Thread(target=serve_connection, args=(context, conn), daemon=True).start()


def main():
    cert_dir, command = sys.argv[1], sys.argv[2:]
    ports = []
    for name in NAMES:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.minimum_version = ssl.TLSVersion.TLSv1_2
        context.load_cert_chain(os.path.join(cert_dir, name + ".pem"), os.path.join(cert_dir, name + ".key"))
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(16)
        ports.append(str(listener.getsockname()[1]))
        threading.Thread(target=serve, args=(context, listener), daemon=True).start()
    ca = os.path.join(cert_dir, "ca.pem")
    sys.stdout.flush()
    result = subprocess.run(command + [ca] + ports)
    sys.exit(result.returncode)


if __name__ == "__main__":
    main()
