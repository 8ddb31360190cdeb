#!/usr/bin/env python3
"""The UI server of the real program against hostile local clients: crowds of idle, slow and streaming
connections, oversized and unframed bodies, pipelining, 100-continue and cookies; and the program's private
files and its second start beside a hung first one. Loopback only; every wait is bounded."""

import fcntl
import gzip
import json
import os
import queue
import re
import shutil
import signal
import socket
import stat
import subprocess
import tempfile
import threading
import time
import unittest

BINARY = os.environ.get("QUILLSTONE_BINARY", "build/src/app/quillstone")
ADDRESS = re.compile(r"http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64})")
MB = 1 << 20


class Program:
    """One headless run with its own folders; its output is read by threads so that it never blocks."""

    def __init__(self, home):
        self.home = home
        run, tmp = os.path.join(home, "run"), os.path.join(home, "tmp")
        for folder in (run, tmp):
            os.makedirs(folder, mode=0o700, exist_ok=True)
        env = dict(os.environ)
        env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_RUNTIME_DIR=run, TMPDIR=tmp, DISPLAY="", WAYLAND_DISPLAY="",
                   DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(home, "no-bus"),
                   https_proxy="http://127.0.0.1:9", HTTPS_PROXY="http://127.0.0.1:9")
        self.process = subprocess.Popen([BINARY, "--headless"], env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
        self.lines = queue.Queue()
        self.errors = []
        threading.Thread(target=self._pump, args=(self.process.stdout, self.lines.put), daemon=True).start()
        threading.Thread(target=self._pump, args=(self.process.stderr, self.errors.append), daemon=True).start()
        self.port = self.token = None

    @staticmethod
    def _pump(stream, sink):
        for line in iter(stream.readline, b""):
            sink(line.decode(errors="replace"))
        sink(None)

    def wait_address(self, timeout=15):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            try:
                line = self.lines.get(timeout=max(0.01, end - time.monotonic()))
            except queue.Empty:
                break
            if line is None:
                break
            match = ADDRESS.search(line)
            if match:
                self.port, self.token = int(match.group(1)), match.group(2)
                return line
        raise AssertionError("no address printed; stderr: " + self.stderr())

    def stderr(self):
        return "".join(e for e in self.errors if e)

    def wait_exit(self, timeout=10):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            if self.wait_exit(5) is None:
                self.process.kill()
                self.process.wait(5)
        self.process.stdout.close()
        self.process.stderr.close()

    def _status(self, key):
        with open(f"/proc/{self.process.pid}/status") as status:
            for line in status:
                if line.startswith(key + ":"):
                    return int(line.split()[1]) * 1024
        return 0

    def reset_peak_memory(self):
        with open(f"/proc/{self.process.pid}/clear_refs", "w") as refs:
            refs.write("5")
        return self._status("VmRSS")

    def peak_memory(self):
        return self._status("VmHWM")


def request(port, method, path, headers=(), body=b""):
    lines = [f"{method} {path} HTTP/1.1", f"Host: 127.0.0.1:{port}"]
    lines += [f"{name}: {value}" for name, value in headers]
    if body and not any(name.lower() in ("content-length", "transfer-encoding") for name, _ in headers):
        lines.append(f"Content-Length: {len(body)}")
    return ("\r\n".join(lines) + "\r\n\r\n").encode() + body


class Reader:
    """Reads responses one after another from one connection; None once the server has closed it."""

    def __init__(self, sock):
        self.sock = sock
        self.pending = b""

    def _more(self):
        data = self.sock.recv(65536)
        if not data:
            raise EOFError
        self.pending += data

    def response(self):
        try:
            while b"\r\n\r\n" not in self.pending:
                self._more()
            head, self.pending = self.pending.split(b"\r\n\r\n", 1)
            lines = head.decode("latin-1").split("\r\n")
            status = int(lines[0].split()[1])
            headers = {}
            for line in lines[1:]:
                name, _, value = line.partition(":")
                headers.setdefault(name.strip().lower(), []).append(value.strip())
            length = int(headers.get("content-length", ["0"])[0])
            while len(self.pending) < length:
                self._more()
            body, self.pending = self.pending[:length], self.pending[length:]
            return status, {k: v[0] for k, v in headers.items()}, headers, body
        except (EOFError, ConnectionResetError):
            return None

    def closed_within(self, seconds):
        self.sock.settimeout(seconds)
        try:
            while True:
                if not self.sock.recv(65536):
                    return True
        except (socket.timeout, TimeoutError):
            return False
        except OSError:
            return True


def connect(port, timeout=5):
    sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return sock


class Attack(unittest.TestCase):
    program = None

    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="quill-hostile-")
        cls.program = Program(cls.home)
        cls.program.wait_address()
        cls.port, cls.token = cls.program.port, cls.program.token

    @classmethod
    def tearDownClass(cls):
        cls.program.stop()
        shutil.rmtree(cls.home, ignore_errors=True)

    def bearer(self):
        return ("Authorization", "Bearer " + self.token)

    def ipc(self, name, body=b"{}", extra=(), timeout=5):
        with connect(self.port, timeout) as sock:
            headers = [self.bearer(), ("Content-Type", "application/json"), ("Connection", "close"), *extra]
            sock.sendall(request(self.port, "POST", "/ipc/" + name, headers, body))
            return Reader(sock).response()

    def open_stream(self):
        sock = connect(self.port)
        sock.sendall(request(self.port, "GET", "/events", [self.bearer()]))
        reader = Reader(sock)
        while b": connected\n\n" not in reader.pending:
            reader._more()
        return reader


class UiServerUnderLoad(Attack):
    def test_idle_slow_and_streaming_crowds_leave_commands_answering(self):
        started = time.monotonic()
        idle = [connect(self.port) for _ in range(64)]
        slow = [connect(self.port) for _ in range(64)]
        slow_text = request(self.port, "GET", "/", [("X-Slow", "a" * 200)])
        slow_closed = {}
        stop = threading.Event()

        # One byte every half second on each: the whole header has 5 s, however steadily it trickles in.
        def trickle():
            for step in range(len(slow_text)):
                if stop.is_set() or len(slow_closed) == len(slow) or time.monotonic() - started > 15:
                    return
                for i, sock in enumerate(slow):
                    if i in slow_closed:
                        continue
                    try:
                        sock.send(slow_text[step:step + 1])
                    except OSError:
                        slow_closed[i] = time.monotonic() - started
                time.sleep(0.5)

        trickler = threading.Thread(target=trickle)
        trickler.start()
        try:
            streams = [self.open_stream() for _ in range(32)]
            time.sleep(1)
            begun = time.monotonic()
            answer = self.ipc("runtime_status")
            took = time.monotonic() - begun
            self.assertIsNotNone(answer)
            self.assertEqual(answer[0], 200, answer)
            self.assertLess(took, 1.0)

            # At most 16 streams: each new one past that ended the oldest.
            self.assertTrue(all(s.closed_within(2) for s in streams[:16]))
            self.assertFalse(any(s.closed_within(0.05) for s in streams[16:]))

            trickler.join(timeout=16)
            self.assertEqual(len(slow_closed), len(slow), "slow headers still open")
            self.assertLess(max(slow_closed.values()), 9)
            # Idle connections close after 10 s without a request.
            remaining = max(0.5, 13 - (time.monotonic() - started))
            idle_readers = [Reader(s) for s in idle]
            self.assertTrue(idle_readers[-1].closed_within(remaining))
            self.assertTrue(all(r.closed_within(0.5) for r in idle_readers))
        finally:
            stop.set()
            trickler.join(timeout=16)
            for sock in idle + slow + [s.sock for s in streams]:
                sock.close()

    def test_past_512_connections_the_oldest_idle_ones_close(self):
        crowd = [connect(self.port) for _ in range(600)]
        try:
            time.sleep(0.5)
            answer = self.ipc("runtime_status")
            self.assertEqual(answer[0], 200, answer)
            readers = [Reader(s) for s in crowd]
            self.assertTrue(all(r.closed_within(2) for r in readers[:600 - 512]))
            self.assertFalse(any(r.closed_within(0.01) for r in readers[-400:]))
        finally:
            for sock in crowd:
                sock.close()


class UiServerRefusals(Attack):
    def exchange(self, data, sender=None):
        """Sends `data` (and `sender`'s bytes on a thread of its own) and reads the first answer."""
        # Reading what follows a kept-alive answer waits for the server's 10 s idle close, so the socket waits longer.
        with connect(self.port, timeout=20) as sock:
            def send():
                try:
                    sock.sendall(data)
                    if sender:
                        for chunk in sender():
                            sock.sendall(chunk)
                except OSError:
                    pass  # the server closed a refused upload
            thread = threading.Thread(target=send)
            thread.start()
            reader = Reader(sock)
            answer = reader.response()
            later = reader.response() if answer and answer[1].get("connection") != "close" else None
            thread.join(timeout=30)
            return answer, later

    def test_oversized_and_unframed_requests_are_refused_with_bounded_memory(self):
        json_post = [self.bearer(), ("Content-Type", "application/json")]
        block = b"x" * MB

        def chunked_80_mb():
            for _ in range(80):
                yield b"100000\r\n" + block + b"\r\n"
            yield b"0\r\n\r\n"

        inflating = gzip.compress(b" " * (100 * MB), compresslevel=9)
        cases = [
            ("1 MB header", request(self.port, "GET", "/", [("X-Big", "a" * MB)]), None, 431),
            ("80 MB chunked body",
             request(self.port, "POST", "/ipc/runtime_status", json_post + [("Transfer-Encoding", "chunked")]),
             chunked_80_mb, 411),
            ("gzip body inflating to 100 MB",
             request(self.port, "POST", "/ipc/runtime_status", json_post + [("Content-Encoding", "gzip")],
                     inflating), None, 415),
            ("a length past 64 MiB",
             request(self.port, "POST", "/ipc/runtime_status", json_post + [("Content-Length", str(64 * MB + 1))]),
             None, 413),
            ("an import's length past 1 GiB",
             request(self.port, "POST", "/ipc/import_contacts",
                     json_post + [("Content-Length", str(1024 * MB + 1))]), None, 413),
        ]
        for what, data, sender, status in cases:
            with self.subTest(what):
                before = self.program.reset_peak_memory()
                answer, later = self.exchange(data, sender)
                self.assertIsNotNone(answer)
                self.assertEqual(answer[0], status)
                self.assertEqual(answer[1].get("connection"), "close")
                self.assertIsNone(later)
                self.assertLess(self.program.peak_memory() - before, 32 * MB)
        self.assertEqual(self.ipc("runtime_status")[0], 200)

    def test_a_whole_file_is_taken_by_the_import_commands_only(self):
        # Past 64 MiB: a file to preview or import is read, any other command's body is refused unread.
        body = b'{"pad": "' + b"x" * (70 * MB) + b'"}'
        # Parsing 70 MB takes a while on a loaded machine; the point is the answer, not its speed.
        status, _, _, answer = self.ipc("preview_contact_import", body, timeout=60)
        self.assertEqual(status, 400)
        self.assertIn("input", json.loads(answer))
        json_post = [self.bearer(), ("Content-Type", "application/json")]
        answer, _ = self.exchange(request(self.port, "POST", "/ipc/list_email_lists",
                                          json_post + [("Content-Length", str(len(body)))]))
        self.assertEqual(answer[0], 413)
        self.assertEqual(self.ipc("runtime_status")[0], 200)

    def test_continue_is_given_only_after_the_guard_admits(self):
        with connect(self.port) as sock:
            sock.sendall(request(self.port, "POST", "/ipc/runtime_status",
                                 [("Content-Type", "application/json"), ("Expect", "100-continue"),
                                  ("Content-Length", str(10 * MB))]))
            answer = Reader(sock).response()
            self.assertEqual(answer[0], 401)
            self.assertEqual(answer[1].get("connection"), "close")
        with connect(self.port) as sock:
            sock.sendall(request(self.port, "POST", "/ipc/runtime_status",
                                 [self.bearer(), ("Content-Type", "application/json"), ("Expect", "100-continue"),
                                  ("Content-Length", "2")]))
            reader = Reader(sock)
            self.assertEqual(reader.response()[0], 100)
            sock.sendall(b"{}")
            answer = reader.response()
            self.assertEqual(answer[0], 200)
            self.assertIn("appVersion", json.loads(answer[3]))

    def test_pipelined_requests_are_answered_in_order_and_a_refused_body_is_never_a_request(self):
        json_post = [self.bearer(), ("Content-Type", "application/json")]
        with connect(self.port) as sock:
            sock.sendall(request(self.port, "POST", "/ipc/no_such_command", json_post, b"{}") +
                         request(self.port, "GET", "/") +
                         request(self.port, "POST", "/ipc/runtime_status", json_post, b"{}"))
            reader = Reader(sock)
            first, second, third = reader.response(), reader.response(), reader.response()
        self.assertEqual((first[0], first[3]), (404, b'"Command no_such_command not found"'))
        self.assertEqual(second[0], 200)
        self.assertIn(b"<title>Quillstone</title>", second[3])
        self.assertEqual(third[0], 200)
        self.assertIn("appVersion", json.loads(third[3]))

        smuggled = request(self.port, "GET", "/events", [self.bearer()])
        answer, later = self.exchange(
            request(self.port, "POST", "/ipc/runtime_status", [("Content-Type", "application/json")], smuggled))
        self.assertEqual(answer[0], 401)
        self.assertIsNone(later)

    def test_the_secret_is_never_a_cookie_and_every_answer_carries_the_page_policy(self):
        page = self.exchange(request(self.port, "GET", "/"))[0]
        old_login = self.exchange(request(self.port, "GET", "/?token=" + self.token))[0]
        by_cookie = self.exchange(request(self.port, "POST", "/ipc/runtime_status",
                                          [("Cookie", "quillstone_session=" + self.token),
                                           ("Origin", f"http://127.0.0.1:{self.port}"),
                                           ("Content-Type", "application/json")], b"{}"))[0]
        command = self.ipc("runtime_status")
        self.assertEqual((page[0], old_login[0], by_cookie[0], command[0]), (200, 401, 401, 200))
        for answer in (page, old_login, by_cookie, command):
            self.assertNotIn("set-cookie", answer[1])
            self.assertIn("frame-ancestors 'none'", answer[1]["content-security-policy"])
            self.assertIn("object-src 'none'", answer[1]["content-security-policy"])
            self.assertEqual(answer[1]["x-frame-options"], "DENY")
            self.assertEqual(answer[1]["x-content-type-options"], "nosniff")
            self.assertEqual(answer[1]["referrer-policy"], "no-referrer")
        self.assertEqual(command[1]["cache-control"], "no-store")


def mode_of(path):
    return stat.S_IMODE(os.stat(path).st_mode)


class PrivateFiles(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="quill-files-")
        self.folder = os.path.join(self.home, "data", "com.quillstone.desktop")

    def tearDown(self):
        shutil.rmtree(self.home, ignore_errors=True)

    def run_once(self):
        program = Program(self.home)
        try:
            program.wait_address()
            modes = {name: mode_of(os.path.join(self.folder, name))
                     for name in os.listdir(self.folder)}
            return mode_of(self.folder), modes, program
        finally:
            program.stop()

    def test_the_data_folder_and_its_files_are_the_users_alone_also_when_an_older_run_left_them_open(self):
        folder_mode, modes, first = self.run_once()
        self.assertEqual(folder_mode, 0o700)
        self.assertEqual(modes.get("quillstone.sqlite3"), 0o600, modes)
        self.assertEqual(modes.get("ui-port"), 0o600, modes)
        self.assertEqual({name: mode for name, mode in modes.items() if mode & 0o077}, {})
        self.assertNotIn("private", first.stderr())

        # As an older version left them: everything readable by others, the journal files too.
        os.chmod(self.folder, 0o755)
        for name in ("quillstone.sqlite3", "quillstone.sqlite3-wal", "quillstone.sqlite3-shm", "ui-port"):
            path = os.path.join(self.folder, name)
            open(path, "ab").close()
            os.chmod(path, 0o644)
        folder_mode, modes, second = self.run_once()
        self.assertEqual(folder_mode, 0o700)
        self.assertEqual(modes.get("quillstone.sqlite3"), 0o600, modes)
        self.assertEqual(modes.get("ui-port"), 0o600, modes)
        self.assertEqual({name: mode for name, mode in modes.items() if mode & 0o077}, {})
        self.assertIn("private: its rights were 0755, now 0700.", second.stderr())


class FirstInstance(unittest.TestCase):
    def test_a_second_start_beside_a_hung_first_one_says_it_did_not_answer_in_time(self):
        home = tempfile.mkdtemp(prefix="quill-instance-")
        try:
            guard = os.path.join(home, "run", "com.quillstone.desktop")
            os.makedirs(guard, mode=0o700)
            os.chmod(os.path.join(home, "run"), 0o700)
            lock = open(os.path.join(guard, "instance.lock"), "w")
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            hung = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            hung.bind(os.path.join(guard, "instance.sock"))
            hung.listen(1)  # and never accepts
            program = Program(home)
            code = program.wait_exit(15)
            program.stop()
            self.assertEqual(code, 101, program.stderr())
            self.assertIn("it did not answer in time", program.stderr())
            self.assertNotIn("Resource temporarily unavailable", program.stderr())
            hung.close()
            lock.close()
        finally:
            shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
