#!/usr/bin/python3
"""Saves and imports receive accounts (through imap_account_probe) against the IMAP peer on 127.0.0.1, so every
save and import row runs the real connection test: login, SELECT, LOGOUT.

Usage: test_imap_accounts.py --probe PATH [TestCaseName ...]
"""
import importlib.util
import json
import os
import sqlite3
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))


def load(name, path):
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


peers = load("imap_peer", os.path.join(HERE, "..", "..", "..", "scripts", "test-imap-server.py"))
sync_suite = load("imap_sync_suite", os.path.join(HERE, "test_imap_sync.py"))
PROBE = None
NOTICE = ("IMAP passwords are never included in exported files. Imported accounts are connection-tested before "
          "they are saved.")


class Probe:
    def __init__(self, folder):
        self.process = subprocess.Popen([PROBE, folder], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def send(self, request):
        self.process.stdin.write(json.dumps(request) + "\n")
        self.process.stdin.flush()
        return json.loads(self.process.stdout.readline())

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=30)
        self.process.stdout.close()


class AccountCase(unittest.TestCase):
    def setUp(self):
        sync_suite.make_pki(self)  # a throw-away CA, made current through SSL_CERT_FILE
        pki = sync_suite.PKI
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.probe = Probe(self.folder.name)
        self.addCleanup(self.probe.close)
        self.ok({"command": "list_imap_accounts", "arguments": {}})  # the database exists once it answers
        self.db = sqlite3.connect(os.path.join(self.folder.name, "quillstone.sqlite3"), isolation_level=None)
        self.addCleanup(self.db.close)
        users = {"user": "pass", "other": " spaced ", "kept": "kept-pw"}
        self.tls = peers.start_peer(mode="tls", cert=pki["server"][0], key=pki["server"][1], users=users)
        self.starttls = peers.start_peer(mode="starttls", cert=pki["server"][0], key=pki["server"][1], users=users)
        self.addCleanup(self.tls.stop)
        self.addCleanup(self.starttls.stop)
        for account_id, host in ((1, "127.0.0.1"), (2, "smtp.elsewhere.test")):
            self.db.execute("INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, "
                            "verification_recipient) VALUES (?, ?, ?, 587, 'starttls', 'user', ?, '')",
                            (account_id, f"Account {account_id}", host, f"me{account_id}@shop.test"))
            self.ok({"smtp_password": [account_id, "pass"]})

    def ok(self, request):
        answer = self.probe.send(request)
        self.assertTrue(answer["ok"], answer)
        return answer["result"]

    def error(self, request):
        answer = self.probe.send(request)
        self.assertFalse(answer["ok"], answer)
        return answer["error"]

    def save(self, account_id, port, **changes):
        settings = {"smtpAccountId": account_id, "host": "127.0.0.1", "port": port, "security": "tls",
                    "username": "user", "password": "", "mailbox": "INBOX", "useSmtpPassword": True, "enabled": True}
        settings.update(changes)
        return {"command": "save_imap_account", "arguments": {"input": settings}}

    def logins(self, peer):
        return [tuple(a.decode() for a in args) for name, args in peer.commands if name == "LOGIN"]


class Save(AccountCase):
    def test_a_save_logs_in_opens_the_mailbox_and_logs_out_before_storing(self):
        saved = self.ok(self.save(1, self.starttls.port, security="starttls", mailbox=" INBOX "))
        self.assertEqual(self.starttls.names(), ["STARTTLS", "LOGIN", "SELECT", "LOGOUT"])
        self.assertEqual(self.logins(self.starttls), [("user", "pass")])
        self.assertEqual((saved["smtpAccountId"], saved["security"], saved["mailbox"], saved["useSmtpPassword"]),
                         (1, "starttls", "INBOX", True))
        listed = self.ok({"command": "list_imap_accounts", "arguments": {}})
        self.assertEqual(listed, [saved])

    def test_failed_tests_store_nothing(self):
        self.ok(self.save(1, self.tls.port))
        cases = [
            (self.tls.port, dict(useSmtpPassword=False, password="wrong"), "IMAP authentication failed: "),
            (self.tls.port, dict(mailbox="Nope"), "Unable to open mailbox Nope: "),
            (self.starttls.port, dict(security="tls"), "Unable to establish IMAP TLS: "),
        ]
        for port, changes, prefix in cases:
            with self.subTest(changes=changes):
                sentence = self.error(self.save(1, port, **changes))
                self.assertTrue(sentence.startswith(prefix), sentence)
        self.assertEqual(self.db.execute("SELECT mailbox, security, use_smtp_password FROM imap_accounts")
                         .fetchall(), [("INBOX", "tls", 1)])
        self.assertIsNone(self.ok({"peek_imap_password": 1}))

    def test_a_separate_password_is_tested_and_kept_as_typed(self):
        self.ok(self.save(1, self.tls.port, username="other", useSmtpPassword=False, password=" spaced "))
        self.assertEqual(self.logins(self.tls)[-1], ("other", " spaced "))
        self.assertEqual(self.ok({"peek_imap_password": 1}), " spaced ")
        # Deleting the settings takes the password with them.
        self.assertIsNone(self.ok({"command": "delete_imap_account", "arguments": {"accountId": 1}}))
        self.assertIsNone(self.ok({"peek_imap_password": 1}))


class Import(AccountCase):
    def import_text(self, text, filename="accounts.csv"):
        return self.ok({"command": "import_imap_accounts",
                        "arguments": {"input": {"filename": filename, "content": text}}})

    def test_each_password_rule_against_the_server(self):
        self.ok({"imap_password": [2, "kept-pw"]})
        port = self.tls.port
        result = self.import_text(
            "account_email,host,port,security,username,password,use_smtp_password\n"
            f"me1@shop.test,127.0.0.1,{port},tls,user,,\n"              # the SMTP password, same server
            f"me2@shop.test,127.0.0.1,{port},tls,user,,true\n"          # the SMTP password to a stranger: refused
            f"me2@shop.test,127.0.0.1,{port},tls,other, spaced ,no\n"   # the cell, trimmed: the server refuses
            f"me2@shop.test,127.0.0.1,{port},tls,kept,,no\n")           # the stored IMAP password
        self.assertEqual((result["imported"], result["updated"], result["invalid"]), (2, 0, 2))
        messages = result["messages"]
        self.assertEqual(messages[0], NOTICE)
        self.assertEqual(messages[1], "Row 3: 127.0.0.1 is not on the domain of the SMTP server smtp.elsewhere.test, "
                                      "so the SMTP password is not sent to it. Enter the IMAP password in the import "
                                      "file and set use_smtp_password to false.")
        self.assertTrue(messages[2].startswith("Row 4: IMAP authentication failed: "), messages[2])
        self.assertEqual(self.logins(self.tls), [("user", "pass"), ("other", "spaced"), ("kept", "kept-pw")])
        self.assertEqual(self.db.execute("SELECT smtp_account_id, username, use_smtp_password FROM imap_accounts "
                                         "ORDER BY smtp_account_id").fetchall(), [(1, "user", 1), (2, "kept", 0)])

    def test_an_exported_file_imports_as_updates(self):
        self.ok(self.save(1, self.tls.port, mailbox="INBOX"))
        path = self.ok({"command": "export_imap_accounts",
                        "arguments": {"outputPath": os.path.join(self.folder.name, "receive.csv")}})
        with open(path, encoding="utf-8") as f:
            text = f.read()
        self.assertEqual(text, "account_name,account_email,host,port,security,username,password,mailbox,"
                               f"use_smtp_password,enabled\nAccount 1,me1@shop.test,127.0.0.1,{self.tls.port},tls,"
                               "user,,INBOX,true,true\n")
        result = self.import_text(text)
        self.assertEqual((result["imported"], result["updated"], result["invalid"], result["messages"]),
                         (0, 1, 0, [NOTICE]))
        self.assertEqual(self.tls.names().count("LOGOUT"), 2)


if __name__ == "__main__":
    args = sys.argv[1:]
    if args[:1] == ["--probe"]:
        PROBE = args[1]
        args = args[2:]
    unittest.main(argv=[sys.argv[0], *args])
