#!/usr/bin/python3
"""Automatic answers of the real program (`quillstone --headless`) to mail held by Debian's Dovecot: the rules,
attachments and contact notes set up through /ipc, the mail fetched by sync_imap_accounts, the answers received
by the SMTP peer on loopback. Runs inside scripts/test-keyring, whose keyring holds the account's password.

Usage: test_autoreply_dovecot.py --binary PATH [TestCaseName ...]
"""
import email
import email.policy
import http.client
import importlib.util
import json
import os
import queue
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from email.utils import format_datetime, make_msgid

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..", "..")


def load(name, path):
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


peers = load("smtp_peer", os.path.join(ROOT, "scripts", "test-smtp-server.py"))
https_fake = load("https_fake", os.path.join(ROOT, "tests", "support", "https_fake.py"))
dovecot = load("dovecot_peer", os.path.join(HERE, "dovecot_peer.py"))

BINARY = None
ADDRESS = re.compile(r"http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64})")
OWN_ADDRESS = "shop@shop.test"


def incoming(sender, subject, body="Hello", extra_headers=()):
    """An incoming message as Dovecot stores it: headers, a Message-ID and a text body."""
    message_id = make_msgid(domain="example.com")
    lines = [f"From: {sender}", f"To: {OWN_ADDRESS}", f"Subject: {subject}", f"Message-ID: {message_id}",
             "Date: " + format_datetime(email.utils.localtime()), "MIME-Version: 1.0",
             "Content-Type: text/plain; charset=utf-8", *extra_headers, "", body, ""]
    return "\r\n".join(lines).encode(), message_id


class Program:
    """One headless run with its own folders; its output is read by a thread so that it never blocks."""

    def __init__(self, home, ca):
        env = dict(os.environ)
        for name in ("data", "config", "run", "tmp"):
            os.makedirs(os.path.join(home, name), mode=0o700, exist_ok=True)
        for proxy in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
            env.pop(proxy, None)
        env.update(XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_RUNTIME_DIR=os.path.join(home, "run"), TMPDIR=os.path.join(home, "tmp"), SSL_CERT_FILE=ca,
                   DISPLAY="", WAYLAND_DISPLAY="")
        env.pop("SSL_CERT_DIR", None)
        self.database = os.path.join(home, "data", "com.quillstone.desktop", "quillstone.sqlite3")
        self.process = subprocess.Popen([BINARY, "--headless"], env=env, cwd=home, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        lines = queue.Queue()
        threading.Thread(target=lambda: [lines.put(line) for line in self.process.stdout], daemon=True).start()
        match = ADDRESS.search(lines.get(timeout=30))
        if not match:
            raise AssertionError("the program printed no address")
        self.port, self.token = int(match.group(1)), match.group(2)

    def call(self, name, args=None, timeout=120):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            connection.request("POST", "/ipc/" + name, json.dumps(args or {}),
                               {"Authorization": "Bearer " + self.token, "Content-Type": "application/json"})
            response = connection.getresponse()
            body = json.loads(response.read() or b"null")
        finally:
            connection.close()
        if response.status != 200:
            raise AssertionError(f"{name} answered {response.status}: {body}")
        return body

    def stop(self):
        self.process.terminate()
        self.process.wait(30)
        self.process.stdout.close()


@unittest.skipUnless(dovecot.available(), "Dovecot is not installed (scripts/install-deps installs it)")
class AutoReplyAgainstDovecot(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="quill-autoreply-")
        self.addCleanup(shutil.rmtree, self.root, True)
        https_fake.make_certificates(self.root)
        pem = lambda name: os.path.join(self.root, name)
        self.imap = dovecot.Dovecot(pem("server.pem"), pem("server.key"), pem("ca.pem"), {"user": "pass"})
        self.addCleanup(self.imap.stop)
        self.smtp = peers.start_peer(users={"user": "pass"})
        self.addCleanup(self.smtp.stop)
        self.program = Program(os.path.join(self.root, "home"), pem("ca.pem"))
        self.addCleanup(self.program.stop)
        # The password goes into the keyring before the account exists: the program's inbox monitor may sync the
        # account as soon as it is there, and a password it found missing stays missing for the program's life.
        subprocess.run(["secret-tool", "store", "--label", "test", "service", "com.quillstone.desktop.smtp",
                        "username", "smtp-account-1"], input="pass", text=True, check=True)
        self.sql("INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, "
                 "verification_recipient, is_active, is_verified) VALUES (1, 'Shop', '127.0.0.1', ?, 'none', "
                 "'user', ?, 'owner@shop.test', 1, 1)", self.smtp.port, OWN_ADDRESS)
        self.sql("INSERT INTO imap_accounts (smtp_account_id, host, port, security, username) "
                 "VALUES (1, '127.0.0.1', ?, 'tls', 'user')", self.imap.port)

    def sql(self, statement, *values):
        with sqlite3.connect(self.program.database, timeout=30) as db:
            return db.execute(statement, values).fetchall()

    def rule(self, name, word, body, note="", attachments=(), rule_id=None):
        rule = {"name": name, "priority": 1, "matchMode": "any",
                "conditions": [{"field": "subject", "operator": "contains", "value": word}],
                "translations": {"en": {"subject": "", "body": body}}, "defaultLanguage": "en",
                "noteTemplate": note, "attachmentResourceIds": list(attachments), "enabled": True}
        if rule_id is not None:
            rule["id"] = rule_id
        return self.program.call("save_auto_reply_rule", {"input": rule})

    def answer_by_rules(self, *rule_ids):
        self.program.call("save_auto_reply_assignment", {"input": {"smtpAccountId": 1, "mode": "rule",
                                                                   "enabled": True, "agentIds": [],
                                                                   "ruleIds": list(rule_ids)}})
        # Mail cached in the same second as the switch-on would count as existing mail.
        time.sleep(1.1)

    def deliver(self, sender, subject, **kwargs):
        message, message_id = incoming(sender, subject, **kwargs)
        self.imap.append("user", "pass", message)
        return message_id

    def sync(self):
        """Synchronises the mailbox; an account that fails fails the test with the account's failure text."""
        result = self.program.call("sync_imap_accounts", {})
        if result["failedAccounts"]:
            self.fail(f"the mailbox sync failed: {self.sql('SELECT last_error FROM imap_accounts')}\n"
                      f"{self.imap.log()}")
        return result

    def answers(self, since=0):
        return [email.message_from_bytes(m["content"], policy=email.policy.default)
                for m in self.smtp.recorder.messages[since:]]

    def test_a_rule_answer_carries_its_attachment_marks_and_note(self):
        price_list = os.path.join(self.root, "prices.pdf")
        with open(price_list, "wb") as f:
            f.write(b"%PDF-1.4\nprices\n")
        saved = self.rule("Prices", "price", "Our prices are attached.", note="Asked: {{subject}}")
        resource = self.program.call("add_auto_reply_resource", {"ownerType": "rule", "ownerId": saved["id"],
                                                                 "filePath": price_list, "kind": "attachment"})
        self.rule("Prices", "price", "Our prices are attached.", note="Asked: {{subject}}",
                  attachments=[resource["id"]], rule_id=saved["id"])
        self.answer_by_rules(saved["id"])
        self.sql("INSERT INTO contacts (email, notes, consent_source) VALUES ('ann@example.com', '', 'form')")
        asked = self.deliver("Ann <ann@example.com>", "Price list?")

        self.assertEqual(self.sync()["failedAccounts"], 0)
        answers = self.answers()
        self.assertEqual(len(answers), 1, self.imap.log())
        answer = answers[0]
        self.assertEqual(answer["To"], "ann@example.com")
        self.assertEqual(answer["Subject"], "Re: Price list?")
        self.assertEqual(answer["Auto-Submitted"], "auto-replied")
        self.assertEqual(answer["In-Reply-To"], asked)
        self.assertEqual(answer["References"], asked)
        self.assertEqual(answer.get_body(("plain",)).get_content().strip(), "Our prices are attached.")
        self.assertEqual([(a.get_filename(), a.get_content()) for a in answer.iter_attachments()],
                         [("prices.pdf", b"%PDF-1.4\nprices\n")])
        self.assertIn("Asked: Price list?", self.sql("SELECT notes FROM contacts")[0][0])
        self.assertEqual(self.sql("SELECT mode, status FROM auto_reply_history"), [("rule", "sent")])

        # Synchronising again fetches nothing new and answers nothing twice.
        self.sync()
        self.assertEqual(len(self.answers()), 1)

    def test_an_off_hours_answer_goes_out_when_business_hours_exclude_now(self):
        saved = self.rule("Prices", "price", "Our prices are attached.")
        self.answer_by_rules(saved["id"])
        today = time.localtime().tm_wday + 1  # Monday 1 .. Sunday 7
        self.sql("UPDATE settings SET off_hours_auto_reply_enabled = 1, off_hours_business_days_json = ?",
                 json.dumps([today % 7 + 1]))
        asked = self.deliver("bob@example.com", "Anyone there?")
        self.sync()
        answers = self.answers()
        self.assertEqual(len(answers), 1)
        self.assertEqual((answers[0]["To"], answers[0]["Auto-Submitted"], answers[0]["In-Reply-To"]),
                         ("bob@example.com", "auto-replied", asked))
        self.assertEqual(self.sql("SELECT mode, status FROM auto_reply_history"), [("off_hours", "sent")])

    def test_two_responders_answer_each_other_once(self):
        """The other side answers every message that is not marked automatic, as a simple vacation responder
        does; its answers are unmarked. Our answers are marked, so the exchange ends after one each."""
        saved = self.rule("Orders", "order", "Thank you, we have your order.")
        self.answer_by_rules(saved["id"])
        responder = "robot@example.net"
        responder_answers = 1
        self.deliver(responder, "Re: Your order", body="I am away until Monday.")
        seen = 0
        for _ in range(5):
            self.sync()
            for message in self.answers(seen):
                seen += 1
                if message["To"] == responder and message["Auto-Submitted"] is None:
                    self.deliver(responder, "Re: " + message["Subject"], body="I am away until Monday.")
                    responder_answers += 1
        ours = [m for m in self.answers() if m["To"] == responder]
        self.assertEqual(len(ours), 1)
        self.assertEqual(ours[0]["Auto-Submitted"], "auto-replied")
        self.assertEqual(responder_answers, 1)


def main():
    global BINARY
    arguments = sys.argv[1:]
    BINARY = os.path.abspath(arguments[arguments.index("--binary") + 1])
    del arguments[arguments.index("--binary"):arguments.index("--binary") + 2]
    unittest.main(argv=[sys.argv[0]] + arguments, verbosity=2)


if __name__ == "__main__":
    main()
