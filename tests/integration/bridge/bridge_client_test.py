#!/usr/bin/env python3
"""A sibling product's client of the email bridge, written from the protocol alone with Python's standard library,
against the real `quillstone --headless` on a real GNOME Keyring. It reads the Bootstrap as such a product does
(secret-tool), checks the server's proof, connects, lists the shared accounts and revokes; and raw sockets try what
the endpoint must refuse or survive. Runs inside scripts/private-loopback (the bridge's port is fixed) and
scripts/test-keyring."""

import base64
import hashlib
import hmac
import http.client
import json
import os
import queue
import re
import shutil
import signal
import socket
import sqlite3
import subprocess
import tempfile
import threading
import time
import unittest
import uuid

BINARY = os.environ.get("QUILLSTONE_BINARY", "build/src/app/quillstone")
ADDRESS = re.compile(r"http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64})")
BRIDGE = ("127.0.0.1", 41873)
SERVICE = "com.quillstone.desktop.email-bridge"


class Program:
    """One headless run on a data folder that outlives it, so that a test can start the program again."""

    def __init__(self, home):
        self.home = home
        for name in ("run", "tmp"):
            os.makedirs(os.path.join(home, name), mode=0o700, exist_ok=True)
        env = dict(os.environ)
        env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_RUNTIME_DIR=os.path.join(home, "run"), TMPDIR=os.path.join(home, "tmp"), DISPLAY="",
                   WAYLAND_DISPLAY="",
                   https_proxy="http://127.0.0.1:9", HTTPS_PROXY="http://127.0.0.1:9")
        self.process = subprocess.Popen([BINARY, "--headless"], env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
        self.lines = queue.Queue()
        self.errors = []
        threading.Thread(target=self._pump, args=(self.process.stdout, self.lines.put), daemon=True).start()
        threading.Thread(target=self._pump, args=(self.process.stderr, self.errors.append), daemon=True).start()
        end = time.monotonic() + 20
        self.port = self.token = None
        while self.port is None and time.monotonic() < end:
            try:
                line = self.lines.get(timeout=max(0.01, end - time.monotonic()))
            except queue.Empty:
                break
            match = line and ADDRESS.search(line)
            if match:
                self.port, self.token = int(match.group(1)), match.group(2)
        if self.port is None:
            self.stop()
            raise AssertionError("no address printed; stderr: " + self.stderr())

    @staticmethod
    def _pump(stream, sink):
        for line in iter(stream.readline, b""):
            sink(line.decode(errors="replace"))
        sink(None)

    @property
    def database(self):
        return os.path.join(self.home, "data", "com.quillstone.desktop", "quillstone.sqlite3")

    def stderr(self):
        return "".join(e for e in self.errors if e)

    def stderr_shows(self, text, seconds=20):
        """Whether stderr shows text within the time: its lines arrive through a thread of their own, after the
        answers that may already have been read."""
        end = time.monotonic() + seconds
        while text not in self.stderr() and time.monotonic() < end:
            time.sleep(0.05)
        return text in self.stderr()

    def command(self, operation, account_ids=None, confirmed=True):
        """The settings tab's call of email_bridge_command: (status code, decoded answer)."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        body = json.dumps({"operation": operation, "accountIds": account_ids, "confirmed": confirmed})
        connection.request("POST", "/ipc/email_bridge_command", body,
                           {"Content-Type": "application/json", "Authorization": "Bearer " + self.token})
        answer = connection.getresponse()
        result = answer.status, json.loads(answer.read())
        connection.close()
        return result

    def sql(self, script):
        with sqlite3.connect(self.database, timeout=10) as db:
            db.executescript(script)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(5)
        self.process.stdout.close()
        self.process.stderr.close()


def bootstrap():
    """The Bootstrap as a sibling product reads it, or None when there is none."""
    found = subprocess.run(["secret-tool", "lookup", "service", SERVICE, "username", "switch-v2"],
                           capture_output=True, text=True, timeout=10)
    return json.loads(found.stdout) if found.returncode == 0 and found.stdout else None


def proof(secret, label, request_id, client_id, instance_id):
    message = f"harnwick.email-bridge.v2/{label}/{request_id}/{client_id}/{instance_id}".encode()
    return base64.b64encode(hmac.new(secret.encode(), message, hashlib.sha256).digest()).decode()


class Client:
    """A sibling product's installation."""

    def __init__(self):
        self.client_id = str(uuid.uuid4())
        self.boot = bootstrap()

    def envelope(self, action, **extra):
        body = {"version": 2, "requestId": str(uuid.uuid4()), "clientInstanceId": self.client_id, "action": action,
                "targetInstanceId": self.boot["instanceId"]}
        body.update(extra)
        return body

    def send(self, body, bearer=None, scheme="Bearer"):
        connection = http.client.HTTPConnection(*BRIDGE, timeout=10)
        headers = {"Content-Type": "application/json"}
        if bearer:
            headers["Authorization"] = f"{scheme} {bearer}"
        connection.request("POST", "/v2/email", json.dumps(body), headers)
        answer = connection.getresponse()
        raw = answer.read()
        content_type = answer.getheader("Content-Type")
        connection.close()
        return answer.status, content_type, raw

    def call(self, action, bearer=None, scheme="Bearer", **extra):
        status, _, raw = self.send(self.envelope(action, **extra), bearer, scheme)
        return status, json.loads(raw)

    def connect(self):
        body = self.envelope("connect")
        body["proof"] = proof(self.boot["secret"], "client", body["requestId"], self.client_id, self.boot["instanceId"])
        status, _, raw = self.send(body)
        assert status == 200, raw
        answer = json.loads(raw)
        return answer["grantId"] + ":" + answer["token"]


def raw_exchange(data, timeout=10, pause_after=None):
    """Sends bytes on a fresh connection and gives (status, body) of the first answer, or None when closed."""
    with socket.create_connection(BRIDGE, timeout=timeout) as sock:
        sock.sendall(data)
        if pause_after is not None:
            time.sleep(pause_after)
        received = b""
        while b"\r\n\r\n" not in received:
            chunk = sock.recv(65536)
            if not chunk:
                return None
            received += chunk
        head, rest = received.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        length = 0
        for line in lines[1:]:
            name, _, value = line.partition(":")
            if name.strip().lower() == "content-length":
                length = int(value)
        while len(rest) < length:
            chunk = sock.recv(65536)
            if not chunk:
                break
            rest += chunk
        return int(lines[0].split()[1]), rest[:length]


def raw_request(method="POST", target="/v2/email", headers=None, body=b""):
    fields = {"Host": "127.0.0.1:41873", "Content-Type": "application/json"}
    fields.update(headers or {})
    lines = [f"{method} {target} HTTP/1.1"] + [f"{k}: {v}" for k, v in fields.items() if v is not None]
    lines.append(f"Content-Length: {len(body)}")
    return ("\r\n".join(lines) + "\r\n\r\n").encode() + body


ACCOUNTS = """
INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, verification_recipient,
                           is_active, is_verified)
VALUES (1, 'Relay one', '127.0.0.1', 2525, 'starttls', 'one', 'one@example.test', 'one@example.test', 1, 1),
       (2, 'Relay two', '127.0.0.1', 2526, 'starttls', 'two', 'two@example.test', 'two@example.test', 1, 0);
"""


class BridgeTest(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="quillstone-bridge-")
        self.program = Program(self.home)
        self.program.sql(ACCOUNTS)

    def tearDown(self):
        self.program.stop()
        shutil.rmtree(self.home, ignore_errors=True)

    def restart(self):
        self.program.stop()
        self.program = Program(self.home)

    def share_first_account_and_enable(self):
        status, answer = self.program.command("status", confirmed=False)
        self.assertEqual(status, 200, answer)
        first = answer["accounts"][0]["id"]
        self.assertEqual(self.program.command("select", [first])[0], 200)
        status, answer = self.program.command("enable")
        self.assertEqual(status, 200, answer)
        self.assertTrue(answer["running"], answer)
        return first


class Protocol(BridgeTest):
    def test_a_client_checks_the_server_connects_lists_and_revokes(self):
        first = self.share_first_account_and_enable()
        client = Client()
        self.assertEqual(len(client.boot["secret"]), 64)

        body = client.envelope("capabilities")
        status, content_type, raw = client.send(body)
        self.assertEqual((status, content_type), (200, "application/json"))
        answer = json.loads(raw)
        # Compact, keys in ascending byte order, and a proof only the holder of the secret can make.
        self.assertEqual(raw.decode(), json.dumps(answer, separators=(",", ":"), sort_keys=True))
        self.assertEqual(answer["proof"], proof(client.boot["secret"], "server", body["requestId"],
                                                client.client_id, client.boot["instanceId"]))

        bearer = client.connect()
        self.assertEqual(client.connect(), bearer, "a second connect hands back the live grant")
        status, answer = client.call("accounts", bearer)
        self.assertEqual(status, 200, answer)
        self.assertEqual([(a["id"], a["name"], a["email"]) for a in answer["accounts"]],
                         [(first, "Relay one", "one@example.test")])
        self.assertEqual(self.program.command("status", confirmed=False)[1]["grants"], 1)
        # A scheme in lower case is no token.
        self.assertEqual(client.call("accounts", bearer, scheme="bearer"), (400, {"error": "quil.authorization"}))

        self.assertEqual(client.call("revoke", bearer), (200, {"revoked": True}))
        self.assertEqual(client.call("accounts", bearer), (400, {"error": "quil.authorization"}))
        self.assertEqual(self.program.command("status", confirmed=False)[1]["grants"], 0)

    def test_after_a_restart_the_grant_works_once_the_client_reads_the_new_secret(self):
        self.share_first_account_and_enable()
        client = Client()
        bearer = client.connect()
        old_secret = client.boot["secret"]
        self.restart()
        status, answer = self.program.command("status", confirmed=False)
        self.assertTrue(answer["enabled"] and answer["running"], answer)
        stale = client.envelope("connect")
        stale["proof"] = proof(old_secret, "client", stale["requestId"], client.client_id, client.boot["instanceId"])
        self.assertEqual(client.send(stale)[0], 400)
        client.boot = bootstrap()
        self.assertNotEqual(client.boot["secret"], old_secret)
        self.assertEqual(client.connect(), bearer)
        self.assertEqual(len(client.call("accounts", bearer)[1]["accounts"]), 1)

    def test_disable_succeeds_while_a_client_floods_requests(self):
        self.share_first_account_and_enable()
        client = Client()
        bearer = client.connect()
        stop = threading.Event()

        def flood():
            while not stop.is_set():
                try:
                    client.call("accounts", bearer)
                except (OSError, http.client.HTTPException):
                    pass

        floods = [threading.Thread(target=flood) for _ in range(3)]
        for thread in floods:
            thread.start()
        try:
            time.sleep(0.5)
            status, answer = self.program.command("disable")
        finally:
            stop.set()
            for thread in floods:
                thread.join(15)
        self.assertEqual(status, 200, answer)
        self.assertFalse(answer["enabled"] or answer["running"], answer)
        self.assertEqual(answer["grants"], 0)
        self.assertIsNone(bootstrap())


class Endpoint(BridgeTest):
    def setUp(self):
        super().setUp()
        self.share_first_account_and_enable()
        self.client = Client()

    def body(self, size=None):
        text = json.dumps(self.client.envelope("capabilities")).encode()
        return text if size is None else text + b" " * (size - len(text))

    def test_what_no_local_client_sends_is_refused_before_its_body(self):
        valid = self.body()
        cases = {
            "GET": raw_request(method="GET", body=valid),
            "PUT": raw_request(method="PUT", body=valid),
            "trailing slash": raw_request(target="/v2/email/", body=valid),
            "root": raw_request(target="/", body=valid),
            "bare query": raw_request(target="/v2/email?", body=valid),
            "query": raw_request(target="/v2/email?a=1", body=valid),
            "host by name": raw_request(headers={"Host": "localhost:41873"}, body=valid),
            "host without port": raw_request(headers={"Host": "127.0.0.1"}, body=valid),
            "origin": raw_request(headers={"Origin": "http://127.0.0.1:41873"}, body=valid),
            "sec-fetch-site": raw_request(headers={"Sec-Fetch-Site": "none"}, body=valid),
            "charset": raw_request(headers={"Content-Type": "application/json; charset=utf-8"}, body=valid),
        }
        for name, data in cases.items():
            with self.subTest(name):
                self.assertEqual(raw_exchange(data), (400, b'{"error":"quil.authorization"}'))

    def test_bodies_are_limited_in_size_and_time(self):
        self.assertEqual(raw_exchange(raw_request(body=self.body(8192)))[0], 200)
        self.assertEqual(raw_exchange(raw_request(body=self.body(8193))), (400, b'{"error":"quil.limit"}'))
        started = time.monotonic()
        withheld = raw_request(body=self.body())[:-10]
        self.assertEqual(raw_exchange(withheld), (400, b'{"error":"quil.limit"}'))
        self.assertGreaterEqual(time.monotonic() - started, 2.5)
        # 100-continue is answered only once the request has passed the gate.
        for origin, first_line in ((None, b"HTTP/1.1 100 Continue"), ("null", b"HTTP/1.1 400 Bad Request")):
            with socket.create_connection(BRIDGE, timeout=10) as sock:
                sock.sendall(raw_request(headers={"Expect": "100-continue", "Origin": origin}, body=self.body())
                             .split(b"\r\n\r\n")[0] + b"\r\n\r\n")
                self.assertEqual(sock.recv(4096).split(b"\r\n")[0], first_line)

    def test_four_requests_in_progress_make_a_fifth_busy(self):
        slow = []
        try:
            for _ in range(4):
                sock = socket.create_connection(BRIDGE, timeout=10)
                sock.sendall(raw_request(body=self.body())[:-5])
                slow.append(sock)
            time.sleep(0.3)
            self.assertEqual(raw_exchange(raw_request(method="GET")), (400, b'{"error":"quil.busy"}'))
        finally:
            for sock in slow:
                sock.close()
        time.sleep(0.3)
        self.assertEqual(raw_exchange(raw_request(body=self.body()))[0], 200)

    def test_a_huge_header_and_a_crowd_of_idle_connections_do_not_stop_a_good_request(self):
        self.assertEqual(raw_exchange(raw_request(headers={"X-Filler": "a" * (1 << 20)}), timeout=10),
                         (400, b'{"error":"quil.limit"}'))
        idle = [socket.create_connection(BRIDGE, timeout=10) for _ in range(40)]
        try:
            time.sleep(0.3)
            self.assertEqual(raw_exchange(raw_request(body=self.body()))[0], 200)
        finally:
            for sock in idle:
                sock.close()


class Port(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="quillstone-bridge-port-")
        self.holder = None

    def tearDown(self):
        if self.holder:
            self.holder.close()
        shutil.rmtree(self.home, ignore_errors=True)

    def hold_port(self):
        self.holder = socket.socket()
        self.holder.bind(BRIDGE)
        self.holder.listen()

    def test_a_port_held_by_another_program_changes_nothing_and_a_start_shows_not_running(self):
        program = Program(self.home)
        try:
            program.sql(ACCOUNTS)
            self.assertEqual(program.command("enable")[0], 200)
            first_boot = bootstrap()
            self.assertEqual(program.command("disable")[0], 200)
            self.hold_port()
            self.assertEqual(program.command("enable"), (400, "quil.port"))
            status, answer = program.command("status", confirmed=False)
            self.assertFalse(answer["enabled"] or answer["running"], answer)
            self.assertIsNone(bootstrap())
            program.sql("UPDATE email_bridge_state SET enabled=1 WHERE id=1")
        finally:
            program.stop()
        program = Program(self.home)
        try:
            status, answer = program.command("status", confirmed=False)
            self.assertEqual(status, 200, answer)
            self.assertTrue(answer["enabled"], answer)
            self.assertFalse(answer["running"], answer)
            self.assertTrue(program.stderr_shows("quil.unavailable"), program.stderr())
            self.assertIsNotNone(first_boot)
        finally:
            program.stop()


if __name__ == "__main__":
    unittest.main()
