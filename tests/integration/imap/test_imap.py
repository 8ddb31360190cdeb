#!/usr/bin/python3
"""Runs the program's IMAP client (through imap_probe) against the IMAP peer on 127.0.0.1.

Usage: test_imap.py --probe PATH [TestCaseName ...]
"""
import importlib.util
import json
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import unittest
import warnings

HERE = os.path.dirname(os.path.abspath(__file__))


def load(name, path):
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


peers = load("imap_peer", os.path.join(HERE, "..", "..", "..", "scripts", "test-imap-server.py"))

PROBE = None
PKI = None


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


def make_pki(folder):
    """A throw-away CA with certificates for 127.0.0.1/localhost and for another name, and a self-signed one."""
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
            "-subj", "/CN=Quillstone test CA", cwd=folder)
    for name, san in (("server", "IP:127.0.0.1,DNS:localhost"), ("wrong", "DNS:wrong.example")):
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{name}.key", "-out", f"{name}.csr",
                "-subj", f"/CN={name}", cwd=folder)
        with open(os.path.join(folder, f"{name}.ext"), "w") as f:
            f.write(f"subjectAltName={san}\n")
        openssl("x509", "-req", "-in", f"{name}.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                "-out", f"{name}.pem", "-days", "2", "-extfile", f"{name}.ext", cwd=folder)
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "self.key", "-out", "self.pem", "-days",
            "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", cwd=folder)
    pki = {n: (os.path.join(folder, f"{n}.pem"), os.path.join(folder, f"{n}.key")) for n in ("server", "wrong", "self")}
    pki["ca"] = os.path.join(folder, "ca.pem")
    return pki


def run(port, steps=(), security="starttls", username="user", password="pass", host="127.0.0.1", **timeouts):
    payload = {"settings": {"host": host, "port": port, "security": security, "username": username},
               "password": password, "steps": list(steps), **timeouts}
    env = dict(os.environ, SSL_CERT_FILE=PKI["ca"])
    env.pop("SSL_CERT_DIR", None)
    out = subprocess.run([PROBE], input=json.dumps(payload).encode(), capture_output=True, env=env, timeout=120)
    assert out.returncode == 0, out.stderr.decode()
    return json.loads(out.stdout)


def message(uid):
    return (f"From: Sender {uid} <s{uid}@example.com>\r\nSubject: number {uid}\r\n\r\n"
            f"body of {uid}\r\n.\r\n{{5}}\r\n").encode()


def mailbox(uids, uidvalidity=42, seen=()):
    return peers.Mailbox([(u, ("\\Seen",) if u in seen else (), message(u)) for u in uids], uidvalidity)


class PeerCase(unittest.TestCase):
    def peer(self, mode="starttls", cert="server", **kwargs):
        cert_file, key_file = PKI[cert]
        p = peers.start_peer(mode=mode, cert=cert_file, key=key_file, **kwargs)
        self.addCleanup(p.stop)
        return p

    def assertOk(self, result):
        self.assertTrue(result["ok"], result)
        return result["results"]

    def assertError(self, result, text):
        self.assertFalse(result["ok"], result)
        self.assertEqual(result["error"], text)

    def assertErrorStarts(self, result, prefix):
        self.assertFalse(result["ok"], result)
        self.assertTrue(result["error"].startswith(prefix), result["error"])


class Session(PeerCase):
    def test_whole_pass_sends_exactly_the_needed_commands(self):
        peer = self.peer(mailboxes={"INBOX": mailbox(range(1, 251), seen={3, 7})})
        uidvalidity, uids, unseen, fetched, _ = self.assertOk(run(peer.port, [
            {"select": "INBOX"}, {"search": "all"}, {"search": "unseen"}, {"fetch": "searched"}, {"logout": True}]))
        self.assertEqual(uidvalidity, 42)
        self.assertEqual(uids, list(range(1, 251)))
        self.assertEqual(len(unseen), 248)
        self.assertEqual([m["uid"] for m in fetched], sorted(unseen))
        self.assertEqual(bytes.fromhex(fetched[0]["raw_hex"]), message(1))
        self.assertTrue(all(not m["seen"] for m in fetched))
        self.assertEqual(peer.names(), ["STARTTLS", "LOGIN", "SELECT", "UID SEARCH", "UID SEARCH", "UID FETCH",
                                        "LOGOUT"])
        fetch_args = peer.commands[5][1]
        self.assertEqual(fetch_args, [b"1:2,4:6,8:250", b"(UID FLAGS BODY.PEEK[])"])

    def test_large_mailbox_search_and_sets_split_into_bounded_commands(self):
        uids = list(range(1, 20001, 2))  # 10,000 messages, no two UIDs adjacent
        peer = self.peer(mode="tls", mailboxes={"INBOX": mailbox(uids)})
        wanted = uids[::10]
        found, fetched = self.assertOk(run(peer.port, [{"select": "INBOX"}, {"search": "all"}, {"fetch": wanted}],
                                           security="tls"))[1:]
        self.assertEqual(found, uids)
        self.assertEqual([m["uid"] for m in fetched], wanted)
        sets = [args[0] for name, args in peer.commands if name == "UID FETCH"]
        self.assertGreater(len(sets), 1)
        self.assertTrue(all(len(s) <= 900 for s in sets))
        self.assertEqual(sorted(int(u) for s in sets for u in s.split(b",")), wanted)

    def test_unsafe_strings_and_non_ascii_mailbox(self):
        user, password = 'odd "user" \\ name', "pä ss\r\nwörd"
        peer = self.peer(users={user: password}, mailboxes={"Entw&APw-rfe &- Ablage": mailbox([5], uidvalidity=None)})
        self.assertEqual(self.assertOk(run(peer.port, [{"select": "Entwürfe & Ablage"}], username=user,
                                           password=password)), [None])
        self.assertEqual(peer.literals, 1)  # only the password needed a literal
        self.assertEqual(peer.commands[1], ("LOGIN", [user.encode(), password.encode()]))

    def test_quotes_backslashes_and_line_breaks_stay_inside_their_string(self):
        # (user, password, folder as given, folder as the server names it, literals the client had to send)
        cases = (('a"b', 'p"a\\ss', 'Sent "Mail" \\ old', 'Sent "Mail" \\ old', 0),
                 ("u", "pass\r\nA2 DELETE INBOX", "INBOX", "INBOX", 1),
                 ("u\nA2 LOGOUT", "p", "Line\r\nA3 DELETE INBOX", "Line&AA0ACg-A3 DELETE INBOX", 1))
        for user, password, folder, wire_folder, literals in cases:
            with self.subTest(user=user, password=password, folder=folder):
                peer = self.peer(users={user: password}, mailboxes={wire_folder: mailbox([1])})
                self.assertOk(run(peer.port, [{"select": folder}, {"logout": True}], username=user,
                                  password=password))
                self.assertEqual(peer.names(), ["STARTTLS", "LOGIN", "SELECT", "LOGOUT"])
                self.assertEqual(peer.commands[1], ("LOGIN", [user.encode(), password.encode()]))
                self.assertEqual(peer.commands[2], ("SELECT", [wire_folder.encode()]))
                self.assertEqual(peer.literals, literals)

    def test_refusals_carry_the_server_words(self):
        peer = self.peer()
        self.assertError(run(peer.port, password="wrong"),
                         "IMAP authentication failed: the server answered NO: [AUTHENTICATIONFAILED] "
                         "Authentication failed.")
        self.assertEqual(self.assertOk(run(peer.port, [{"select": "INBOX"}, {"search": "all"}, {"fetch": []}])),
                         [1, [], []])
        result = run(peer.port, [{"select": "Nope"}])
        self.assertError(result, "the server answered NO: Mailbox doesn't exist: Nope")

    def test_security_words_are_checked_after_the_connection(self):
        peer = self.peer()
        for word in ("none", "TLS", ""):
            self.assertError(run(peer.port, security=word), "Unsupported IMAP security mode: " + word)
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            closed = s.getsockname()[1]
        self.assertError(run(closed, security="none", connect_ms=2000),
                         "Unable to connect to the IMAP server within 2 seconds: Connection refused")

    def test_name_with_several_addresses(self):
        # localhost may resolve to ::1 first, where nothing listens; the next address is tried.
        peer = self.peer()
        self.assertOk(run(peer.port, host="localhost"))


class Tls(PeerCase):
    def test_implicit_tls_words(self):
        peer = self.peer(mode="tls")
        for word in ("tls", "ssl"):
            self.assertOk(run(peer.port, [{"select": "INBOX"}], security=word))
        self.assertEqual(peer.names(), ["LOGIN", "SELECT"] * 2)

    def test_untrusted_certificates_are_refused(self):
        for cert in ("wrong", "self"):
            tls = self.peer(mode="tls", cert=cert)
            self.assertErrorStarts(run(tls.port, security="tls"),
                                   "Unable to establish IMAP TLS: certificate verify failed: ")
            starttls = self.peer(cert=cert)
            self.assertErrorStarts(run(starttls.port), "Unable to establish IMAP STARTTLS: certificate verify failed: ")
            self.assertNotIn("LOGIN", starttls.names())

    def test_old_protocol_versions_are_refused(self):
        peer = self.peer(mode="tls")
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            peer.context.maximum_version = ssl.TLSVersion.TLSv1_1
        peer.context.set_ciphers("DEFAULT:@SECLEVEL=0")
        self.assertErrorStarts(run(peer.port, security="tls"), "Unable to establish IMAP TLS: ")


class Misbehaviour(PeerCase):
    def test_greeting_failures(self):
        silent = self.peer(greeting=None)
        self.assertError(run(silent.port, io_ms=700),
                         "Unable to read the IMAP server greeting: timed out after 700 ms waiting for the server")
        bye = self.peer(greeting="* BYE Too many connections")
        self.assertError(run(bye.port),
                         "Unable to read the IMAP server greeting: the server refused the connection: "
                         "Too many connections")
        smtp = self.peer(greeting="220 mail.example.com ESMTP")
        self.assertErrorStarts(run(smtp.port), "Unable to read the IMAP server greeting: the server sent a response")

    def test_starttls_never_falls_back_to_plain_login(self):
        refused = self.peer(starttls_reply="NO STARTTLS unavailable")
        self.assertError(run(refused.port),
                         "Unable to establish IMAP STARTTLS: the server answered NO: STARTTLS unavailable")
        injected = self.peer(after_starttls_ok=b"* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] injected\r\n")
        self.assertError(run(injected.port),
                         "Unable to establish IMAP STARTTLS: the server sent data before the TLS handshake")
        self.assertEqual(refused.names() + injected.names(), ["STARTTLS", "STARTTLS"])

    def test_fetch_answers_in_any_order_or_pieces(self):
        # The peer also reports a flag change of message 15 on its own: without a body, it is left out.
        for order in ("reverse", "split"):
            peer = self.peer(fetch_order=order, mailboxes={"INBOX": mailbox([3, 9, 12, 15], seen={9})})
            fetched = self.assertOk(run(peer.port, [{"select": "INBOX"}, {"fetch": [3, 9, 12]}]))[1]
            expected = [12, 9, 3] if order == "reverse" else [3, 9, 12]
            self.assertEqual([m["uid"] for m in fetched], expected, order)
            self.assertEqual({m["uid"]: m["seen"] for m in fetched}, {3: False, 9: True, 12: False}, order)
            self.assertEqual([bytes.fromhex(m["raw_hex"]) for m in fetched], [message(u) for u in expected], order)

    def test_huge_literal_is_refused_before_it_is_read(self):
        peer = self.peer(huge_literal=200 * 1024 * 1024, mailboxes={"INBOX": mailbox([1])})
        self.assertError(run(peer.port, [{"select": "INBOX"}, {"fetch": [1]}]),
                         "the server sent a literal of 209715200 bytes, more than the limit of 128 MiB")


def main():
    global PROBE, PKI
    args = sys.argv[1:]
    if len(args) < 2 or args[0] != "--probe":
        sys.exit(__doc__)
    PROBE = args[1]
    with tempfile.TemporaryDirectory(prefix="quill-imap-") as folder:
        PKI = make_pki(folder)
        suite = unittest.TestSuite()
        loader = unittest.TestLoader()
        for name in args[2:] or ["Session", "Tls", "Misbehaviour"]:
            suite.addTests(loader.loadTestsFromTestCase(globals()[name]))
        result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
