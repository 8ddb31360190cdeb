#!/usr/bin/python3
"""Runs the update-check tests against a local HTTPS service on 127.0.0.1.

Serves the canned answers below through the shared fake (tests/support/https_fake.py), which runs the test
program with SSL_CERT_FILE naming its authority and UPDATE_TEST_ORIGIN naming the server. Exits with the test
program's status.
"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import https_fake  # noqa: E402

ANSWERS = {
    "/ok": (200, '{"ok":true}'),
    "/available": (200, '{"ok":true,"available":true,"latestVersion":"2.4.0","notes":"Faster imports.",'
                        '"downloadUrl":"https://downloads.example/quillstone-2.4.0.deb","message":"ignored"}'),
    "/refused": (200, '{"ok":false,"message":"This product line has been retired."}'),
    "/refused-empty": (200, '{"ok":false,"message":""}'),
    "/refused-bare": (200, '{"ok":false}'),
    "/maintenance": (503, '{"ok":true}'),
    "/maintenance-message": (503, '{"ok":false,"message":"Down for maintenance."}'),
    "/gateway": (502, "<html><body>Bad gateway</body></html>"),
    "/no-ok": (200, '{"available":true,"latestVersion":"9.9.9"}'),
    "/duplicate": (200, '{"ok":true,"ok":false}'),
    "/huge": (200, '{"ok":true,"notes":"' + "x" * (2 * 1024 * 1024) + '"}'),
}


def route(handler, request):
    path, query = request["path"], request["query"]
    origin = "127.0.0.1:%d" % handler.server.server_address[1]
    if path == "/echo":
        # Tells the test what arrived: the query in notes, the Accept header in latestVersion.
        seen = {"ok": True, "notes": query, "latestVersion": request["headers"].get("accept")}
        handler.answer(200, json.dumps(seen))
    elif path == "/slow":
        time.sleep(4)
        handler.answer(200, '{"ok":true}')
    elif path == "/to-http":
        handler.answer(302, "{}", [("Location", "http://%s/ok" % origin)])
    elif path == "/to-https":
        handler.answer(302, "{}", [("Location", "https://%s/available" % origin)])
    elif path in ANSWERS:
        handler.answer(*ANSWERS[path])
    else:
        handler.answer(404, '{"ok":false,"message":"No such endpoint."}')


if __name__ == "__main__":
    sys.exit(https_fake.run(route, sys.argv[1:], "UPDATE_TEST_ORIGIN"))
