#!/usr/bin/python3
"""Runs the mailbox synchronisation pass (through sync_probe) against the IMAP peer on 127.0.0.1 and checks the
local inbox it leaves in a real database.

Usage: test_imap_sync.py --probe PATH [TestCaseName ...]
"""
import atexit
import importlib.util
import json
import os
import shutil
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
PROBE = None


def message(uid, sender=None, body=None, extra=""):
    sender = sender or f"s{uid}@example.com"
    body = body or f"body of {uid}"
    return (f"From: Sender {uid} <{sender}>\r\nSubject: number {uid}\r\nMessage-ID: <m{uid}@example.com>\r\n"
            f"Date: Mon, 14 Dec 2026 10:00:00 +0000\r\n{extra}\r\n{body}\r\n").encode()


def entries(uids, seen=()):
    return [(u, ("\\Seen",) if u in seen else (), message(u)) for u in uids]


class SyncCase(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.probe(init=True)
        self.db = sqlite3.connect(os.path.join(self.folder.name, "quillstone.sqlite3"), isolation_level=None)
        self.addCleanup(self.db.close)
        self.inbox = peers.Mailbox([], 42)
        self.peer = tls_peer(self, {"INBOX": self.inbox})

    def probe(self, account_id=None, init=False, passwords=None):
        payload = {"data_folder": self.folder.name, "account_id": account_id, "init": init,
                   "passwords": passwords or {"smtp": {"1": "pass", "2": "pass"}}}
        out = subprocess.run([PROBE], input=json.dumps(payload).encode(), capture_output=True, timeout=240)
        self.assertEqual(out.returncode, 0, out.stderr.decode())
        return json.loads(out.stdout)

    def sync(self, account_id=None, **kwargs):
        result = self.probe(account_id, **kwargs)
        self.assertTrue(result["ok"], result)
        return result["outcome"]

    def account(self, account_id=1, port=None, enabled=1):
        self.db.execute("INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, "
                        "verification_recipient) VALUES (?, ?, '127.0.0.1', 587, 'starttls', 'user', ?, '')",
                        (account_id, f"Account {account_id}", f"me{account_id}@shop.test"))
        self.db.execute("INSERT INTO imap_accounts (smtp_account_id, host, port, security, username, enabled) "
                        "VALUES (?, '127.0.0.1', ?, 'tls', 'user', ?)", (account_id, port or self.peer.port, enabled))

    def rows(self, sql, *args):
        return self.db.execute(sql, args).fetchall()

    def one(self, sql, *args):
        return self.db.execute(sql, args).fetchone()

    def fetches(self, since=0):
        """The UID FETCH commands the peer received from command `since` on: (uid set, items)."""
        return [tuple(a.decode() for a in args) for name, args in self.peer.commands[since:] if name == "UID FETCH"]


# The program speaks TLS only, so the peer serves implicit TLS with a certificate of a throw-away CA.
def tls_peer(test, mailboxes):
    pki = make_pki(test)
    p = peers.start_peer(mode="tls", cert=pki["server"][0], key=pki["server"][1], mailboxes=mailboxes)
    test.addCleanup(p.stop)
    return p


PKI = {}


def make_pki(test):
    if PKI:
        return PKI
    folder = tempfile.mkdtemp()
    # The throw-away CA's key goes with the test run.
    atexit.register(shutil.rmtree, folder, True)
    run = lambda *a: subprocess.run(["openssl", *a], cwd=folder, check=True, capture_output=True)
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
        "-subj", "/CN=Quillstone test CA")
    run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=server")
    with open(os.path.join(folder, "server.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
        "server.pem", "-days", "2", "-extfile", "server.ext")
    PKI.update(server=(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key")),
               ca=os.path.join(folder, "ca.pem"))
    os.environ["SSL_CERT_FILE"] = PKI["ca"]
    os.environ.pop("SSL_CERT_DIR", None)
    return PKI


class Sync(SyncCase):
    def test_first_pass_then_only_new_bodies_with_flags_followed(self):
        self.inbox.messages = entries(range(1, 251))
        self.account()
        first = self.sync()
        self.assertEqual(first, {"new_mail": [], "accounts_synced": 1, "messages_received": 100,
                                 "failed_accounts": 0})
        self.assertEqual(self.one("SELECT count(*), min(uid), max(uid), min(uid_validity) FROM incoming_emails"),
                         (100, 151, 250, 42))
        self.assertEqual(self.one("SELECT notification_mailbox, notification_uid_validity, notification_last_uid, "
                                  "last_error, last_synced_at IS NOT NULL FROM imap_accounts"),
                         ("INBOX", 42, 250, None, 1))
        self.assertEqual(self.one("SELECT sender_email, subject FROM incoming_emails WHERE uid = 200"),
                         ("s200@example.com", "number 200"))

        # Between the passes: three arrivals (one of them already read, one from a blocked sender), a message
        # read and one flagged on the server, and one the user marked unread by hand.
        self.db.execute("INSERT INTO blocked_inbox_senders (email) VALUES ('Spammer@Example.com')")
        self.db.execute("UPDATE incoming_emails SET read_override = 0 WHERE uid = 210")
        self.db.execute("UPDATE incoming_emails SET local_folder = 'trash' WHERE uid = 220")
        msgs = dict((u, [u, f, r]) for u, f, r in self.inbox.messages)
        msgs[200][1] = ("\\Seen",)
        msgs[205][1] = ("\\Flagged",)
        msgs[210][1] = ("\\Seen",)
        msgs[220][1] = ()
        self.inbox.messages = [tuple(v) for v in msgs.values()] + [
            (251, (), message(251)), (252, ("\\Seen",), message(252)),
            (253, (), message(253, sender="SPAMMER@example.com"))]
        before = len(self.peer.commands)
        second = self.sync()
        self.assertEqual(second, {"new_mail": [[1, 1]], "accounts_synced": 1, "messages_received": 3,
                                  "failed_accounts": 0})
        # Bodies only for what was not cached; the cached ones are asked for their flags alone.
        fetched = self.fetches(before)
        self.assertIn(("251:253", "(UID FLAGS BODY.PEEK[])"), fetched)
        self.assertIn(("154:250", "(UID FLAGS)"), fetched)
        self.assertEqual(len(fetched), 2)
        self.assertEqual(self.rows("SELECT uid, is_read, is_starred, local_folder FROM incoming_emails "
                                   "WHERE uid IN (200, 205, 210, 220, 251, 252, 253) ORDER BY uid"),
                         [(200, 1, 0, "inbox"), (205, 0, 1, "inbox"), (210, 0, 0, "inbox"), (220, 0, 0, "trash"),
                          (251, 0, 0, "inbox"), (252, 1, 0, "inbox"), (253, 0, 0, "spam")])
        self.assertEqual(self.one("SELECT notification_last_uid FROM imap_accounts"), (253,))

    def test_many_arrivals_are_all_fetched_in_batches(self):
        self.inbox.messages = entries(range(1, 11))
        self.account()
        self.sync()
        self.inbox.messages = entries(range(1, 171))
        before = len(self.peer.commands)
        outcome = self.sync()
        self.assertEqual(outcome["messages_received"], 160)
        self.assertEqual(outcome["new_mail"], [[1, 160]])
        bodies = [s for s, items in self.fetches(before) if "BODY" in items]
        self.assertGreater(len(bodies), 1)
        self.assertEqual(self.one("SELECT count(*) FROM incoming_emails"), (170,))

    def test_uidvalidity_change_keeps_old_rows_and_notifies_nothing(self):
        self.inbox.messages = entries(range(1, 6))
        self.account()
        self.sync()
        self.inbox.uidvalidity = 77
        self.inbox.messages = entries(range(1, 4))
        outcome = self.sync()
        self.assertEqual(outcome["new_mail"], [])
        self.assertEqual(outcome["messages_received"], 3)
        self.assertEqual(self.rows("SELECT uid_validity, count(*) FROM incoming_emails GROUP BY uid_validity"),
                         [(42, 5), (77, 3)])
        self.assertEqual(self.one("SELECT notification_uid_validity, notification_last_uid FROM imap_accounts"),
                         (77, 3))

    def test_empty_mailbox_and_messages_deleted_on_the_server(self):
        self.account()
        self.assertEqual(self.sync()["accounts_synced"], 1)
        self.assertEqual(self.one("SELECT notification_mailbox, notification_uid_validity, notification_last_uid, "
                                  "last_synced_at IS NOT NULL FROM imap_accounts"), ("INBOX", 42, 0, 1))
        self.inbox.messages = entries(range(1, 9))
        self.sync()
        self.inbox.messages = entries(range(1, 4))
        self.sync()
        self.assertEqual(self.one("SELECT count(*) FROM incoming_emails"), (8,))
        self.assertEqual(self.one("SELECT notification_last_uid FROM imap_accounts"), (8,))

    def test_failing_accounts_are_recorded_and_the_others_synchronised(self):
        self.inbox.messages = entries(range(1, 4))
        self.account(1)
        self.account(2)
        self.account(3, enabled=0)
        outcome = self.sync(passwords={"smtp": {"1": "wrong", "2": "pass"}})
        self.assertEqual((outcome["accounts_synced"], outcome["failed_accounts"], outcome["messages_received"]),
                         (1, 1, 3))
        self.assertEqual(self.rows("SELECT smtp_account_id, last_error, last_synced_at IS NOT NULL FROM imap_accounts "
                                   "ORDER BY smtp_account_id"),
                         [(1, "IMAP authentication failed: the server answered NO: [AUTHENTICATIONFAILED] "
                              "Authentication failed.", 0), (2, None, 1), (3, None, 0)])
        disabled = self.sync(3)
        self.assertEqual((disabled["accounts_synced"], disabled["failed_accounts"]), (0, 1))
        self.assertEqual(self.one("SELECT last_error FROM imap_accounts WHERE smtp_account_id = 3"),
                         ("IMAP is not configured for this sending account.",))

    def test_stop_replies_unsubscribe_and_old_unread_mail_is_fetched(self):
        self.db.executescript("""
            UPDATE settings SET unsubscribe_monitoring_enabled = 1;
            INSERT INTO email_lists (id, name) VALUES (1, 'News');
            INSERT INTO campaigns (id, name, subject, list_id) VALUES (1, 'June', 'Hello', 1);
            INSERT INTO contacts (id, email, status, consent_source) VALUES (1, 'jane@example.com', 'subscribed',
                'form'), (2, 'old@example.com', 'subscribed', 'form');
        """)
        self.account()
        self.db.execute("INSERT INTO deliveries (id, campaign_id, contact_id, smtp_account_id, status, sent_at, "
                        "outbound_message_id) VALUES (10, 1, 1, 1, 'successful', datetime('now', '-2 days'), "
                        "'june-1@shop.test'), (11, 1, 2, 1, 'successful', datetime('now', '-2 days'), "
                        "'june-2@shop.test')")
        now = "Date: " + subprocess.run(["date", "-R"], capture_output=True, text=True).stdout.strip()
        stop = lambda uid, sender, ref: (f"From: <{sender}>\r\nSubject: Re: Hello\r\nIn-Reply-To: <{ref}>\r\n"
                                         f"{now}\r\n\r\nSTOP\r\n").encode()
        # UID 1 is an unread STOP reply older than the 100 newest messages; all the others are read.
        self.inbox.messages = ([(1, (), stop(1, "old@example.com", "june-2@shop.test"))] +
                               entries(range(2, 151), seen=range(2, 151)) +
                               [(151, (), stop(151, "jane@example.com", "june-1@shop.test"))])
        outcome = self.sync()
        self.assertEqual(outcome["messages_received"], 101)
        self.assertEqual(self.rows("SELECT id, status FROM contacts ORDER BY id"),
                         [(1, "unsubscribed"), (2, "unsubscribed")])
        self.assertEqual(self.one("SELECT count(*) FROM unsubscribe_events"), (2,))
        self.assertEqual(self.one("SELECT count(*) FROM incoming_emails WHERE unsubscribe_checked = 0"), (0,))


if __name__ == "__main__":
    args = sys.argv[1:]
    if args[:1] == ["--probe"]:
        PROBE = args[1]
        args = args[2:]
    unittest.main(argv=[sys.argv[0], *args])
