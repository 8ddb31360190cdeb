#!/usr/bin/python3
"""The campaign test send through a real SMTP peer on 127.0.0.1, driven through test_send_probe; the database is
read back with Python's sqlite3.

Usage: test_campaign_test_send.py --probe PATH [TestCaseName ...]
"""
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
UUID = "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"


def Probe():
    """One test_send_probe process over a fresh data folder."""
    return probe_client.ProbeProcess(PROBE)


PDF = bytes(range(256)) * 40
NOTES = "héllo\n".encode()


class CampaignTestSend(unittest.TestCase):
    def setUp(self):
        self.peer = peers.start_peer(users={"sender": "s3cret"})
        self.addCleanup(self.peer.stop)
        self.probe = Probe()
        self.addCleanup(self.probe.close)
        self.probe.sql("INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, from_name, "
                       "verification_recipient, is_active, is_verified) "
                       "VALUES (1, 'Loopback', '127.0.0.1', ?, 'none', 'sender', 'sender@Example.ORG', 'Sender', "
                       "'owner@example.org', 1, 1)", self.peer.port)
        self.probe.sql("INSERT INTO email_lists (id, name) VALUES (1, 'Customers')")
        self.probe.sql("INSERT INTO campaigns (id, name, subject, list_id, message_format, html_body, text_body, "
                       "signature_html, signature_text, status, reviewed_at, unsubscribe_enabled) VALUES "
                       "(1, 'Spring', 'Hello {{first_name}} from {{company}}', 1, 'html', "
                       "'<p>Dear {{display_name}}, this went to {{email}}.</p>', 'Dear {{first_name}},', "
                       "'<div class=\"quillstone-signature\"><i>Best, Sales</i></div>', '\n\nBest, Sales', "
                       "'reviewed', '2026-01-01 00:00:00', 1)")
        self.probe.sql("INSERT INTO campaign_smtp_accounts (campaign_id, smtp_account_id, enabled) VALUES (1, 1, 1)")
        self.probe.sql("INSERT INTO campaign_attachments (campaign_id, filename, content_type, size_bytes, data) "
                       "VALUES (1, 'report.pdf', 'application/pdf', ?, ?), (1, 'notes.txt', 'text/plain', ?, ?)",
                       len(PDF), PDF, len(NOTES), NOTES)
        # The test send asks for no language, so the settings language chooses the footer.
        self.probe.sql("UPDATE settings SET language = 'ms-MY', unsubscribe_monitoring_enabled = 1, "
                       "unsubscribe_footers_json = ? WHERE id = 1",
                       json.dumps({"en": "Reply STOP to stop.", "ms": "Balas STOP untuk berhenti."}))
        self.assertTrue(self.probe.call("store_smtp_password", accountId=1, password="s3cret")["ok"])

    def send(self, recipient="Tester@Example.com"):
        return self.probe.call("test_send_campaign",
                               input={"campaignId": 1, "smtpAccountId": 1, "recipient": recipient})

    def test_the_received_message_is_the_personalised_campaign_and_the_test_is_recorded(self):
        answer = self.send()
        self.assertTrue(answer["ok"], answer)
        self.assertEqual(answer["result"]["status"], "draft")
        self.assertIsNone(answer["result"]["reviewedAt"])
        self.assertIsNotNone(answer["result"]["testSentAt"])

        self.assertEqual(len(self.peer.recorder.messages), 1)
        received = self.peer.recorder.messages[0]
        self.assertEqual(received["mail_from"], "sender@Example.ORG")
        self.assertEqual([r.lower() for r in received["rcpt_tos"]], ["tester@example.com"])
        message = email.message_from_bytes(received["content"], policy=email.policy.default)
        self.assertEqual(message["To"].addresses[0].addr_spec.lower(), "tester@example.com")
        self.assertEqual(message["To"].addresses[0].display_name, "")
        self.assertEqual(str(message["Subject"]), "[Quillstone test] Hello Preview from Quillstone")
        self.assertEqual(message.get_body(("plain",)).get_content().replace("\r\n", "\n").rstrip(),
                         "Dear Preview,\n\nBest, Sales\n\nBalas STOP untuk berhenti.")
        html = message.get_body(("html",)).get_content()
        self.assertIn('<p>Dear Preview Recipient, this went to Tester@Example.com.</p>'
                      '<div class="quillstone-signature"><i>Best, Sales</i></div>'
                      '<div data-quillstone-unsubscribe-footer="true"', html)
        self.assertIn(">Balas STOP untuk berhenti.</div>", html)
        files = [(p.get_filename(), p.get_content_type(), p.get_payload(decode=True))
                 for p in message.iter_attachments()]
        self.assertEqual(files, [("report.pdf", "application/pdf", PDF), ("notes.txt", "text/plain", NOTES)])
        self.assertRegex(message["Message-ID"].strip(), "^<quillstone\\.test\\." + UUID + "@example\\.org>$")
        # Opting out is by replying STOP, as the footer says; no List-Unsubscribe address is offered.
        self.assertIsNone(message["List-Unsubscribe"])

        self.assertEqual(self.probe.sql("SELECT smtp_account_id, usage_type, recipient FROM smtp_usage_events"),
                         [(1, "test", "tester@example.com")])
        self.assertEqual(self.probe.sql("SELECT event_type, detail FROM campaign_events"),
                         [("test_sent", "Test message sent to Tester@Example.com. SMTP response: " + OK)])
        self.assertEqual(self.probe.sql("SELECT status, reviewed_at, test_sent_at IS NOT NULL FROM campaigns"),
                         [("draft", None, 1)])

    def test_a_plain_campaign_without_monitoring_sends_text_only_without_a_footer(self):
        self.probe.sql("UPDATE campaigns SET message_format = 'plain'")
        self.probe.sql("UPDATE settings SET unsubscribe_monitoring_enabled = 0")
        self.assertTrue(self.send()["ok"])
        message = email.message_from_bytes(self.peer.recorder.messages[0]["content"], policy=email.policy.default)
        self.assertIsNone(message.get_body(("html",)))
        self.assertEqual(message.get_body(("plain",)).get_content().replace("\r\n", "\n").rstrip(),
                         "Dear Preview,\n\nBest, Sales")

    def test_a_refused_recipient_is_the_error_and_nothing_is_recorded(self):
        refusing = peers.start_peer(users={"sender": "s3cret"}, inject={"RCPT": "550 no such user"})
        self.addCleanup(refusing.stop)
        self.probe.sql("UPDATE smtp_accounts SET port = ? WHERE id = 1", refusing.port)
        answer = self.send()
        self.assertFalse(answer["ok"])
        self.assertTrue(answer["error"].startswith("SMTP delivery failed: "), answer["error"])
        self.assertIn("550", answer["error"])
        self.assertEqual(self.probe.sql("SELECT count(*) FROM smtp_usage_events"), [(0,)])
        self.assertEqual(self.probe.sql("SELECT count(*) FROM campaign_events"), [(0,)])
        self.assertEqual(self.probe.sql("SELECT status, test_sent_at FROM campaigns"), [("reviewed", None)])


if __name__ == "__main__":
    args = sys.argv[1:]
    if len(args) < 2 or args[0] != "--probe":
        sys.exit(__doc__)
    PROBE = args[1]
    unittest.main(argv=[sys.argv[0]] + args[2:], verbosity=2)
