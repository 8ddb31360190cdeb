#!/usr/bin/python3
"""The campaign sending loop through real SMTP peers on 127.0.0.1, driven through sending_probe; the database is
read and changed with Python's sqlite3, as the user's pause and cancel commands would change it.

Usage: test_campaign_sending.py --probe PATH [TestCaseName ...]
"""
import asyncio
import email
import email.policy
import importlib.util
import json
import os
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTS = os.path.join(HERE, "..", "..", "..", "scripts")
spec = importlib.util.spec_from_file_location("smtp_peer", os.path.join(SCRIPTS, "test-smtp-server.py"))
peers = importlib.util.module_from_spec(spec)
spec.loader.exec_module(peers)

PROBE = None
PKI = None
OK = "SMTP relay accepted the message (Code { severity: PositiveCompletion, category: MailSystem, detail: Zero })."


def make_pki(folder):
    """A throw-away CA the probe trusts, and a self-signed certificate it must not trust."""
    def openssl(*args):
        subprocess.run(["openssl", *args], cwd=folder, check=True, capture_output=True)
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
            "-subj", "/CN=Quillstone test CA")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "self.key", "-out", "self.pem", "-days",
            "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1")
    return {"ca": os.path.join(folder, "ca.pem"),
            "self": (os.path.join(folder, "self.pem"), os.path.join(folder, "self.key"))}


class ScriptedRecorder(peers.Recorder):
    """Answers DATA from a script (one reply per message, None accepts; once it runs out every message is
    accepted), holding each message `hold` seconds first; `in_data` is set while a message is held. The reply to
    message number `hold_at` (from 1) waits until `release` is set; `held` is set once it waits."""

    def __init__(self, replies=(), hold=0.0, hold_at=None):
        super().__init__()
        self.replies = list(replies)
        self.hold = hold
        self.hold_at = hold_at
        self.in_data = threading.Event()
        self.held = threading.Event()
        self.release = threading.Event()
        self.attempts = 0

    async def handle_DATA(self, server, session, envelope):
        self.attempts += 1
        self.in_data.set()
        if self.attempts == self.hold_at:
            self.held.set()
            while not self.release.is_set():
                await asyncio.sleep(0.01)
        if self.hold:
            await asyncio.sleep(self.hold)
        reply = self.replies.pop(0) if self.replies else None
        if reply:
            return reply
        return await super().handle_DATA(server, session, envelope)


def scripted_peer(replies=(), hold=0.0, mode="plain", cert=None, hold_at=None):
    peer = peers.start_peer(mode=mode, cert=cert[0] if cert else None, key=cert[1] if cert else None)
    # The controller serves whatever handler it holds, so the scripted one replaces the plain recorder.
    recorder = ScriptedRecorder(replies, hold, hold_at)
    peer.controller.handler = recorder
    peer.recorder = recorder
    return peer


def refused_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Probe:
    """One sending_probe process over a data folder; a second one over the same folder starts as the program does
    after a crash."""

    def __init__(self, folder, trust):
        env = dict(os.environ, SSL_CERT_FILE=trust)
        env.pop("SSL_CERT_DIR", None)
        self.process = subprocess.Popen([PROBE, folder], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                        env=env)
        self.database = json.loads(self.process.stdout.readline())

    def call(self, command, **arguments):
        self.process.stdin.write(json.dumps({"command": command, "arguments": arguments}) + "\n")
        self.process.stdin.flush()
        answer = json.loads(self.process.stdout.readline())
        assert answer["ok"], answer
        return answer["result"]

    def sql(self, text, *params):
        with sqlite3.connect(self.database, timeout=10) as db:
            db.execute("PRAGMA foreign_keys = ON")
            rows = db.execute(text, params).fetchall()
        db.close()
        return rows

    def kill(self):
        self.process.send_signal(signal.SIGKILL)
        self.process.wait(30)
        self.process.stdin.close()
        self.process.stdout.close()

    def close(self):
        self.process.stdin.close()
        self.process.wait(60)
        self.process.stdout.close()


class SendingCase(unittest.TestCase):
    # Where the data folder is made; None for the system's temporary folder.
    data_parent = None

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(dir=self.data_parent)
        self.addCleanup(self.folder.cleanup)
        # The probe's own copy of the trusted certificates, which a test may change while the probe runs.
        self.trust = os.path.join(self.folder.name, "trusted.pem")
        shutil.copy(PKI["ca"], self.trust)
        self.probe = Probe(self.folder.name, self.trust)
        self.addCleanup(lambda: self.probe.process.poll() is None and self.probe.close())
        self.probe.sql("UPDATE settings SET max_retry_attempts = 1")
        self.probe.sql("INSERT INTO email_lists (id, name) VALUES (1, 'Customers')")

    def account(self, account_id, port, security="none", limit=500):
        self.probe.sql("INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, from_name, "
                       "verification_recipient, is_active, is_verified, default_limit) VALUES (?, ?, '127.0.0.1', ?, "
                       "?, '', ?, 'Sender', 'owner@example.org', 1, 1, ?)", account_id, f"Account {account_id}",
                       port, security, f"sender{account_id}@example.org", limit)
        self.probe.call("store_smtp_password", accountId=account_id, password="unused")

    def campaign(self, campaign_id, accounts, contacts, repeat=0, delay=0):
        """A running campaign with one pending delivery per contact id; contact n is cN@example.com."""
        self.probe.sql("INSERT INTO campaigns (id, name, subject, list_id, message_format, text_body, status, "
                       "verify_before_send, delay_min_seconds, delay_max_seconds, repeat_after_seconds) VALUES "
                       "(?, ?, 'Hello {{first_name}}', 1, 'plain', 'Dear {{first_name}},', 'running', 0, ?, ?, ?)",
                       campaign_id, f"Campaign {campaign_id}", delay, delay, repeat)
        self.probe.sql("INSERT INTO campaign_lists (campaign_id, list_id) VALUES (?, 1)", campaign_id)
        for account_id in accounts:
            self.probe.sql("INSERT INTO campaign_smtp_accounts (campaign_id, smtp_account_id, enabled, campaign_limit) "
                           "VALUES (?, ?, 1, 1000)", campaign_id, account_id)
        for n in contacts:
            self.probe.sql("INSERT OR IGNORE INTO contacts (id, email, first_name, consent_source) VALUES "
                           "(?, ?, ?, 'form')", n, f"c{n}@example.com", f"Name{n}")
            self.probe.sql("INSERT OR IGNORE INTO list_contacts (list_id, contact_id) VALUES (1, ?)", n)
            self.probe.sql("INSERT INTO deliveries (campaign_id, contact_id, status) VALUES (?, ?, 'pending')",
                           campaign_id, n)

    def run_campaigns(self, *campaign_ids, seconds=90):
        for campaign_id in campaign_ids:
            self.probe.call("start", campaignId=campaign_id)
        self.assertTrue(self.probe.call("wait_idle", seconds=seconds))

    def deliveries(self, campaign_id):
        return self.probe.sql("SELECT contact_id, status, error_category, provider_response, attempt_count, "
                              "smtp_account_id FROM deliveries WHERE campaign_id = ? ORDER BY contact_id", campaign_id)

    def status(self, campaign_id):
        return self.probe.sql("SELECT status FROM campaigns WHERE id = ?", campaign_id)[0][0]

    def event_types(self, campaign_id):
        return [r[0] for r in self.probe.sql("SELECT event_type FROM campaign_events WHERE campaign_id = ? "
                                             "ORDER BY id", campaign_id)]

    def peer(self, *args, **kwargs):
        peer = scripted_peer(*args, **kwargs)
        self.addCleanup(peer.stop)
        return peer


class Outcomes(SendingCase):
    def test_outcomes_of_one_delivery_by_server_behaviour(self):
        # Every campaign runs at once, one delivery each; a retry is due 5 seconds after a transient failure.
        cases = [
            # name, peer (None: a refused port), status, category, attempts, messages received, response start
            ("4xx then success", dict(replies=["451 4.3.0 Try again later"]), "successful", "", 2, 1, OK),
            ("4xx until exhausted", dict(replies=["451 4.3.0 Try again later"] * 2), "failed", "retry_exhausted", 2,
             0, "SMTP delivery failed: "),
            ("5xx", dict(replies=["550 5.1.1 No such user"]), "failed", "permanent_smtp", 1, 0,
             "SMTP delivery failed: "),
            ("refused port", None, "failed", "retry_exhausted", 2, 0, "SMTP delivery failed: "),
            ("untrusted certificate", dict(mode="tls", cert=PKI["self"]), "failed", "permanent_smtp", 1, 0,
             "SMTP delivery failed: tls error: certificate verify failed"),
        ]
        started = {}
        for index, (name, peer_args, *_rest) in enumerate(cases, start=1):
            peer = self.peer(**peer_args) if peer_args is not None else None
            security = "ssl" if peer_args and peer_args.get("mode") == "tls" else "none"
            self.account(index, peer.port if peer else refused_port(), security)
            self.campaign(index, [index], [index])
            started[index] = peer
        self.run_campaigns(*started)
        for index, (name, _, status, category, attempts, received, response) in enumerate(cases, start=1):
            with self.subTest(name):
                [(_, got_status, got_category, got_response, got_attempts, account)] = self.deliveries(index)
                self.assertEqual((got_status, got_category, got_attempts, account), (status, category, attempts, index))
                self.assertTrue(got_response.startswith(response), got_response)
                if started[index]:
                    self.assertEqual(len(started[index].recorder.messages), received)
                expected_events = ["retry_scheduled"] * (attempts - 1) + ["completed"]
                self.assertEqual(self.event_types(index), expected_events)
                self.assertEqual(self.status(index), "completed")

    def test_a_change_to_the_trusted_certificates_holds_from_the_next_delivery(self):
        # Connections share what was loaded from the trusted certificates only until the file changes: a certificate
        # added lets the next delivery through, and once it is taken out again the one after fails.
        peer = self.peer(mode="tls", cert=PKI["self"])
        self.account(1, peer.port, "ssl")
        with open(PKI["ca"]) as f:
            ca = f.read()
        with open(PKI["self"][0]) as f:
            self_signed = f.read()
        untrusted = ("failed", "permanent_smtp", "SMTP delivery failed: tls error: certificate verify failed")
        for campaign_id, trusted, (status, category, response) in [
            (1, ca, untrusted),
            (2, ca + self_signed, ("successful", "", OK)),
            (3, ca, untrusted),
        ]:
            with self.subTest(campaign=campaign_id):
                with open(self.trust, "w") as f:
                    f.write(trusted)
                self.campaign(campaign_id, [1], [campaign_id])
                self.run_campaigns(campaign_id)
                [(_, got_status, got_category, got_response, _, _)] = self.deliveries(campaign_id)
                self.assertEqual((got_status, got_category), (status, category))
                self.assertTrue(got_response.startswith(response), got_response)
        self.assertEqual(len(peer.recorder.messages), 1)


class Control(SendingCase):
    def test_pause_and_cancel_during_a_slow_data_step(self):
        cases = [
            ("pause", ["UPDATE campaigns SET status = 'paused' WHERE id = ?"], "paused", "pending"),
            ("cancel", ["UPDATE campaigns SET status = 'cancelled' WHERE id = ?",
                        "UPDATE deliveries SET status = 'cancelled' WHERE campaign_id = ? AND status IN "
                        "('pending', 'retrying')"], "cancelled", "cancelled"),
        ]
        for index, (name, statements, campaign_status, rest_status) in enumerate(cases, start=1):
            with self.subTest(name):
                peer = self.peer(hold=2.0)
                self.account(index, peer.port)
                self.campaign(index, [index], [10 * index + 1, 10 * index + 2, 10 * index + 3])
                self.probe.call("start", campaignId=index)
                self.assertTrue(peer.recorder.in_data.wait(30))
                for statement in statements:
                    self.probe.sql(statement, index)
                self.assertTrue(self.probe.call("wait_idle", seconds=60))
                rows = self.deliveries(index)
                # The message under way is recorded as sent; nothing further was taken.
                self.assertEqual([r[1] for r in rows], ["successful", rest_status, rest_status])
                self.assertEqual(len(peer.recorder.messages), 1)
                self.assertEqual(self.status(index), campaign_status)
                self.assertNotIn("completed", self.event_types(index))

    def test_a_repeating_campaign_completes_its_run_and_schedules_the_next(self):
        peer = self.peer()
        self.account(1, peer.port)
        self.campaign(1, [1], [1, 2, 3], repeat=3600)
        self.run_campaigns(1)
        self.assertEqual([r[1] for r in self.deliveries(1)], ["successful"] * 3)
        received = [email.message_from_bytes(m["content"], policy=email.policy.default) for m in peer.recorder.messages]
        self.assertEqual(sorted(m["To"].addresses[0].addr_spec for m in received),
                         ["c1@example.com", "c2@example.com", "c3@example.com"])
        self.assertEqual(sorted(str(m["Subject"]) for m in received), ["Hello Name1", "Hello Name2", "Hello Name3"])
        [(status, ahead)] = self.probe.sql("SELECT status, CAST(strftime('%s', scheduled_at) - strftime('%s', "
                                           "completed_at) AS INTEGER) FROM campaigns WHERE id = 1")
        self.assertEqual((status, ahead), ("scheduled", 3600))
        self.assertEqual(self.event_types(1), ["repeat_scheduled"])
        # The stored Message-ID is the one the recipient got.
        ids = {r[0] for r in self.probe.sql("SELECT outbound_message_id FROM deliveries WHERE campaign_id = 1")}
        self.assertEqual(ids, {m["Message-ID"].strip("<>") for m in received})

    def test_two_accounts_rotate_under_their_daily_limits(self):
        first, second = self.peer(), self.peer()
        self.account(1, first.port, limit=2)
        self.account(2, second.port, limit=1)
        self.campaign(1, [1, 2], [1, 2, 3, 4])
        self.run_campaigns(1)
        self.assertEqual([(r[1], r[5]) for r in self.deliveries(1)],
                         [("successful", 1), ("successful", 2), ("successful", 1), ("pending", None)])
        self.assertEqual((len(first.recorder.messages), len(second.recorder.messages)), (2, 1))
        self.assertEqual(self.status(1), "paused")
        self.assertEqual(self.event_types(1), ["limit_reached"])


SMTP_SINK = "/usr/sbin/smtp-sink"


class Sink(SendingCase):
    """Postfix's smtp-sink as a second, independent server implementation."""

    def sink(self, *flags):
        port = refused_port()
        # Run as root, the sink must drop its privileges (-u) before it writes the messages it keeps, so their
        # folder is open to it; any other user keeps its own, and may not name a user at all.
        spool = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, spool, True)
        os.chmod(spool, 0o777)
        as_user = ["-u", "nobody"] if os.getuid() == 0 else []
        process = subprocess.Popen([SMTP_SINK, "-a", *as_user, "-d", os.path.join(spool, "%H%M%S."), *flags,
                                    f"127.0.0.1:{port}", "64"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (process.kill(), process.wait()))
        deadline = time.monotonic() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.1", port), 1).close()
                break
            except OSError:
                self.assertLess(time.monotonic(), deadline, "smtp-sink did not start")
                time.sleep(0.05)
        self.sinks.append(process)
        return port, spool

    def test_outcomes_through_smtp_sink(self):
        if not os.access(SMTP_SINK, os.X_OK):
            self.skipTest("postfix's smtp-sink is not installed")
        cases = [
            # name, smtp-sink flags, deliveries, status, category, attempts, messages kept
            ("accepted", [], 3, "successful", "", 1, 3),
            ("4xx on DATA", ["-r", "DATA"], 1, "failed", "retry_exhausted", 2, 0),
            ("5xx on RCPT", ["-f", "RCPT"], 1, "failed", "permanent_smtp", 1, 0),
            ("dropped on DATA", ["-q", "DATA"], 1, "failed", "retry_exhausted", 2, 0),
        ]
        self.sinks = []
        spools = {}
        for index, (name, flags, count, *_rest) in enumerate(cases, start=1):
            port, spools[index] = self.sink(*flags)
            self.account(index, port)
            self.campaign(index, [index], [10 * index + n for n in range(count)])
        self.run_campaigns(*spools)
        # Every failure was the server's answer, not a sink gone away.
        self.assertEqual([p.poll() for p in self.sinks], [None] * len(cases))
        for index, (name, _, count, status, category, attempts, kept) in enumerate(cases, start=1):
            with self.subTest(name):
                rows = self.deliveries(index)
                self.assertEqual([(r[1], r[2], r[4]) for r in rows], [(status, category, attempts)] * count, rows)
                self.assertEqual(len(os.listdir(spools[index])), kept)
                self.assertEqual(self.status(index), "completed")


class Restart(SendingCase):
    def test_a_killed_program_loses_no_delivery_and_repeats_at_most_the_one_in_flight(self):
        peer = self.peer(hold=0.05)
        self.account(1, peer.port)
        contacts = list(range(1, 41))
        self.campaign(1, [1], contacts)
        self.probe.call("start", campaignId=1)
        deadline = time.monotonic() + 60
        while len(peer.recorder.messages) < 8 and time.monotonic() < deadline:
            time.sleep(0.01)
        self.probe.kill()
        self.assertLess(len(peer.recorder.messages), len(contacts), "the run ended before it was killed")

        # The next start pauses the campaign and puts a delivery caught in flight back in the queue.
        self.probe = Probe(self.folder.name, self.trust)
        self.assertEqual(self.status(1), "paused")
        self.assertEqual(self.probe.sql("SELECT COUNT(*) FROM deliveries WHERE status = 'sending'"), [(0,)])
        self.probe.call("store_smtp_password", accountId=1, password="unused")
        self.probe.sql("UPDATE campaigns SET status = 'running' WHERE id = 1")
        self.run_campaigns(1)

        self.assertEqual({r[1] for r in self.deliveries(1)}, {"successful"})
        received = [email.message_from_bytes(m["content"], policy=email.policy.default)["To"].addresses[0].addr_spec
                    for m in peer.recorder.messages]
        counts = {f"c{n}@example.com": 0 for n in contacts}
        for to in received:
            counts[to] += 1
        self.assertEqual([a for a, n in counts.items() if n == 0], [])
        self.assertLessEqual(len([a for a, n in counts.items() if n > 1]), 1)
        self.assertLessEqual(max(counts.values()), 2)
        self.assertEqual(self.status(1), "completed")


class DiskFull(SendingCase):
    """A campaign whose database lies on a small file system of its own (a tmpfs in a private mount namespace) that
    fills up while it sends: it can neither record its progress nor pause, so it waits, says why, and goes on."""

    def setUp(self):
        if os.environ.get("QUILL_PRIVATE_MOUNT") != "1":
            self.skipTest("needs a private mount namespace (root, or user namespaces)")
        self.disk = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.disk, True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8m,mode=0700", "tmpfs", self.disk], check=True)
        self.addCleanup(subprocess.run, ["umount", "-l", self.disk])
        self.data_parent = self.disk
        super().setUp()

    def fill_disk(self):
        filler = os.path.join(self.disk, "filler")
        fd = os.open(filler, os.O_WRONLY | os.O_CREAT, 0o600)
        try:
            for size in (65536, 1):
                try:
                    while True:
                        os.write(fd, b"\0" * size)
                except OSError:
                    pass
        finally:
            os.close(fd)
        return filler

    def report(self):
        return self.probe.call("get_campaign_report", campaignId=1)

    def wait_for(self, check, seconds=60):
        deadline = time.monotonic() + seconds
        while not check():
            self.assertLess(time.monotonic(), deadline, "timed out")
            time.sleep(0.05)

    def test_a_full_disk_holds_sending_with_its_cause_and_it_goes_on_once_there_is_room(self):
        peer = self.peer()
        self.account(1, peer.port)
        contacts = [1, 2, 3, 4]
        # The pause between messages is the moment the disk fills: no message is then between its send and its
        # record.
        self.campaign(1, [1], contacts, delay=3)
        self.probe.call("start", campaignId=1)
        self.wait_for(lambda: self.probe.sql("SELECT COUNT(*) FROM deliveries WHERE status = 'successful'")[0][0] == 2)
        filler = self.fill_disk()

        self.wait_for(lambda: [e["eventType"] for e in self.report()["events"]][:1] == ["sending_waits"])
        waiting = self.report()
        self.assertEqual(waiting["campaign"]["status"], "running")
        detail = waiting["events"][0]["detail"]
        self.assertTrue(detail.startswith("Sending waits until the campaign's progress can be recorded again: "),
                        detail)
        self.assertIn("No space left on device", detail)
        # It keeps waiting, sending nothing, while the disk stays full.
        time.sleep(4)
        self.assertEqual(len(peer.recorder.messages), 2)
        self.assertEqual(self.report()["events"][0], waiting["events"][0])

        os.remove(filler)
        self.assertTrue(self.probe.call("wait_idle", seconds=90))
        self.assertEqual(self.status(1), "completed")
        self.assertEqual({r[1] for r in self.deliveries(1)}, {"successful"})
        received = sorted(email.message_from_bytes(m["content"], policy=email.policy.default)["To"].addresses[0]
                          .addr_spec for m in peer.recorder.messages)
        self.assertEqual(received, [f"c{n}@example.com" for n in contacts])
        events = self.report()["events"]
        self.assertNotIn("sending_waits", [e["eventType"] for e in events])
        resumed = [e["detail"] for e in events if e["eventType"] == "sending_resumed"]
        self.assertEqual(len(resumed), 1, events)
        self.assertTrue(resumed[0].startswith("Sending goes on: the campaign's progress can be recorded again after "
                                              "a wait since "), resumed[0])
        self.assertIn("No space left on device", resumed[0])

    def test_a_message_accepted_while_its_result_cannot_be_written_is_counted_once_the_wait_ends(self):
        contacts = list(range(1, 13))
        peer = self.peer(hold_at=6)
        self.addCleanup(peer.recorder.release.set)
        self.account(1, peer.port)
        self.campaign(1, [1], contacts)
        self.probe.call("start", campaignId=1)
        self.assertTrue(peer.recorder.held.wait(60))
        # With the server's reply held, the log is emptied into the database file first, so that the result's
        # write needs new room in the log, and the disk is filled: the write that fails is the one of this result.
        self.assertEqual(self.probe.sql("PRAGMA wal_checkpoint(TRUNCATE)"), [(0, 0, 0)])
        self.assertEqual(os.path.getsize(self.probe.database + "-wal"), 0)
        filler = self.fill_disk()
        peer.recorder.release.set()

        self.wait_for(lambda: [e["eventType"] for e in self.report()["events"]][:1] == ["sending_waits"])
        waiting = self.report()
        self.assertEqual(waiting["campaign"]["status"], "running")
        self.assertIn("No space left on device", waiting["events"][0]["detail"])
        self.assertEqual(len(peer.recorder.messages), 6)
        self.assertEqual(self.probe.sql("SELECT contact_id FROM deliveries WHERE status = 'sending'"), [(6,)])

        os.remove(filler)
        self.assertTrue(self.probe.call("wait_idle", seconds=90))
        received = sorted(email.message_from_bytes(m["content"], policy=email.policy.default)["To"].addresses[0]
                          .addr_spec for m in peer.recorder.messages)
        # Every recipient once, each one counted, nothing left claimed.
        self.assertEqual(received, sorted(f"c{n}@example.com" for n in contacts))
        report = self.report()
        accepted = [d for d in report["deliveries"] if d["status"] == "successful"]
        print(f"received {len(received)}, accepted {len(accepted)} of {len(contacts)}")
        self.assertEqual(len(accepted), len(received))
        self.assertEqual(self.probe.sql("SELECT COUNT(*) FROM deliveries WHERE status = 'sending'"), [(0,)])
        self.assertEqual(report["campaign"]["status"], "completed")
        self.assertNotIn("sending_waits", [e["eventType"] for e in report["events"]])


def in_private_mount_namespace(args):
    """Runs this suite again inside a mount namespace of its own, where it may mount a small file system; exits 77
    (skipped) where none can be made."""
    if os.environ.get("QUILL_PRIVATE_MOUNT") == "1":
        return
    flags = ["--mount", "--propagation", "private"] + ([] if os.getuid() == 0 else ["--map-root-user"])
    if subprocess.run(["unshare", *flags, "true"], capture_output=True).returncode != 0:
        print("DiskFull: no private mount namespace can be made here (needs root or user namespaces); skipped")
        sys.exit(77)
    env = dict(os.environ, QUILL_PRIVATE_MOUNT="1")
    sys.exit(subprocess.run(["unshare", *flags, "--", sys.executable, os.path.abspath(__file__), *args],
                            env=env).returncode)


if __name__ == "__main__":
    args = sys.argv[1:]
    if "DiskFull" in args:
        in_private_mount_namespace(args)
    PROBE = args[args.index("--probe") + 1]
    del args[args.index("--probe"):args.index("--probe") + 2]
    with tempfile.TemporaryDirectory() as pki:
        PKI = make_pki(pki)
        unittest.main(argv=[sys.argv[0]] + args, verbosity=2)
