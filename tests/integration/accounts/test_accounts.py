#!/usr/bin/python3
"""Account verification by code through a real SMTP peer on 127.0.0.1, driven through account_probe.

Usage: test_accounts.py --probe PATH [TestCaseName ...]
"""
import email
import email.policy
import importlib.util
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTS = os.path.join(HERE, "..", "..", "..", "scripts")
spec = importlib.util.spec_from_file_location("smtp_peer", os.path.join(SCRIPTS, "test-smtp-server.py"))
peers = importlib.util.module_from_spec(spec)
spec.loader.exec_module(peers)

smtp_spec = importlib.util.spec_from_file_location("smtp_suite", os.path.join(HERE, "..", "smtp", "test_smtp.py"))
smtp_suite = importlib.util.module_from_spec(smtp_spec)
smtp_spec.loader.exec_module(smtp_suite)

PROBE = None
PKI = None


class Probe:
    """One account_probe process over a fresh data folder; `call` runs one command and answers its reply."""

    def __init__(self):
        self.folder = tempfile.TemporaryDirectory()
        # The throw-away CA is the only one the probe trusts, so the self-signed peer must be refused.
        env = dict(os.environ, SSL_CERT_FILE=PKI["ca"])
        env.pop("SSL_CERT_DIR", None)
        self.process = subprocess.Popen([PROBE, self.folder.name], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True, env=env)

    def call(self, command, **arguments):
        self.process.stdin.write(json.dumps({"command": command, "arguments": arguments}) + "\n")
        self.process.stdin.flush()
        return json.loads(self.process.stdout.readline())

    def close(self):
        self.process.stdin.close()
        self.process.wait(30)
        self.process.stdout.close()
        self.folder.cleanup()


def account(port, **changes):
    a = {"name": "Loopback", "provider": "custom", "host": "127.0.0.1", "port": port, "security": "none",
         "username": "sender", "password": "s3cret ", "fromEmail": "Sender@Example.org", "replyToEmail": "",
         "fromName": "Sender", "verificationRecipient": "owner@example.com", "defaultLimit": 100}
    a.update(changes)
    return a


def mailed_code(peer, index=-1):
    message = email.message_from_bytes(peer.recorder.messages[index]["content"], policy=email.policy.default)
    text = message.get_body(("plain",)).get_content()
    return re.search(r"code is (\d{6})\.", text).group(1)


class ProbeCase(unittest.TestCase):
    def setUp(self):
        self.probe = Probe()
        self.addCleanup(self.probe.close)

    def peer(self, **kwargs):
        p = peers.start_peer(**kwargs)
        self.addCleanup(p.stop)
        return p


class Verification(ProbeCase):
    def test_the_mailed_code_verifies_the_account(self):
        peer = self.peer(users={"sender": "s3cret "})
        started = self.probe.call("begin_smtp_verification", input=account(peer.port))
        self.assertTrue(started["ok"], started)
        self.assertEqual(started["result"]["recipient"], "owner@example.com")
        self.assertEqual(peer.recorder.logins, [("PLAIN", "sender", "s3cret ")])
        received = peer.recorder.messages[0]
        self.assertEqual(received["mail_from"], "sender@example.org")
        self.assertEqual(received["rcpt_tos"], ["owner@example.com"])
        code = mailed_code(peer)
        account_id = started["result"]["accountId"]

        wrong = "000000" if code != "000000" else "111111"
        self.assertEqual(self.probe.call("confirm_smtp_verification", input={"accountId": account_id, "code": wrong}),
                         {"ok": False, "error": "The verification code is incorrect."})
        confirmed = self.probe.call("confirm_smtp_verification", input={"accountId": account_id, "code": code})
        self.assertTrue(confirmed["ok"], confirmed)
        self.assertTrue(confirmed["result"]["isVerified"])
        self.assertEqual(confirmed["result"]["testSentToday"], 1)

        # A new code for the edited account goes with the stored password.
        again = self.probe.call("begin_smtp_verification", input=account(peer.port, id=account_id, password=""))
        self.assertTrue(again["ok"], again)
        self.assertEqual(peer.recorder.logins[-1], ("PLAIN", "sender", "s3cret "))
        listed = self.probe.call("list_smtp_accounts")["result"]
        self.assertEqual([(a["id"], a["isVerified"], a["testSentToday"]) for a in listed], [(account_id, False, 2)])

    def test_a_refused_login_leaves_no_account(self):
        peer = self.peer(users={"sender": "other"})
        refused = self.probe.call("begin_smtp_verification", input=account(peer.port))
        self.assertFalse(refused["ok"])
        self.assertTrue(refused["error"].startswith("Verification email was not sent. SMTP delivery failed: "
                                                    "permanent error (535)"), refused)
        self.assertTrue(refused["error"].endswith("Confirm whether the provider requires an app-specific password."))
        self.assertEqual(self.probe.call("list_smtp_accounts"), {"ok": True, "result": []})
        self.assertEqual(peer.recorder.messages, [])


class CredentialTester(ProbeCase):
    def credentials(self, port, **changes):
        c = {"host": "127.0.0.1", "port": port, "security": "none", "username": "tester", "password": " pw ",
             "fromEmail": "From@Example.org", "recipient": "Inbox@Example.COM"}
        c.update(changes)
        return c

    def assertNothingStored(self):
        self.assertEqual(self.probe.call("list_smtp_accounts"), {"ok": True, "result": []})

    def test_a_good_login_delivers_the_test_message(self):
        peer = self.peer(users={"tester": " pw "})
        answer = self.probe.call("test_smtp_credentials", input=self.credentials(peer.port))
        self.assertEqual(answer, {"ok": True, "result": {"success": True, "response": smtp_suite.OK}})
        self.assertEqual(peer.recorder.logins, [("PLAIN", "tester", " pw ")])
        self.assertEqual(peer.recorder.messages[0]["rcpt_tos"], ["inbox@example.com"])
        message = email.message_from_bytes(peer.recorder.messages[0]["content"], policy=email.policy.default)
        self.assertEqual(message["From"].addresses[0].display_name, "Quillstone SMTP Tester")
        self.assertIn("code is SMTP-TEST.", message.get_body(("plain",)).get_content())
        self.assertNothingStored()

    def test_failures_are_explained(self):
        cert, key = PKI["self"]
        cases = (
            ("bad password", dict(users={"tester": "other"}), "none",
             "SMTP delivery failed: permanent error (535)",
             "The server rejected the username or password."),
            ("no STARTTLS offered", dict(users={"tester": " pw "}), "starttls",
             "SMTP delivery failed: tls error: the server does not offer STARTTLS",
             "The TLS connection failed."),
            ("self-signed certificate", dict(mode="tls", users={"tester": " pw "}, cert=cert, key=key), "ssl",
             "SMTP delivery failed: tls error: certificate verify failed",
             "The TLS connection failed."),
        )
        for name, peer_args, security, failure, advice in cases:
            with self.subTest(name):
                peer = self.peer(**peer_args)
                answer = self.probe.call("test_smtp_credentials", input=self.credentials(peer.port, security=security))
                self.assertFalse(answer["ok"], answer)
                self.assertTrue(answer["error"].startswith("Verification email was not sent. " + failure), answer)
                self.assertIn(" " + advice, answer["error"])
                self.assertEqual(peer.recorder.messages, [])
        self.assertNothingStored()


if __name__ == "__main__":
    args = sys.argv[1:]
    if len(args) < 2 or args[0] != "--probe":
        sys.exit(__doc__)
    PROBE = args[1]
    pki_folder = tempfile.TemporaryDirectory()
    PKI = smtp_suite.make_pki(pki_folder.name)
    unittest.main(argv=[sys.argv[0]] + args[2:], verbosity=2)
