#!/usr/bin/python3
"""Runs the sync_imap_accounts command (through sync_command_probe) against the IMAP peer on 127.0.0.1 and checks
its answer and what it set going afterwards: new-mail notices, the auto-reply pass and the contacts-changed event.

Usage: test_sync_command.py --probe PATH [TestCaseName ...]
"""
import importlib.util
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("imap_sync_suite", os.path.join(HERE, "test_imap_sync.py"))
suite = importlib.util.module_from_spec(spec)
spec.loader.exec_module(suite)

AUTO_REPLIES = "auto-replies 2026-12-15T08:00:00+00:00"
CONTACTS_CHANGED = "event quillstone-contacts-changed null"


class SyncCommand(suite.SyncCase):
    def run_command(self, account_id=None, passwords=None):
        result = self.probe(account_id, passwords=passwords)
        self.assertTrue(result["ok"], result)
        return result["answer"], result["timeline"]

    def test_new_mail_is_announced_before_the_automatic_replies(self):
        self.inbox.messages = suite.entries(range(1, 4))
        self.account()
        self.db.execute("UPDATE settings SET language = 'zh-CN'")
        answer, timeline = self.run_command()
        # The first pass sets the watermark: nothing there is new mail yet.
        self.assertEqual(answer, {"accountsSynced": 1, "messagesReceived": 3, "failedAccounts": 0})
        self.assertEqual(timeline, [AUTO_REPLIES, CONTACTS_CHANGED])

        self.inbox.messages = suite.entries(range(1, 7), seen=[6])
        answer, timeline = self.run_command(1)
        self.assertEqual(answer, {"accountsSynced": 1, "messagesReceived": 3, "failedAccounts": 0})
        self.assertEqual(timeline, ["notice Quillstone · 新邮件 | Account 1 收到 2 封新邮件。打开收件箱阅读。",
                                    AUTO_REPLIES, CONTACTS_CHANGED])

    def test_a_failing_account_still_answers_success(self):
        self.inbox.messages = suite.entries(range(1, 3))
        self.account(1)
        self.account(2)
        answer, timeline = self.run_command(passwords={"smtp": {"1": "wrong", "2": "pass"}})
        self.assertEqual(answer, {"accountsSynced": 1, "messagesReceived": 2, "failedAccounts": 1})
        self.assertEqual(timeline, [AUTO_REPLIES, CONTACTS_CHANGED])
        self.assertIsNotNone(self.one("SELECT last_error FROM imap_accounts WHERE smtp_account_id = 1")[0])


if __name__ == "__main__":
    args = sys.argv[1:]
    if args[:1] == ["--probe"]:
        suite.PROBE = args[1]
        args = args[2:]
    unittest.main(argv=[sys.argv[0], *args])
