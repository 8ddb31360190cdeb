#!/usr/bin/python3
"""Runs the AI and Google client tests against local stand-ins of the providers and of Google on 127.0.0.1.

The first part of a request's path names the scenario, the rest is the provider's own path: the test points the
program's endpoints at https://127.0.0.1:PORT/<scenario>. Every provider request is checked first (method, content
type, the provider's authentication header with the test key, a body that is compact JSON with sorted keys); a
request that fails a check is answered 400 with the reason, which the test then shows. Served through the shared
fake (tests/support/https_fake.py); exits with the test program's status.

Google: <scenario>/token is the OAuth token endpoint (the form, the assertion's header, claims and their order, its
audience and its RS256 signature are checked with the public half of a key pair made here), and
<scenario>/v1beta/properties/123456:<method> the Data API, which answers the four reports of a snapshot only once
all four have arrived.
"""
import base64
import json
import os
import re
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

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


ACCESS_TOKEN = "ya29.test-token"
GRANT_TYPE = "urn:ietf:params:oauth:grant-type:jwt-bearer"
CLAIM_ORDER = ["iss", "scope", "aud", "iat", "exp"]
SCOPE = "https://www.googleapis.com/auth/analytics.readonly"
REPORT_PATH = re.compile(r"^/v1beta/properties/(\d+):(runReport|runRealtimeReport)$")

# The four reports of one snapshot meet here before any is answered: they must be in flight together.
BARRIERS = {}
BARRIERS_LOCK = threading.Lock()


def unbase64url(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def token_problem(handler, request, scenario):
    """What is wrong with a token request, or None; checks the form, the assertion and its RS256 signature."""
    if request["method"] != "POST":
        return "expected POST"
    if request["headers"].get("content-type") != "application/x-www-form-urlencoded":
        return "content type " + str(request["headers"].get("content-type"))
    form = urllib.parse.parse_qsl(request["body"], keep_blank_values=True, strict_parsing=True)
    if [name for name, _ in form] != ["grant_type", "assertion"] or form[0][1] != GRANT_TYPE:
        return "form " + request["body"][:80]
    parts = form[1][1].split(".")
    if len(parts) != 3 or any("=" in part for part in parts):
        return "the assertion is not three unpadded parts"
    header = json.loads(unbase64url(parts[0]))
    if header != {"alg": "RS256", "typ": "JWT"}:
        return "header " + json.dumps(header)
    claims_text = unbase64url(parts[1]).decode()
    claims = json.loads(claims_text, object_pairs_hook=list)
    if [name for name, _ in claims] != CLAIM_ORDER:
        return "claims in the order " + ",".join(name for name, _ in claims)
    claims = dict(claims)
    own_url = "https://127.0.0.1:%d/%s/token" % (handler.server.server_address[1], scenario)
    if claims["aud"] != own_url or claims["scope"] != SCOPE or claims["iss"] != " sa@quill-test.iam.gserviceaccount.com":
        return "claims " + claims_text
    if claims["exp"] - claims["iat"] != 3600 or abs(claims["iat"] - time.time()) > 300:
        return "times " + claims_text
    with tempfile.TemporaryDirectory() as folder:
        signed = os.path.join(folder, "signed")
        signature = os.path.join(folder, "signature")
        with open(signed, "wb") as out:
            out.write((parts[0] + "." + parts[1]).encode())
        with open(signature, "wb") as out:
            out.write(unbase64url(parts[2]))
        verified = subprocess.run(["openssl", "dgst", "-sha256", "-verify", os.environ["GOOGLE_TEST_PUBLIC_KEY"],
                                   "-signature", signature, signed], capture_output=True)
    if verified.returncode != 0:
        return "the RS256 signature does not verify"
    return None


TOKEN_ANSWERS = {
    "oauth-error": (400, '{"error":"invalid_grant","error_description":"Invalid JWT Signature."}'),
    "token-number": (200, '{"access_token":5,"token_type":"Bearer"}'),
    "token-html": (503, "<html>Service unavailable</html>"),
    # Tokens a hostile peer could hand out to add headers of its own to the report requests.
    "token-crlf": (200, json.dumps({"access_token": ACCESS_TOKEN + "\r\nX-Injected: yes", "token_type": "Bearer"})),
    "token-space": (200, json.dumps({"access_token": "ya29 test", "token_type": "Bearer"})),
    "token-empty": (200, json.dumps({"access_token": "", "token_type": "Bearer"})),
}


def metric_row(dimension, *metrics):
    row = {"metricValues": [{"value": value} for value in metrics]}
    if dimension is not None:
        row["dimensionValues"] = [{"value": dimension}]
    return row


def report_kind(body):
    dimensions = [d["name"] for d in body.get("dimensions", [])]
    if not dimensions:
        return "realtime"
    return {"sessionCampaignName": "campaigns", "newVsReturning": "visitors"}.get(dimensions[0], "trend")


REPORT_ANSWERS = {
    "campaigns": {"totals": [metric_row("RESERVED_TOTAL", "120.9", "300", "1e999", "7.5")],
                  "rows": [metric_row("(not set)", "1", "2", "3", "4"), metric_row(" Spring sale ", "10", "12.7", "3", "1.5"),
                           metric_row("", "1", "1", "1", "1"), metric_row("(direct)", "2", "3", "4", "0")]},
    "trend": {"rows": [metric_row("2025030710", "5", "4"), metric_row("2025030709", "3", "2")]},
    "visitors": {"rows": [metric_row("new", "8"), metric_row("returning", "6")]},
    "realtime": {"rows": [metric_row(None, "5")]},
}


def analytics(handler, request, scenario, rest):
    match = REPORT_PATH.match(rest)
    problem = None
    if request["headers"].get("authorization") != "Bearer " + ACCESS_TOKEN:
        problem = "authorization " + str(request["headers"].get("authorization"))
    elif request["headers"].get("content-type") != "application/json" or request["canonical"] is not True:
        problem = "the body is not compact JSON with sorted keys"
    elif match.group(1) != "123456":
        problem = "property " + match.group(1)
    kind = report_kind(json.loads(request["body"] or "{}"))
    if (kind == "realtime") != (match.group(2) == "runRealtimeReport"):
        problem = "method %s for the %s report" % (match.group(2), kind)
    with BARRIERS_LOCK:
        barrier = BARRIERS.setdefault(scenario, threading.Barrier(4, timeout=30))
    try:
        barrier.wait()
    except threading.BrokenBarrierError:
        problem = "the four reports did not arrive together"
    if problem:
        handler.answer(400, json.dumps({"error": {"message": "fake: " + problem}}))
    elif scenario == "ga403" and kind == "trend":
        handler.answer(403, '{"error":{"code":403,"message":"User does not have sufficient permissions for this '
                            'property.","status":"PERMISSION_DENIED"}}')
    elif scenario == "gaempty":
        handler.answer(200, json.dumps({"kind": "analyticsData#runReport"}))
    else:
        handler.answer(200, json.dumps(REPORT_ANSWERS[kind]))


def route(handler, request):
    scenario, _, rest = request["path"][1:].partition("/")
    rest = "/" + rest
    if rest == "/token":
        problem = token_problem(handler, request, scenario)
        if problem:
            handler.answer(400, json.dumps({"error": {"message": "fake: " + problem}}))
        elif scenario in TOKEN_ANSWERS:
            status, body = TOKEN_ANSWERS[scenario]
            handler.answer(status, body, content_type="text/html" if body.startswith("<") else "application/json")
        else:
            handler.answer(200, json.dumps({"access_token": ACCESS_TOKEN, "expires_in": 3599, "token_type": "Bearer"}))
        return
    if REPORT_PATH.match(rest):
        analytics(handler, request, scenario, rest)
        return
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


def main():
    with tempfile.TemporaryDirectory(prefix="quill-google-") as folder:
        # The service account's key pair, made here so that the fake can check the signature with its public half.
        private_key, public_key = os.path.join(folder, "sa.key"), os.path.join(folder, "sa.pub")
        subprocess.run(["openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out",
                        private_key], check=True, capture_output=True)
        subprocess.run(["openssl", "pkey", "-in", private_key, "-pubout", "-out", public_key], check=True,
                       capture_output=True)
        os.environ["GOOGLE_TEST_PUBLIC_KEY"] = public_key
        return https_fake.run(route, sys.argv[1:], "AI_TEST_ORIGIN",
                              {"AI_TEST_KEY": API_KEY, "GOOGLE_TEST_PRIVATE_KEY": private_key})


if __name__ == "__main__":
    sys.exit(main())
