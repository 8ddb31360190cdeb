#!/usr/bin/python3
"""One-off messages through a real SMTP peer on 127.0.0.1, driven through send_probe; the database is read back
with Python's sqlite3.

Usage: test_individual_send.py --probe PATH [TestCaseName ...]
"""
import base64
import email
import email.policy
import importlib.util
import json
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTS = os.path.join(HERE, "..", "..", "..", "scripts")
spec = importlib.util.spec_from_file_location("smtp_peer", os.path.join(SCRIPTS, "test-smtp-server.py"))
peers = importlib.util.module_from_spec(spec)
spec.loader.exec_module(peers)
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
import probe_client  # noqa: E402

PROBE = None
OK = "Code { severity: PositiveCompletion, category: MailSystem, detail: Zero }"
MIB = 1024 * 1024


def Probe():
    """One send_probe process over a fresh data folder."""
    return probe_client.ProbeProcess(PROBE)


def attachment(name, data, content_type="application/octet-stream"):
    return {"filename": name, "contentType": content_type, "base64Data": base64.b64encode(data).decode()}


class IndividualSend(unittest.TestCase):
    def setUp(self):
        self.peer = peers.start_peer(users={"sender": "s3cret"})
        self.addCleanup(self.peer.stop)
        self.probe = Probe()
        self.addCleanup(self.probe.close)
        self.probe.sql("INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, from_name, "
                       "verification_recipient, is_active, is_verified) "
                       "VALUES (1, 'Loopback', '127.0.0.1', ?, 'none', 'sender', 'sender@example.org', 'Sender', "
                       "'owner@example.org', 1, 1)", self.peer.port)
        self.probe.sql("INSERT INTO email_signatures (id, name, html_content, text_content) "
                       "VALUES (3, 'Sig', '<i>Best, {{first_name}}</i>', 'Best, {{first_name}}')")
        self.assertTrue(self.probe.call("store_smtp_password", accountId=1, password="s3cret")["ok"])

    def send(self, **changes):
        message = {"smtpAccountId": 1, "toEmail": "Ann@Example.com", "recipientName": "Ann Lee",
                   "subject": "Hello {{first_name}}", "textBody": "Hi {{first_name}}", "htmlBody": "<p>Hi</p>"}
        message.update(changes)
        return self.probe.call("send_individual_email", input=message)

    def test_a_message_with_cc_bcc_signature_and_two_files_arrives_and_is_recorded_once(self):
        pdf = bytes(range(256)) * 40
        answer = self.send(ccEmails=["cc@example.com"], bccEmails=["hidden@example.com"], signatureId=3,
                           attachments=[attachment("C:\\files\\report.pdf", pdf, "application/pdf"),
                                        attachment("notes.txt", "héllo\n".encode(), "text/plain")])
        self.assertEqual(answer, {"ok": True, "result": OK})

        self.assertEqual(len(self.peer.recorder.messages), 1)
        received = self.peer.recorder.messages[0]
        self.assertEqual(received["mail_from"], "sender@example.org")
        self.assertEqual(sorted(received["rcpt_tos"]), ["ann@example.com", "cc@example.com", "hidden@example.com"])
        message = email.message_from_bytes(received["content"], policy=email.policy.default)
        self.assertEqual(message["To"].addresses[0].display_name, "Ann Lee")
        self.assertEqual(message["To"].addresses[0].addr_spec, "ann@example.com")
        self.assertEqual(message["Cc"].addresses[0].addr_spec, "cc@example.com")
        self.assertIsNone(message["Bcc"])
        self.assertEqual(str(message["Subject"]), "Hello Ann")
        self.assertEqual(message.get_body(("plain",)).get_content().replace("\r\n", "\n").rstrip(),
                         "Hi Ann\n\nBest, Ann")
        self.assertIn('<div class="quillstone-signature"><i>Best, Ann</i></div>',
                      message.get_body(("html",)).get_content())
        files = [(p.get_filename(), p.get_content_type(), p.get_payload(decode=True))
                 for p in message.iter_attachments()]
        self.assertEqual(files, [("report.pdf", "application/pdf", pdf), ("notes.txt", "text/plain",
                                                                          "héllo\n".encode())])
        message_id = message["Message-ID"].strip()

        self.assertEqual(self.probe.sql("SELECT smtp_account_id, usage_type, recipient FROM smtp_usage_events"),
                         [(1, "individual", "ann@example.com")])
        copies = self.probe.sql("SELECT id, mailbox, uid, message_id, to_line, cc_line, local_folder, "
                                "attachments_json FROM incoming_emails")
        self.assertEqual(len(copies), 1)
        copy_id, mailbox, uid, stored_id, to_line, cc_line, folder, entries = copies[0]
        self.assertEqual((mailbox, to_line, cc_line, folder), ("QUILLSTONE_SENT", "ann@example.com",
                                                               "cc@example.com", "sent"))
        self.assertLess(uid, 0)
        self.assertEqual("<" + stored_id + ">", message_id)
        stored = self.probe.sql("SELECT id, part_index, filename, data FROM incoming_attachments "
                                "WHERE incoming_email_id = ? ORDER BY part_index", copy_id)
        self.assertEqual([(r[1], r[2], r[3]) for r in stored], [(0, "report.pdf", pdf),
                                                                (1, "notes.txt", "héllo\n".encode())])
        self.assertEqual(json.loads(entries), [
            {"id": stored[0][0], "filename": "report.pdf", "contentType": "application/pdf", "sizeBytes": len(pdf),
             "contentId": "", "isInline": False, "isAvailable": True},
            {"id": stored[1][0], "filename": "notes.txt", "contentType": "text/plain", "sizeBytes": 7,
             "contentId": "", "isInline": False, "isAvailable": True}])

    def test_a_failing_sent_copy_still_counts_the_message(self):
        self.probe.sql("CREATE TRIGGER refuse BEFORE INSERT ON incoming_emails BEGIN SELECT RAISE(ABORT, 'disk full'); END")
        answer = self.send()
        self.assertEqual(answer, {"ok": True, "result": OK + " The email was sent, but its Sent Mail copy could not "
                                                             "be saved: disk full"})
        self.assertEqual(len(self.peer.recorder.messages), 1)
        self.assertEqual(self.probe.sql("SELECT recipient FROM smtp_usage_events"), [("ann@example.com",)])

    def test_attachments_over_the_limits_are_refused_before_anything_is_sent(self):
        cases = (
            ([attachment("big.bin", bytes(20 * MIB + 1))], "big.bin exceeds the 20 MB per-file attachment limit."),
            ([attachment("a.bin", bytes(20 * MIB)), attachment("b.bin", bytes(5 * MIB + 1))],
             "Email attachments exceed the 25 MB total limit."),
        )
        for files, sentence in cases:
            with self.subTest(sentence):
                self.assertEqual(self.send(attachments=files), {"ok": False, "error": sentence})
        self.assertEqual(self.peer.recorder.messages, [])
        self.assertEqual(self.probe.sql("SELECT count(*) FROM smtp_usage_events"), [(0,)])

    def test_a_refused_recipient_is_the_error_and_nothing_is_recorded(self):
        refusing = peers.start_peer(users={"sender": "s3cret"}, inject={"RCPT": "550 no such user"})
        self.addCleanup(refusing.stop)
        self.probe.sql("UPDATE smtp_accounts SET port = ? WHERE id = 1", refusing.port)
        answer = self.send()
        self.assertFalse(answer["ok"])
        self.assertIn("550", answer["error"])
        self.assertEqual(self.probe.sql("SELECT count(*) FROM incoming_emails"), [(0,)])
        self.assertEqual(self.probe.sql("SELECT count(*) FROM smtp_usage_events"), [(0,)])


if __name__ == "__main__":
    args = sys.argv[1:]
    if len(args) < 2 or args[0] != "--probe":
        sys.exit(__doc__)
    PROBE = args[1]
    unittest.main(argv=[sys.argv[0]] + args[2:], verbosity=2)
