#!/usr/bin/python3
"""Runs the AI and Google client tests against local stand-ins of the providers on 127.0.0.1.

The first part of a request's path names the scenario, the rest is the provider's own path: the test points the
program's endpoints at https://127.0.0.1:PORT/<scenario>. Every provider request is checked first (method, content
type, the provider's authentication header with the test key, a body that is compact JSON with sorted keys); a
request that fails a check is answered 400 with the reason, which the test then shows. Served through the shared
fake (tests/support/https_fake.py); exits with the test program's status.
"""
import json
import os
import re
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import https_fake  # noqa: E402

API_KEY = "test-key-7f3a"

DECISION = {"action": "reply", "subject": "Re: Hello", "body": "Thanks for writing.", "contactNote": "",
            "attachmentNames": ["price-list.pdf"], "reason": "a question about prices"}
DECISION_TEXT = json.dumps(DECISION)
# Members out of order, as a model may write them; the program sends them back sorted.
TOOL_INPUT = {"reason": "a question about prices", "action": "reply", "subject": "Re: Hello",
              "body": "Thanks for writing.", "contactNote": "", "attachmentNames": ["price-list.pdf"]}

PROVIDER_PATHS = {
    "openai": re.compile(r"^/v1/chat/completions$"),
    "claude": re.compile(r"^/v1/messages$"),
    "gemini": re.compile(r"^/v1beta/models/([^/]+):generateContent$"),
}


def openai(content):
    return 200, json.dumps({"id": "chatcmpl-1", "choices": [{"index": 0, "message": {"role": "assistant",
                                                                                      "content": content}}]})


def gemini(text):
    return 200, json.dumps({"candidates": [{"content": {"role": "model", "parts": [{"text": text}]}}]})


def claude(blocks):
    return 200, json.dumps({"id": "msg_1", "type": "message", "role": "assistant", "content": blocks})


ANSWERS = {
    ("openai", "reply"): openai("\n  " + DECISION_TEXT + "  \n"),
    ("openai", "fenced"): openai("```json\n{\"action\":\"skip\"}\n```"),
    ("openai", "null"): openai(None),
    ("openai", "spaces"): openai("   "),
    ("openai", "email"): openai("```html\n<html><body><p>Hi {{first_name}}</p></body></html>\n```"),
    ("gemini", "reply"): gemini(DECISION_TEXT),
    ("gemini", "email"): gemini("```HTML\n<p>Hello</p>\n```"),
    ("claude", "reply"): claude([
        {"type": "text", "text": DECISION_TEXT},
        {"type": "tool_use", "id": "t1", "name": "lookup_order", "input": {"action": "skip"}},
        {"type": "tool_use", "id": "t2", "name": "record_auto_reply_decision"},
        {"type": "tool_use", "id": "t3", "name": "record_auto_reply_decision", "input": TOOL_INPUT},
    ]),
    ("claude", "textonly"): claude([{"type": "text", "text": DECISION_TEXT}]),
    ("claude", "email"): claude([{"type": "tool_use", "id": "t1", "name": "x", "input": {}},
                                 {"type": "text", "text": "  Hello {{first_name}},\nSee you soon.  "}]),
}

SHARED = {
    "e401": (401, '{"error":{"message":"Incorrect API key","type":"invalid_request_error"}}'),
    "e429": (429, '{"error":{"message":"Rate limit reached","type":"requests"}}'),
    "e529": (529, '{"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}}'),
    "e502": (502, "<html><body><h1>502 Bad Gateway</h1></body></html>"),
    "empty": (200, ""),
}

HUGE = b'{"choices":[{"message":{"content":"' + b"x" * (20 * 1024 * 1024) + b'"}}]}'


def provider_problem(provider, request):
    """What is wrong with a provider request, or None."""
    headers = request["headers"]
    if request["method"] != "POST":
        return "expected POST, got " + request["method"]
    if headers.get("content-type") != "application/json":
        return "content type " + str(headers.get("content-type"))
    expected = {
        "openai": [("authorization", "Bearer " + API_KEY)],
        "claude": [("x-api-key", API_KEY), ("anthropic-version", "2023-06-01")],
        "gemini": [("x-goog-api-key", API_KEY)],
    }[provider]
    for name, value in expected:
        if headers.get(name) != value:
            return "header %s is %r" % (name, headers.get(name))
    if API_KEY in request["path"] + request["query"]:
        return "the key is in the address"
    if request["canonical"] is not True:
        return "the body is not compact JSON with sorted keys"
    return None


def route(handler, request):
    scenario, _, rest = request["path"][1:].partition("/")
    rest = "/" + rest
    provider = next((name for name, pattern in PROVIDER_PATHS.items() if pattern.match(rest)), None)
    if provider is None:
        handler.answer(404, '{"error":{"message":"fake: no such path %s"}}' % request["path"])
        return
    problem = provider_problem(provider, request)
    if problem:
        handler.answer(400, json.dumps({"error": {"message": "fake: " + problem}}))
    elif scenario == "held":
        time.sleep(4)
        handler.answer(*openai(DECISION_TEXT))
    elif scenario == "moved":
        handler.answer(302, "{}", [("Location", "https://example.invalid/v1/chat/completions")])
    elif scenario == "huge":
        handler.answer(200, HUGE)
    elif scenario in SHARED:
        status, body = SHARED[scenario]
        handler.answer(status, body, content_type="text/html" if body.startswith("<") else "application/json")
    elif (provider, scenario) in ANSWERS:
        handler.answer(*ANSWERS[(provider, scenario)])
    else:
        handler.answer(404, '{"error":{"message":"fake: no scenario %s for %s"}}' % (scenario, provider))


if __name__ == "__main__":
    sys.exit(https_fake.run(route, sys.argv[1:], "AI_TEST_ORIGIN", {"AI_TEST_KEY": API_KEY}))
