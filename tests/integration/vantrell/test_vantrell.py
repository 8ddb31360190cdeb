#!/usr/bin/python3
"""Request files of the sibling product Vantrell, answered by the real program: `quillstone --headless
--vantrell-integration PATH` started alone (it answers and ends) or handed to a running instance (which answers
and stays). Runs inside scripts/test-keyring, whose keyring holds the SMTP password.

Usage: test_vantrell.py --binary PATH [TestCaseName ...]
"""
import importlib.util
import json
import os
import pwd
import shutil
import sqlite3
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

BINARY = None
KEYS = ["version", "requestId", "ok", "ready", "appVersion", "smtpAccounts", "selectedSmtpAccountId",
        "smtpAccountName", "smtpFromEmail", "sentCount", "failedCount", "failures", "message"]


def throwaway_user(case):
    """A system user of its own for this test, removed again when the test ends; its (uid, gid)."""
    name = "quill-other-%d" % os.getpid()
    for _ in range(20):  # another test may hold the lock on /etc/passwd for a moment
        made = subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", name],
                              capture_output=True, text=True)
        if made.returncode == 0:
            break
        time.sleep(0.5)
    else:
        case.fail("useradd failed: " + made.stderr)
    case.addCleanup(subprocess.run, ["userdel", name], capture_output=True)
    entry = pwd.getpwnam(name)
    return entry.pw_uid, entry.pw_gid


class Vantrell(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="quill-vantrell-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.env = dict(os.environ)
        for name in ("data", "config", "runtime", "tmp", "cwd"):
            os.makedirs(os.path.join(self.root, name), mode=0o700)
        self.env.update(XDG_DATA_HOME=os.path.join(self.root, "data"), XDG_CONFIG_HOME=os.path.join(self.root, "config"),
                        XDG_RUNTIME_DIR=os.path.join(self.root, "runtime"), TMPDIR=os.path.join(self.root, "tmp"))
        self.env.pop("DISPLAY", None)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.approved = os.path.join(self.root, "runtime", "vantrell-quillstone")
        os.makedirs(self.approved, mode=0o700)
        self.database = os.path.join(self.root, "data", "com.quillstone.desktop", "quillstone.sqlite3")
        self.running = None
        # A first plain start creates the database; the test then adds its sending account.
        self.start_instance()
        self.stop_instance()

    def tearDown(self):
        self.stop_instance()

    def start_instance(self):
        self.running = subprocess.Popen([BINARY, "--headless"], env=self.env, cwd=self.root, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        line = self.running.stdout.readline()
        self.assertIn("Quillstone is running at", line)

    def stop_instance(self):
        if self.running:
            self.running.terminate()
            self.running.wait(30)
            self.running.stdout.close()
            self.running = None

    def launch(self, path_argument, cwd=None):
        """A launch with a request; its exit code."""
        return subprocess.run([BINARY, "--headless", "--vantrell-integration", path_argument], env=self.env,
                              cwd=cwd or os.path.join(self.root, "cwd"), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=120).returncode

    def sql(self, statement, *values):
        with sqlite3.connect(self.database) as db:
            db.execute(statement, values)

    def add_account(self, port=2525, password="pass"):
        self.sql("INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, "
                 "verification_recipient, is_active, is_verified) VALUES (1, 'Billing', '127.0.0.1', ?, 'none', "
                 "'user', 'billing@example.test', 'owner@example.test', 1, 1)", port)
        subprocess.run(["secret-tool", "store", "--label", "test", "service", "com.quillstone.desktop.smtp",
                        "username", "smtp-account-1"], input=password, text=True, check=True)

    def request(self, name, body):
        path = os.path.join(self.approved, name)
        os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
        with open(path, "w") as f:
            f.write(json.dumps(body))
        return path

    def response(self, request_path):
        with open(request_path[:-len(".json")] + ".response.json") as f:
            text = f.read()
        return text, json.loads(text)

    def document(self, source_id):
        pdf = os.path.join(self.approved, source_id + ".pdf")
        with open(pdf, "wb") as f:
            f.write(b"%PDF-1.4\n" + b"x" * 1000)
        return {"sourceKind": "invoice", "sourceId": source_id, "displayNumber": source_id,
                "toEmail": "client@example.test", "subject": "Invoice " + source_id, "textBody": "Attached.",
                "htmlBody": "", "attachments": [{"path": pdf, "fileName": source_id + ".pdf",
                                                 "contentType": "application/pdf"}]}

    def test_a_first_launch_answers_in_order_and_ends_with_zero(self):
        self.add_account()
        path = self.request("status.json", {"version": 2, "requestId": "s-1", "action": "status"})
        self.assertEqual(self.launch(path), 0)
        text, answer = self.response(path)
        self.assertEqual(list(answer.keys()), KEYS)
        self.assertNotIn(" ", text.replace("Quillstone is ready to send Vantrell documents.", ""))
        self.assertEqual(answer["message"], "Quillstone is ready to send Vantrell documents.")
        self.assertEqual(answer["smtpAccounts"], [{"id": 1, "name": "Billing", "fromEmail": "billing@example.test"}])

    def test_status_without_a_stored_password_is_not_ready(self):
        self.sql("INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, "
                 "verification_recipient, is_active, is_verified) VALUES (7, 'NoPass', 'h', 25, 'none', 'u', "
                 "'n@example.test', 'o@example.test', 1, 1)")
        path = self.request("status.json", {"version": 2, "requestId": "s-2", "action": "status"})
        self.assertEqual(self.launch(path), 0)
        _, answer = self.response(path)
        self.assertEqual((answer["ok"], answer["ready"], answer["selectedSmtpAccountId"]), (True, False, 7))
        self.assertEqual(answer["message"], "The SMTP password has not been configured.")

    def test_a_send_mails_each_document_once(self):
        peer = peers.start_peer(users={"user": "pass"})
        self.addCleanup(peer.stop)
        self.add_account(port=peer.port)
        body = {"version": 2, "requestId": "send-1", "action": "send",
                "messages": [self.document("INV-1"), self.document("INV-2")]}
        path = self.request("send.json", body)
        self.assertEqual(self.launch(path), 0)
        first, answer = self.response(path)
        self.assertEqual((answer["ok"], answer["sentCount"], answer["failedCount"]), (True, 2, 0))
        self.assertEqual(len(peer.recorder.messages), 2)
        self.assertEqual(peer.recorder.messages[0]["rcpt_tos"], ["client@example.test"])

        self.assertEqual(self.launch(path), 0)
        again, _ = self.response(path)
        self.assertEqual(again, first)
        self.assertEqual(len(peer.recorder.messages), 2, "the same request again mails nothing")

    def test_files_another_user_placed_are_refused_and_nothing_is_sent(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to make a throw-away user")
        uid, gid = throwaway_user(self)
        peer = peers.start_peer(users={"user": "pass"})
        self.addCleanup(peer.stop)
        self.add_account(port=peer.port)
        refusals = {
            "request": "The Vantrell integration request is refused: it must be a file of this user that no other "
                       "user can change.",
            "document": "A generated PDF attachment is refused: it must be a file of this user that no other user can "
                        "change.",
        }
        for placed, message in refusals.items():
            with self.subTest(placed=placed):
                # The folder was left open to everyone, and another user put files there before it was narrowed.
                os.chmod(self.approved, 0o777)
                document = self.document(placed + "-1")
                path = self.request(placed + ".json", {"version": 2, "requestId": placed, "action": "send",
                                                       "messages": [self.document(placed + "-0"), document]})
                for theirs in ([path] if placed == "request" else []) + [document["attachments"][0]["path"]]:
                    os.chown(theirs, uid, gid)
                self.assertEqual(self.launch(path), 0)
                _, answer = self.response(path)
                self.assertEqual((answer["ok"], answer["sentCount"], answer["message"]), (False, 0, message))
                self.assertEqual(os.stat(self.approved).st_mode & 0o777, 0o700)
        self.assertEqual(peer.recorder.messages, [], "nothing was mailed")

    def test_a_running_instance_answers_a_handed_over_request_and_stays(self):
        self.add_account()
        self.start_instance()
        path = self.request("sub/handed.json", {"version": 2, "requestId": "h-1", "action": "status"})
        self.assertEqual(self.launch(os.path.join("sub", "handed.json"), cwd=self.approved), 0)
        deadline = time.time() + 30
        while not os.path.exists(path[:-5] + ".response.json") and time.time() < deadline:
            time.sleep(0.1)
        _, answer = self.response(path)
        self.assertEqual(answer["requestId"], "h-1")
        time.sleep(1)
        self.assertIsNone(self.running.poll(), "the running instance keeps running")

    def test_a_request_named_outside_or_as_a_flag_writes_nothing_and_ends_with_one(self):
        self.add_account()
        outside = os.path.join(self.root, "cwd", "a.json")
        with open(outside, "w") as f:
            f.write(json.dumps({"version": 2, "requestId": "x", "action": "status"}))
        self.assertEqual(self.launch(outside), 1)
        self.assertFalse(os.path.exists(os.path.join(self.root, "cwd", "a.response.json")))
        self.assertEqual(self.launch("--hidden"), 1)
        self.assertEqual(os.listdir(os.path.join(self.root, "cwd")), ["a.json"])

    def test_a_launch_for_a_request_alone_starts_no_due_campaign(self):
        peer = peers.start_peer(users={"user": "pass"})
        self.addCleanup(peer.stop)
        self.add_account(port=peer.port)
        self.sql("INSERT INTO email_lists (id, name) VALUES (1, 'Customers')")
        self.sql("INSERT INTO campaigns (id, name, subject, list_id, message_format, text_body, status, scheduled_at, "
                 "verify_before_send) VALUES (1, 'Due', 'Hello', 1, 'plain', 'Hi', 'scheduled', "
                 "'2000-01-01 00:00:00', 0)")
        self.sql("INSERT INTO campaign_lists (campaign_id, list_id) VALUES (1, 1)")
        self.sql("INSERT INTO campaign_smtp_accounts (campaign_id, smtp_account_id, enabled, campaign_limit) "
                 "VALUES (1, 1, 1, 1000)")
        self.sql("INSERT INTO contacts (id, email, first_name, consent_source) VALUES (1, 'c1@example.com', 'C', "
                 "'form')")
        self.sql("INSERT INTO list_contacts (list_id, contact_id) VALUES (1, 1)")
        self.sql("INSERT INTO deliveries (campaign_id, contact_id, status) VALUES (1, 1, 'pending')")
        path = self.request("status.json", {"version": 2, "requestId": "s-3", "action": "status"})
        self.assertEqual(self.launch(path), 0)
        self.assertEqual(peer.recorder.messages, [])
        with sqlite3.connect(self.database) as db:
            self.assertEqual(db.execute("SELECT status FROM campaigns WHERE id = 1").fetchone()[0], "scheduled")


def main():
    global BINARY
    os.umask(0o022)  # files as a sibling product leaves them: only the user may write them
    arguments = sys.argv[1:]
    BINARY = arguments[arguments.index("--binary") + 1]
    del arguments[arguments.index("--binary"):arguments.index("--binary") + 2]
    unittest.main(argv=[sys.argv[0]] + arguments, verbosity=2)


if __name__ == "__main__":
    main()
