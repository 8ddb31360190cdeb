#!/usr/bin/python3
"""Runs the AI branch's end-to-end tests with a stand-in of the OpenAI API and an SMTP peer on 127.0.0.1.

The first part of a request's path names the scenario: the test points the branch at
https://127.0.0.1:PORT/<scenario>, whose chat completions answer that scenario's decision ("slow" answers only
after 3 seconds). A request without the test key is answered 401. The SMTP peer (scripts/test-smtp-server.py)
accepts the user "sender" and writes every message it accepts into the folder SMTP_TEST_SPOOL. Served through the
shared fake (tests/support/https_fake.py); exits with the test program's status.
"""
import importlib.util
import json
import os
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("smtp_peer", os.path.join(HERE, "..", "..", "..", "scripts",
                                                                        "test-smtp-server.py"))
smtp_peer = importlib.util.module_from_spec(spec)
spec.loader.exec_module(smtp_peer)
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
import https_fake  # noqa: E402

API_KEY = "sk-branch-test-5c1d"


def decision(**fields):
    value = {"action": "reply", "subject": "", "body": "", "contactNote": "", "attachmentNames": [], "reason": ""}
    value.update(fields)
    return json.dumps(value)


ANSWERS = {
    # Fenced as a model may still write it; the attachment named in another letter case than stored.
    # Text that looks like a placeholder is the model's own and goes out as written.
    "reply": "```json\n" + decision(body="Our price list is attached.\nBest regards {{email}}", reason="pricing",
                                     contactNote="Would like a\nyearly plan", attachmentNames=["price list.pdf"]) +
             "\n```",
    "skip": decision(action="skip"),
    "leak": decision(subject="Your account", body="Log in with Password: hunter2"),
    "unknown-file": decision(body="See the file.", attachmentNames=["secret.pdf"]),
}


def route(handler, request):
    scenario, _, rest = request["path"][1:].partition("/")
    if rest != "v1/chat/completions":
        handler.answer(404, '{"error":{"message":"fake: no such path"}}')
        return
    if request["headers"].get("authorization") != "Bearer " + API_KEY:
        handler.answer(401, '{"error":{"message":"Incorrect API key"}}')
        return
    if scenario == "slow":
        time.sleep(3)
        scenario = "reply"
    content = ANSWERS.get(scenario)
    if content is None:
        handler.answer(404, '{"error":{"message":"fake: no scenario %s"}}' % scenario)
        return
    handler.answer(200, json.dumps({"choices": [{"index": 0, "message": {"role": "assistant", "content": content}}]}))


def main():
    with tempfile.TemporaryDirectory(prefix="quill-ai-branch-") as spool:
        peer = smtp_peer.start_peer(users={"sender": "s3cret"}, spool=spool)
        try:
            return https_fake.run(route, sys.argv[1:], "AI_TEST_ORIGIN",
                                  {"AI_TEST_KEY": API_KEY, "SMTP_TEST_PORT": str(peer.port), "SMTP_TEST_SPOOL": spool})
        finally:
            peer.stop()


if __name__ == "__main__":
    sys.exit(main())
