#!/usr/bin/python3
"""SMTP test peers on 127.0.0.1 for the integration tests.

`start_peer(...)` runs an aiosmtpd server (plain, implicit TLS or STARTTLS, with or without AUTH, with replies
injected at chosen steps) and keeps every message it accepts. `start_raw_peer(...)` runs a scripted socket
server for misbehaviour aiosmtpd cannot show (silence, data sent ahead of a TLS handshake). Both bind a port
picked at run time and stop when their `stop()` is called or the process ends.

Run directly, it serves one plain peer and prints its port: test-smtp-server.py [--auth] [--spool DIR]
(--spool writes every accepted message to DIR as 1.eml, 2.eml, ... for tests that drive another process).
"""
import os
import socket
import ssl
import sys
import threading
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Recorder:
    """Accepts messages and records them; `inject` maps a step ("MAIL", "RCPT", "DATA") to a reply."""

    def __init__(self, inject=None, spool=None):
        self.inject = dict(inject or {})
        self.spool = spool
        self.messages = []  # dicts: mail_from, rcpt_tos, content (bytes)
        self.logins = []  # (mechanism, user, password)

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if "MAIL" in self.inject:
            return self.inject["MAIL"]
        envelope.mail_from = address
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if "RCPT" in self.inject:
            return self.inject["RCPT"]
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if "DATA" in self.inject:
            return self.inject["DATA"]
        self.messages.append(
            {"mail_from": envelope.mail_from, "rcpt_tos": list(envelope.rcpt_tos), "content": envelope.content,
             "host_name": session.host_name})
        if self.spool:
            # Written under a temporary name first, so a reader never sees half a message.
            final = os.path.join(self.spool, f"{len(self.messages)}.eml")
            with open(final + ".part", "wb") as f:
                f.write(envelope.content)
            os.rename(final + ".part", final)
        return "250 Message accepted for delivery"

    def authenticator(self, users):
        def check(server, session, envelope, mechanism, auth_data):
            user = auth_data.login.decode()
            password = auth_data.password.decode()
            self.logins.append((mechanism, user, password))
            return AuthResult(success=users.get(user) == password, handled=False)
        return check


class Peer:
    def __init__(self, controller, recorder, port):
        self.controller = controller
        self.recorder = recorder
        self.port = port

    def stop(self):
        self.controller.stop()


def start_peer(mode="plain", users=None, mechanisms=("PLAIN", "LOGIN"), inject=None, cert=None, key=None, spool=None):
    """mode: "plain", "tls" (implicit) or "starttls". users: {name: password} to offer AUTH; None offers none."""
    recorder = Recorder(inject, spool)
    kwargs = {}
    context = None
    if cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(cert, key)
    if mode == "tls":
        kwargs["ssl_context"] = context
    elif mode == "starttls":
        kwargs["tls_context"] = context
        kwargs["require_starttls"] = True
    if users is not None:
        kwargs["authenticator"] = recorder.authenticator(users)
        kwargs["auth_require_tls"] = False
        kwargs["auth_exclude_mechanism"] = [m for m in ("PLAIN", "LOGIN") if m not in mechanisms]
    port = free_port()
    # A fixed server name: without one aiosmtpd looks up the machine's name on every connection, which waits on
    # DNS where /etc/hosts has no line for it.
    controller = Controller(recorder, hostname="127.0.0.1", server_hostname="smtp.test", port=port, ready_timeout=10,
                            **kwargs)
    if mode == "tls":
        # The controller's own readiness probe does not speak implicit TLS; knock with a handshake instead.
        # This is the peer checking itself, so its own certificate need not be verified here.
        def knock():
            probe = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
            probe.check_hostname = False
            probe.verify_mode = ssl.CERT_NONE
            with socket.create_connection(("127.0.0.1", port), 2) as raw, probe.wrap_socket(raw) as s:
                s.recv(1024)
        controller._trigger_server = knock
    controller.start()
    return Peer(controller, recorder, port)


class RawPeer:
    """Sends `script` lines: a str is sent as it is; a callable gets each received line and returns a reply."""

    def __init__(self, greeting, on_line=None, lifetime=60):
        self.greeting = greeting
        self.on_line = on_line
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(4)
        self.port = self.sock.getsockname()[1]
        self.deadline = time.monotonic() + lifetime
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        self.sock.settimeout(0.2)
        while time.monotonic() < self.deadline:
            try:
                conn, _ = self.sock.accept()
            except (socket.timeout, OSError):
                if self.sock.fileno() < 0:
                    return
                continue
            threading.Thread(target=self._talk, args=(conn,), daemon=True).start()

    def _talk(self, conn):
        with conn:
            conn.settimeout(1)
            if self.greeting:
                conn.sendall(self.greeting.encode())
            buf = b""
            while time.monotonic() < self.deadline:
                try:
                    data = conn.recv(4096)
                except socket.timeout:
                    continue
                except OSError:
                    return
                if not data:
                    return
                buf += data
                while b"\n" in buf and self.on_line:
                    line, buf = buf.split(b"\n", 1)
                    reply = self.on_line(line.rstrip(b"\r").decode(errors="replace"))
                    if reply:
                        conn.sendall(reply.encode())

    def stop(self):
        self.deadline = 0
        self.sock.close()


def start_raw_peer(greeting, on_line=None):
    return RawPeer(greeting, on_line)


if __name__ == "__main__":
    spool = sys.argv[sys.argv.index("--spool") + 1] if "--spool" in sys.argv else None
    peer = start_peer(users={"user": "pass"} if "--auth" in sys.argv else None, spool=spool)
    print(peer.port, flush=True)
    try:
        sys.stdin.read()
    finally:
        peer.stop()
