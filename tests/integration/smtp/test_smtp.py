#!/usr/bin/python3
"""Sends through smtp_probe (the program's own send path) to peers on 127.0.0.1 and checks what they got.

Usage: test_smtp.py --probe PATH [TestCaseName ...]
"""
import email
import email.header
import email.policy
import importlib.util
import json
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTS = os.path.join(HERE, "..", "..", "..", "scripts")
spec = importlib.util.spec_from_file_location("smtp_peer", os.path.join(SCRIPTS, "test-smtp-server.py"))
peers = importlib.util.module_from_spec(spec)
spec.loader.exec_module(peers)
sys.path.insert(0, HERE)
import postfix_peer  # noqa: E402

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
    return {n: (os.path.join(folder, f"{n}.pem"), os.path.join(folder, f"{n}.key")) for n in ("server", "wrong", "self")} | {
        "ca": os.path.join(folder, "ca.pem")}


def account(port, security="none", username="", **extra):
    a = {"host": "127.0.0.1", "port": port, "security": security, "username": username,
         "from_email": "sender@example.org", "from_name": "Sender"}
    a.update(extra)
    return a


def message(**extra):
    m = {"to_email": "to@example.com", "subject": "Hello", "text_body": "Hi there"}
    m.update(extra)
    return m


def send(acct, msg=None, password="", timeout_ms=5000, verification=None, wrapper=()):
    payload = {"account": acct, "password": password, "timeout_ms": timeout_ms}
    if verification:
        payload["verification"] = verification
    else:
        payload["email"] = msg or message()
    env = dict(os.environ, SSL_CERT_FILE=PKI["ca"])
    env.pop("SSL_CERT_DIR", None)
    out = subprocess.run([*wrapper, PROBE], input=json.dumps(payload).encode(), capture_output=True, env=env, timeout=120)
    assert out.returncode == 0, out.stderr.decode()
    return json.loads(out.stdout)


def parsed(peer, index=0):
    return email.message_from_bytes(peer.recorder.messages[index]["content"], policy=email.policy.default)


OK = "Code { severity: PositiveCompletion, category: MailSystem, detail: Zero }"


class PeerCase(unittest.TestCase):
    def peer(self, *args, **kwargs):
        p = peers.start_peer(*args, **kwargs)
        self.addCleanup(p.stop)
        return p

    def raw(self, greeting, on_line=None):
        p = peers.start_raw_peer(greeting, on_line)
        self.addCleanup(p.stop)
        return p

    def assertSent(self, result):
        self.assertEqual(result, {"ok": True, "text": OK, "retryable": False})

    def assertFailed(self, result, text, retryable):
        self.assertFalse(result["ok"], result)
        self.assertEqual(result["text"], text)
        self.assertEqual(result["retryable"], retryable)


class Delivery(PeerCase):
    def test_full_message_arrives_intact(self):
        peer = self.peer(users={"u": "p"})
        data = bytes(range(256)) + b"\r\n.\r\n\n.\r\x00end"
        msg = message(
            recipient_name="Zoë Ä, \"Boss\"", subject="Grüße – a very long subject " + "x" * 120,
            cc_emails=["cc@example.com"], bcc_emails=["hidden@example.com"],
            text_body="line one\n.\n..dot line\r\nnon-ASCII: ünïcödé\r" + "y" * 1200,
            html_body="<p>Hello <b>there</b></p>", message_id="  <id-1@example.org> ",
            attachments=[{"filename": "résumé ünïcode.bin", "content_type": "application/octet-stream; x-a=\"1 2\"",
                          "data_hex": data.hex()},
                         {"filename": "notes.txt", "content_type": "text/plain", "data_hex": b"a\nb\r\nc".hex()}])
        self.assertSent(send(account(peer.port, username="u", reply_to_email="reply@example.org",
                                     from_name="Jöhn Q. Doe"), msg, password="p"))
        rec = peer.recorder.messages[0]
        self.assertEqual(rec["mail_from"], "sender@example.org")
        self.assertEqual(rec["rcpt_tos"], ["to@example.com", "cc@example.com", "hidden@example.com"])
        m = parsed(peer)
        self.assertIsNone(m["Bcc"])
        self.assertNotIn(b"hidden@example.com", rec["content"])
        self.assertEqual(m["From"].addresses[0].display_name, "Jöhn Q. Doe")
        self.assertEqual(m["From"].addresses[0].addr_spec, "sender@example.org")
        self.assertEqual(m["To"].addresses[0].display_name, "Zoë Ä, \"Boss\"")
        self.assertEqual(m["To"].addresses[0].addr_spec, "to@example.com")
        self.assertEqual(m["Cc"], "cc@example.com")
        self.assertEqual(m["Reply-To"], "reply@example.org")
        self.assertEqual(m["Subject"], msg["subject"])
        self.assertEqual(m["Message-ID"], "<id-1@example.org>")
        self.assertEqual(m["MIME-Version"], "1.0")
        self.assertIsNotNone(m["Date"].datetime)
        self.assertEqual(m.get_content_type(), "multipart/mixed")
        alt, first, second = m.get_payload()
        self.assertEqual(alt.get_content_type(), "multipart/alternative")
        text, html = alt.get_payload()
        self.assertEqual((text.get_content_type(), text.get_content_charset()), ("text/plain", "utf-8"))
        self.assertEqual(text.get_content().replace("\r\n", "\n"),
                         "line one\n.\n..dot line\nnon-ASCII: ünïcödé\n" + "y" * 1200)
        self.assertEqual(html.get_content_type(), "text/html")
        self.assertEqual(html.get_content().rstrip("\r\n"), "<p>Hello <b>there</b></p>")
        self.assertEqual(first.get_content_disposition(), "attachment")
        self.assertEqual(first.get_filename(), "résumé ünïcode.bin")
        self.assertEqual(first.get_param("x-a"), "1 2")
        self.assertEqual(first.get_payload(decode=True), data)
        self.assertEqual(second.get_payload(decode=True), b"a\nb\r\nc")

    def test_minimal_message_shape_and_generated_id(self):
        peer = self.peer()
        self.assertSent(send(account(peer.port), message(text_body="", html_body="  \n ")))
        m = parsed(peer)
        (alt,) = m.get_payload()
        (text,) = alt.get_payload()
        self.assertEqual(text.get_content_type(), "text/plain")
        self.assertEqual(text.get_content(), "")
        self.assertRegex(m["Message-ID"], r"^<[A-Za-z0-9]{36}@example\.org>$")
        self.assertIsNone(m["Reply-To"])

    def test_text_parts_decode_to_crlf_line_ends(self):
        # Base64 (the encoding of most non-ASCII bodies) keeps the bytes it is given, so the text is made CRLF
        # before encoding, as the other encodings are on the wire.
        peer = self.peer()
        bodies = ("中文正文\n第二行\r\n第三行\r结束", "Grüße\nzweite Zeile\n", "plain ascii\nline two\r\nthree\rfour",
                  "x" * 1200 + "\nlong line")
        for body in bodies:
            self.assertSent(send(account(peer.port), message(text_body=body, html_body=f"<p>{body}</p>")))
        encodings = set()
        for i, body in enumerate(bodies):
            text, html = parsed(peer, i).get_payload()[0].get_payload()
            for part, source in ((text, body), (html, f"<p>{body}</p>")):
                with self.subTest(body=body[:16], part=part.get_content_type()):
                    encodings.add(part["Content-Transfer-Encoding"] or "7bit")
                    decoded = part.get_payload(decode=True).decode("utf-8")
                    self.assertEqual(decoded, re.sub(r"\r\n|\r|\n", "\r\n", source))
        self.assertEqual(encodings, {"base64", "quoted-printable", "7bit"})

    def test_display_names_keep_their_spaces(self):
        peer = self.peer()
        names = ("  Leading", "Trailing  ", "Double  space", ' "Quoted" \\ name ', " Zoë")
        long_name = " " + "长" * 30 + " "
        for name in names + (long_name,):
            self.assertSent(send(account(peer.port, from_name=name), message(recipient_name=name)))
        for i, name in enumerate(names):
            with self.subTest(name=name):
                m = parsed(peer, i)
                self.assertEqual(m["From"].addresses[0].display_name, name)
                self.assertEqual(m["From"].addresses[0].addr_spec, "sender@example.org")
                self.assertEqual(m["To"].addresses[0].display_name, name)
        # A long name takes several encoded words. Python's address parser keeps the folding space between
        # adjacent encoded words, which RFC 2047 says to drop, so this one is read with the header decoder.
        raw = email.message_from_bytes(peer.recorder.messages[len(names)]["content"])["From"]
        phrase, address = raw.rsplit(" <", 1)
        self.assertEqual(address, "sender@example.org>")
        self.assertGreater(phrase.count("=?utf-8?b?"), 1)
        self.assertEqual(b"".join(part for part, _ in email.header.decode_header(phrase)).decode(), long_name)

    def test_header_injection_through_names_yields_no_bcc(self):
        peer = self.peer()
        self.assertSent(send(account(peer.port, from_name="A\r\nBcc: x@y.z"),
                             message(recipient_name="X\r\nBcc: a@b", subject="S\r\nBcc: c@d")))
        m = parsed(peer)
        self.assertIsNone(m["Bcc"])
        self.assertEqual(peer.recorder.messages[0]["rcpt_tos"], ["to@example.com"])
        self.assertEqual(m["To"].addresses[0].addr_spec, "to@example.com")

    def test_auth_plain_and_login(self):
        for mechanisms, used in ((("PLAIN", "LOGIN"), "PLAIN"), (("LOGIN",), "LOGIN")):
            with self.subTest(mechanisms=mechanisms):
                peer = self.peer(users={"user@x": "pä ss"}, mechanisms=mechanisms)
                self.assertSent(send(account(peer.port, username="user@x"), password="pä ss"))
                self.assertEqual(peer.recorder.logins, [(used, "user@x", "pä ss")])

    def test_credentials_and_addresses_never_break_a_command_line(self):
        # Whatever the user typed reaches the server as typed: AUTH carries it in base64, never as a line of its own.
        for user, password in (('q"uote\\back', 'p"a\\ss'), ("line\r\nMAIL FROM:<x@y.z>", "pass\r\nRSET"),
                               ("user@x", "pä ss: wörd")):
            for mechanism in ("PLAIN", "LOGIN"):
                with self.subTest(user=user, mechanism=mechanism):
                    peer = self.peer(users={user: password}, mechanisms=(mechanism,))
                    self.assertSent(send(account(peer.port, username=user), password=password))
                    self.assertEqual(peer.recorder.logins, [(mechanism, user, password)])
                    self.assertEqual(peer.recorder.messages[0]["rcpt_tos"], ["to@example.com"])
        # A NUL would shift PLAIN's fields: refused before AUTH, and nothing is sent.
        for user, password in (("us\0er", "p"), ("u", "pa\0ss")):
            with self.subTest(user=user, password=password):
                peer = self.peer(users={"u": "p"})
                self.assertFailed(send(account(peer.port, username=user), password=password),
                                  "SMTP delivery failed: internal client error: the user name or password holds a NUL "
                                  "character", False)
                self.assertEqual((peer.recorder.logins, peer.recorder.messages), ([], []))
        # An address with a line break never reaches MAIL FROM or RCPT TO.
        for acct, msg in ((account(0, from_email="s@example.org\r\nRCPT TO:<x@y.z>"), message()),
                          (account(0), message(to_email="to@example.com>\r\nRCPT TO:<x@y.z")),
                          (account(0), message(cc_emails=["cc@example.com\nDATA"]))):
            peer = self.peer()
            acct["port"] = peer.port
            result = send(acct, msg)
            self.assertFalse(result["ok"], result)
            self.assertTrue(result["text"].startswith("Invalid email address "), result)
            self.assertEqual(peer.recorder.messages, [])

    def test_refused_login(self):
        peer = self.peer(users={"u": "right"})
        result = send(account(peer.port, username="u"), password="wrong")
        self.assertFalse(result["ok"])
        self.assertTrue(result["text"].startswith("SMTP delivery failed: permanent error (535): "), result)
        self.assertFalse(result["retryable"])
        self.assertEqual(peer.recorder.messages, [])

    def test_without_auth_offer(self):
        peer = self.peer(users=None)
        # A named login cannot be proven to a server that offers no mechanism ...
        self.assertFailed(send(account(peer.port, username="u"), password="p"),
                          "SMTP delivery failed: internal client error: No compatible authentication mechanism was found",
                          False)
        # ... but with no login at all the server is an open relay on this computer, and the message goes.
        self.assertSent(send(account(peer.port)))

    def test_verification_and_test_messages(self):
        peer = self.peer()
        for code in ("SMTP-TEST", "000123"):
            result = send(account(peer.port, reply_to_email="help@example.org"),
                          verification={"recipient": "r@example.com", "code": code})
            self.assertEqual(result, {"ok": True, "text": OK})
        for i, code in enumerate(("SMTP-TEST", "000123")):
            m = parsed(peer, i)
            self.assertEqual(m["Subject"], "Your Quillstone SMTP verification code")
            self.assertEqual(m["Reply-To"], "help@example.org")
            text, html = m.get_payload()[0].get_payload()
            self.assertEqual(text.get_content().rstrip("\r\n"),
                             f"Your Quillstone SMTP verification code is {code}. It expires in 10 minutes.")
            self.assertIn(f"letter-spacing:6px;color:#8b5dff\">{code}</p>", html.get_content())
        bad = send(account(peer.port), verification={"recipient": " r@example.com", "code": "1"})
        self.assertEqual(bad, {"ok": False, "text": "Invalid email address  r@example.com: Invalid email user"})


class Tls(PeerCase):
    def test_implicit_tls_and_starttls(self):
        cert, key = PKI["server"]
        for mode, securities in (("tls", ("ssl", "tls")), ("starttls", ("starttls",))):
            peer = self.peer(mode, users={"u": "p"}, cert=cert, key=key)
            for security in securities:
                for host in ("127.0.0.1", "localhost"):
                    with self.subTest(security=security, host=host):
                        self.assertSent(send(account(peer.port, security, "u", host=host), password="p"))
            self.assertEqual(len(peer.recorder.messages), 2 * len(securities))

    def test_certificate_checks(self):
        for name in ("self", "wrong"):
            cert, key = PKI[name]
            for mode, security in (("tls", "ssl"), ("starttls", "starttls")):
                with self.subTest(cert=name, mode=mode):
                    peer = self.peer(mode, users={"u": "p"}, cert=cert, key=key)
                    result = send(account(peer.port, security, "u"), password="p")
                    self.assertFalse(result["ok"])
                    self.assertTrue(result["text"].startswith("SMTP delivery failed: tls error: certificate verify failed"),
                                    result)
                    self.assertFalse(result["retryable"])
                    self.assertEqual(peer.recorder.logins, [])

    def test_starttls_required(self):
        peer = self.peer("plain", users={"u": "p"})
        self.assertFailed(send(account(peer.port, "starttls", "u"), password="p"),
                          "SMTP delivery failed: tls error: the server does not offer STARTTLS", False)
        self.assertEqual(peer.recorder.logins, [])

    def test_plaintext_sent_ahead_of_the_handshake_is_refused(self):
        def on_line(line):
            if line.startswith("EHLO"):
                return "250-test\r\n250 STARTTLS\r\n"
            if line == "STARTTLS":
                return "220 go ahead\r\n250-fake\r\n250 AUTH PLAIN\r\n"
            return None
        peer = self.raw("220 raw ready\r\n", on_line)
        self.assertFailed(send(account(peer.port, "starttls", "u"), password="p"),
                          "SMTP delivery failed: tls error: the server sent data before the TLS handshake "
                          "(TLS handshake)", False)

    def test_implicit_tls_to_a_plain_server(self):
        peer = self.peer("plain")
        result = send(account(peer.port, "ssl"))
        self.assertFalse(result["ok"])
        self.assertTrue(result["text"].startswith("SMTP delivery failed: tls error: "), result)


class Failures(PeerCase):
    def test_injected_replies_at_each_step(self):
        cases = (
            ("MAIL", "421 4.3.0 try later", "transient error (421): 4.3.0 try later", True),
            ("MAIL", "553 5.1.8 bad sender", "permanent error (553): 5.1.8 bad sender", False),
            ("RCPT", "450 4.2.1 mailbox busy", "transient error (450): 4.2.1 mailbox busy", True),
            ("RCPT", "550 5.1.1 no such user", "permanent error (550): 5.1.1 no such user", False),
            ("DATA", "452 4.3.1 out of space", "transient error (452): 4.3.1 out of space", True),
            ("DATA", "554 5.6.0 rejected", "permanent error (554): 5.6.0 rejected", False),
        )
        for step, reply, description, retryable in cases:
            with self.subTest(step=step, reply=reply):
                peer = self.peer(inject={step: reply})
                self.assertFailed(send(account(peer.port)), "SMTP delivery failed: " + description, retryable)
                self.assertEqual(peer.recorder.messages, [])

    def test_raw_server_replies(self):
        def refuse(code_text):
            return lambda line: code_text if line.startswith("EHLO") else None
        cases = (
            ("554 no service here\r\n", None, "permanent error (554): no service here", False),
            ("421 too busy\r\n", None, "transient error (421): too busy", True),
            ("hello there\r\n", None, "response error: unparsable reply: hello there (greeting)", False),
            ("220 ok\r\n", refuse("451 local problem\r\n"), "transient error (451): local problem", True),
            ("220-first\r\n220 second\x1b[2J\r\n", refuse("250 x\r\n"),
             "internal client error: No compatible authentication mechanism was found", False),
        )
        for greeting, on_line, description, retryable in cases:
            with self.subTest(greeting=greeting):
                peer = self.raw(greeting, on_line)
                self.assertFailed(send(account(peer.port, username="u"), password="p"),
                                  "SMTP delivery failed: " + description, retryable)

    def test_silent_server_times_out(self):
        peer = self.raw("")
        self.assertFailed(send(account(peer.port), timeout_ms=700),
                          "SMTP delivery failed: network error: timed out after 700 ms waiting for the server "
                          "(greeting)", True)
        peer = self.raw("220 hi\r\n", lambda line: "250 ok\r\n" if line.startswith("EHLO") else None)
        self.assertFailed(send(account(peer.port), timeout_ms=700),
                          "SMTP delivery failed: network error: timed out after 700 ms waiting for the server "
                          "(MAIL FROM)", True)

    def test_closed_port(self):
        port = peers.free_port()
        result = send(account(port))
        self.assertFalse(result["ok"])
        self.assertTrue(result["text"].startswith("SMTP delivery failed: Connection error: Unable to connect to "
                                                  f"127.0.0.1:{port}: Connection refused"), result)
        self.assertTrue(result["retryable"])


# Runs a command on a machine whose host name is `name` (a UTS namespace of its own; root only).
def with_host_name(name):
    return ["unshare", "--uts", "--", "/bin/sh", "-c", f'echo {name} > /proc/sys/kernel/hostname && exec "$@"', "sh"]


class Postfix(PeerCase):
    """A real Postfix that, as many do, refuses a greeting that is not a fully qualified, valid domain name."""

    def setUp(self):
        reason = postfix_peer.available()
        if reason:
            self.skipTest(reason)
        self.postfix = postfix_peer.PostfixPeer(
            "smtpd_helo_required = yes\n"
            "smtpd_helo_restrictions = reject_invalid_helo_hostname, reject_non_fqdn_helo_hostname\n")
        self.addCleanup(self.postfix.stop)

    def test_a_machine_whose_name_is_no_domain_name_greets_with_its_address_and_is_accepted(self):
        import smtplib
        # The restrictions hold: a bare name, an address without its brackets and a label that ends in a hyphen are
        # each refused when given as they stand.
        refused = {}
        for name in ("vm", "10.1.2.3", "a-.example.org"):
            with smtplib.SMTP("127.0.0.1", self.postfix.port, local_hostname=name, timeout=30) as client:
                with self.assertRaises(smtplib.SMTPRecipientsRefused) as caught:
                    client.sendmail("sender@example.org", ["to@example.com"], "Subject: x\r\n\r\nx\r\n")
                refused[name] = caught.exception.recipients["to@example.com"][1]
        self.assertIn(b"need fully-qualified hostname", refused["vm"])
        self.assertIn(b"need fully-qualified hostname", refused["10.1.2.3"])
        self.assertIn(b"Invalid name", refused["a-.example.org"])

        recorder = self.peer()
        # The last: an IPv4 address reached over IPv6 is this end's IPv4 address, not an IPv6 literal of the mapping.
        cases = (("vm", "127.0.0.1", "[127.0.0.1]"),
                 ("10.1.2.3", "127.0.0.1", "[127.0.0.1]"),
                 ("a-.example.org", "127.0.0.1", "[127.0.0.1]"),
                 ("debian.example.org", "127.0.0.1", "debian.example.org"),
                 ("vm", "::ffff:127.0.0.1", "[127.0.0.1]"))
        for host_name, server, greeting in cases:
            with self.subTest(host_name=host_name, server=server):
                self.assertSent(send(account(recorder.port, host=server), wrapper=with_host_name(host_name)))
                self.assertEqual(recorder.recorder.messages[-1]["host_name"], greeting)
                self.assertSent(send(account(self.postfix.port, host=server), wrapper=with_host_name(host_name)))
        # Postfix hands an accepted message to its discard transport after the session ends, so the log may still
        # be catching up with the last one.
        deadline = time.monotonic() + 60
        log = self.postfix.log()
        while log.count("status=sent") < len(cases) and time.monotonic() < deadline:
            time.sleep(0.1)
            log = self.postfix.log()
        self.assertEqual(log.count("status=sent"), len(cases), log)


def main():
    global PROBE, PKI
    args = sys.argv[1:]
    if len(args) < 2 or args[0] != "--probe":
        sys.exit(__doc__)
    PROBE = args[1]
    with tempfile.TemporaryDirectory(prefix="quill-smtp-") as folder:
        PKI = make_pki(folder)
        suite = unittest.TestSuite()
        loader = unittest.TestLoader()
        for name in args[2:] or ["Delivery", "Tls", "Failures", "Postfix"]:
            suite.addTests(loader.loadTestsFromTestCase(globals()[name]))
        result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        sys.exit(1)
    # Counted as skipped (not passed) where nothing could be checked, such as the private Postfix without root.
    sys.exit(77 if result.testsRun and len(result.skipped) == result.testsRun else 0)


if __name__ == "__main__":
    main()
