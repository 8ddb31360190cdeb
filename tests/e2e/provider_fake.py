#!/usr/bin/python3
"""The AI providers and Google for the browser tests, on port 443 of one loopback address.

Usage: provider_fake.py ADDRESS HOST...: serves HTTPS on ADDRESS:443 with a certificate for the HOSTs from a
throw-away authority, prints the authority's file on standard output, and runs until standard input closes. A line
"fail" on standard input makes the Analytics reports answer 403 from then on, "ok" puts them right again.

OpenAI chat completions need the key "sk-e2e-key"; the instruction chooses the answer: "e2e-page" writes a page with a
script and an event handler in it, "e2e-hold" answers after 4 seconds, anything else is plain text. Google's token
endpoint grants every assertion, and the Data API answers by period: "day" has 13 trend points and visitors,
"hour" one point after 3 seconds, "week" no visitors.
"""
import json
import os
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import https_fake  # noqa: E402

API_KEY = "sk-e2e-key"
WRITTEN_HTML = ('<html><body><h1 onclick="document.title=1">Spring launch</h1><p>Hello {{first_name}}</p>'
                "<script>document.title = 'ran'</script></body></html>")
WRITTEN_TEXT = "Hello {{first_name}},\nOur spring sale starts on Monday."
PERIODS = {"yesterday": "hour", "30daysAgo": "day", "84daysAgo": "week", "365daysAgo": "month"}
STATE = {"failing": False}


def row(dimension, *metrics):
    answer = {"metricValues": [{"value": str(value)} for value in metrics]}
    if dimension is not None:
        answer["dimensionValues"] = [{"value": dimension}]
    return answer


def trend(period):
    if period == "hour":
        return [row("2026121609", 7, 5)]
    if period == "day":
        return [row("202612%02d" % day, day * 10, day * 4) for day in range(1, 14)]
    return [row("202650", 3, 2), row("202651", 4, 3)]


def report(period, body):
    dimensions = [d["name"] for d in body.get("dimensions", [])]
    if not dimensions:
        return {"rows": [row(None, 5)]}
    if dimensions[0] == "sessionCampaignName":
        sessions = {"hour": 7, "day": 1234, "week": 89, "month": 7}[period]
        return {"totals": [row("RESERVED_TOTAL", 321, sessions, 4567, 12.5)],
                "rows": [row("Spring sale", 40, 52, 80, 3.5), row("(not set)", 1, 1, 1, 1)]}
    if dimensions[0] == "newVsReturning":
        return {"rows": [] if period == "week" else [row("new", 8), row("returning", 6)]}
    return {"rows": trend(period)}


def openai(handler, request):
    if request["headers"].get("authorization") != "Bearer " + API_KEY:
        handler.answer(401, '{"error":{"message":"Incorrect API key provided."}}')
        return
    prompt = request["body"]
    if "e2e-hold" in prompt:
        time.sleep(4)
    content = WRITTEN_HTML if "e2e-page" in prompt else WRITTEN_TEXT
    handler.answer(200, json.dumps({"choices": [{"index": 0, "message": {"role": "assistant", "content": content}}]}))


def analytics(handler, request):
    body = json.loads(request["body"] or "{}")
    period = PERIODS.get(body.get("dateRanges", [{}])[0].get("startDate"), "")
    kind = [d["name"] for d in body.get("dimensions", [])]
    # The snapshot waits for all four reports, so holding the trend holds the whole answer.
    if period == "hour" and kind and kind[0] == "dateHour":
        time.sleep(3)
    if STATE["failing"]:
        handler.answer(403, '{"error":{"code":403,"message":"User does not have sufficient permissions for this '
                            'property.","status":"PERMISSION_DENIED"}}')
        return
    handler.answer(200, json.dumps(report(period, body)))


def route(handler, request):
    host = request["headers"].get("host", "")
    if host == "api.openai.com" and request["path"] == "/v1/chat/completions":
        openai(handler, request)
    elif host == "oauth2.googleapis.com" and request["path"] == "/token":
        handler.answer(200, json.dumps({"access_token": "ya29.e2e", "expires_in": 3599, "token_type": "Bearer"}))
    elif host == "analyticsdata.googleapis.com" and request["path"].startswith("/v1beta/properties/"):
        analytics(handler, request)
    else:
        handler.answer(404, '{"error":{"message":"fake: no such path"}}')


def main():
    address, names = sys.argv[1], sys.argv[2:]
    with tempfile.TemporaryDirectory(prefix="quill-providers-") as folder:
        https_fake.make_certificates(folder, names)
        server = https_fake.serve(route, folder, (address, 443))
        print(os.path.join(folder, "ca.pem"), flush=True)
        for line in sys.stdin:
            STATE["failing"] = line.strip() == "fail"
        server.shutdown()


if __name__ == "__main__":
    main()
