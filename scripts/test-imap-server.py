#!/usr/bin/python3
"""A small IMAP peer on 127.0.0.1 for the integration tests.

`start_peer(...)` serves the commands the program sends (STARTTLS, LOGIN, SELECT, UID SEARCH, UID FETCH,
LOGOUT) over plain TCP, implicit TLS or STARTTLS, from mailboxes held in memory, and records every command
it receives with its literals. Options make it misbehave the ways a client must survive: no greeting, a BYE
greeting, STARTTLS refused, bytes sent right after the STARTTLS OK, FETCH answers in another order or split
over several responses, and a literal larger than any message. It binds a port picked at run time and stops
when `stop()` is called, after `lifetime` seconds, or when the process ends.

Run directly, it serves one plain peer with user "user"/"pass" and three messages, and prints its port.
"""
import re
import socket
import ssl
import sys
import threading
import time


class Mailbox:
    def __init__(self, messages=(), uidvalidity=1):
        # messages: list of (uid, flags tuple, raw bytes), ascending by uid
        self.messages = sorted(messages, key=lambda m: m[0])
        self.uidvalidity = uidvalidity


def tokens(data):
    """Splits a command's arguments: atoms, quoted strings (unescaped) and literals (already bytes)."""
    out, i = [], 0
    while i < len(data):
        c = data[i:i + 1]
        if c == b" ":
            i += 1
        elif c == b'"':
            j, buf = i + 1, b""
            while data[j:j + 1] != b'"':
                if data[j:j + 1] == b"\\":
                    j += 1
                buf += data[j:j + 1]
                j += 1
            out.append(buf)
            i = j + 1
        elif isinstance(c, bytes) and c == b"\x00":  # literal placeholder, see Peer._read_command
            n = int(data[i + 1:data.index(b"\x00", i + 1)])
            start = data.index(b"\x00", i + 1) + 1
            out.append(data[start:start + n])
            i = start + n
        elif c == b"(":
            j = data.index(b")", i)
            out.append(data[i:j + 1])
            i = j + 1
        else:
            j = i
            while j < len(data) and data[j:j + 1] != b" ":
                j += 1
            out.append(data[i:j])
            i = j
    return out


def uid_set(text, highest):
    """The UIDs an IMAP set names: "1:5,7,9:*"."""
    uids = set()
    for part in text.split(","):
        if ":" in part:
            a, b = part.split(":")
            a = highest if a == "*" else int(a)
            b = highest if b == "*" else int(b)
            uids.update(range(min(a, b), max(a, b) + 1))
        else:
            uids.add(highest if part == "*" else int(part))
    return uids


class Peer:
    def __init__(self, mode="plain", users=None, mailboxes=None, cert=None, key=None, greeting="* OK test peer ready",
                 starttls_reply=None, after_starttls_ok=b"", fetch_order="normal", huge_literal=None,
                 lifetime=120):
        self.mode = mode
        self.users = users if users is not None else {"user": "pass"}
        self.mailboxes = mailboxes if mailboxes is not None else {"INBOX": Mailbox()}
        self.greeting = greeting
        self.starttls_reply = starttls_reply
        self.after_starttls_ok = after_starttls_ok
        self.fetch_order = fetch_order
        self.huge_literal = huge_literal
        self.commands = []  # (name, [arguments as bytes]) per received command
        self.literals = 0  # synchronising literals received
        self.context = None
        if cert:
            self.context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
            self.context.load_cert_chain(cert, key)
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.deadline = time.monotonic() + lifetime
        threading.Thread(target=self._serve, daemon=True).start()

    def names(self):
        return [name for name, _ in self.commands]

    def stop(self):
        self.deadline = 0
        self.sock.close()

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
        try:
            conn.settimeout(5)
            if self.mode == "tls":
                conn = self.context.wrap_socket(conn, server_side=True)
            Session(self, conn).run()
        except (OSError, ssl.SSLError, ValueError):
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass


class Session:
    def __init__(self, peer, conn):
        self.peer = peer
        self.conn = conn
        self.buf = b""
        self.selected = None

    def send(self, data):
        self.conn.sendall(data if isinstance(data, bytes) else data.encode())

    def _line(self):
        while b"\r\n" not in self.buf:
            if time.monotonic() > self.peer.deadline:
                raise OSError("peer stopped")
            try:
                data = self.conn.recv(65536)
            except socket.timeout:
                continue
            if not data:
                raise OSError("closed")
            self.buf += data
        line, self.buf = self.buf.split(b"\r\n", 1)
        return line

    def _bytes(self, n):
        while len(self.buf) < n:
            data = self.conn.recv(65536)
            if not data:
                raise OSError("closed")
            self.buf += data
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def _read_command(self):
        """One command with its synchronising literals, literals marked as NUL<size>NUL<bytes>."""
        data = self._line()
        while True:
            m = re.search(rb"\{(\d+)\}$", data)
            if not m:
                return data
            n = int(m.group(1))
            self.send("+ go ahead\r\n")
            self.peer.literals += 1
            data = data[:m.start()] + b"\x00" + str(n).encode() + b"\x00" + self._bytes(n) + self._line()

    def run(self):
        if self.peer.greeting is None:
            while time.monotonic() < self.peer.deadline:
                time.sleep(0.1)
            return
        self.send(self.peer.greeting + "\r\n")
        if self.peer.greeting.startswith("* BYE"):
            return
        while True:
            data = self._read_command()
            parts = data.split(b" ", 2)
            tag = parts[0].decode()
            name = parts[1].decode().upper() if len(parts) > 1 else ""
            rest = parts[2] if len(parts) > 2 else b""
            if name == "UID":
                sub, _, rest = rest.partition(b" ")
                name = "UID " + sub.decode().upper()
            args = tokens(rest)
            self.peer.commands.append((name, args))
            handler = getattr(self, "do_" + name.replace(" ", "_"), None)
            if handler is None:
                self.send(f"{tag} BAD unknown command\r\n")
                continue
            if handler(tag, args) == "close":
                return

    def do_STARTTLS(self, tag, args):
        if self.peer.starttls_reply:
            self.send(f"{tag} {self.peer.starttls_reply}\r\n")
            return
        self.send(f"{tag} OK begin TLS now\r\n".encode() + self.peer.after_starttls_ok)
        self.conn = self.peer.context.wrap_socket(self.conn, server_side=True)
        self.buf = b""

    def do_LOGIN(self, tag, args):
        user, password = (a.decode("utf-8", "replace") for a in args)
        if self.peer.users.get(user) == password:
            self.send(f"{tag} OK logged in\r\n")
        else:
            self.send(f"{tag} NO [AUTHENTICATIONFAILED] Authentication failed.\r\n")

    def do_SELECT(self, tag, args):
        box = self.peer.mailboxes.get(args[0].decode())
        if box is None:
            self.send(f"{tag} NO Mailbox doesn't exist: {args[0].decode()}\r\n")
            return
        self.selected = box
        self.send(f"* {len(box.messages)} EXISTS\r\n* 0 RECENT\r\n* FLAGS (\\Seen \\Flagged \\Deleted)\r\n")
        if box.uidvalidity is not None:
            self.send(f"* OK [UIDVALIDITY {box.uidvalidity}] UIDs valid\r\n")
        self.send(f"{tag} OK [READ-WRITE] Select completed.\r\n")

    def do_UID_SEARCH(self, tag, args):
        key = args[0].decode().upper()
        uids = [str(m[0]) for m in self.selected.messages if key == "ALL" or "\\Seen" not in m[1]]
        self.send("* SEARCH" + "".join(" " + u for u in uids) + "\r\n")
        self.send(f"{tag} OK Search completed.\r\n")

    def do_UID_FETCH(self, tag, args):
        messages = self.selected.messages
        wanted = uid_set(args[0].decode(), messages[-1][0] if messages else 0)
        chosen = [(i + 1, m) for i, m in enumerate(messages) if m[0] in wanted]
        if self.peer.fetch_order == "reverse":
            chosen.reverse()
        with_body = b"BODY" in args[1].upper() if len(args) > 1 else True
        for seq, (uid, flags, raw) in chosen:
            flag_text = " ".join(flags)
            if not with_body:
                self.send(f"* {seq} FETCH (UID {uid} FLAGS ({flag_text}))\r\n")
                continue
            if self.peer.huge_literal:
                self.send(f"* {seq} FETCH (UID {uid} BODY[] {{{self.peer.huge_literal}}}\r\n")
                return "close"
            if self.peer.fetch_order == "split":
                self.send(f"* {seq} FETCH (FLAGS ({flag_text}))\r\n")
                self.send(f"* {seq} FETCH (BODY[] {{{len(raw)}}}\r\n".encode() + raw + f" UID {uid})\r\n".encode())
            else:
                self.send(f"* {seq} FETCH (UID {uid} FLAGS ({flag_text}) BODY[] {{{len(raw)}}}\r\n".encode() + raw +
                          b")\r\n")
        # A flag change the server reports on its own: no body, so the client leaves it out.
        if messages and self.peer.fetch_order != "normal":
            self.send(f"* {len(messages)} FETCH (UID {messages[-1][0]} FLAGS (\\Seen))\r\n".encode())
        self.send(f"{tag} OK Fetch completed.\r\n")

    def do_LOGOUT(self, tag, args):
        self.send(f"* BYE Logging out\r\n{tag} OK Logout completed.\r\n")
        return "close"


def start_peer(**kwargs):
    return Peer(**kwargs)


if __name__ == "__main__":
    msgs = [(n, ("\\Seen",) if n == 1 else (), f"Subject: message {n}\r\n\r\nbody {n}\r\n".encode()) for n in (1, 2, 3)]
    peer = start_peer(mailboxes={"INBOX": Mailbox(msgs, 7)})
    print(peer.port, flush=True)
    try:
        sys.stdin.read()
    finally:
        peer.stop()
