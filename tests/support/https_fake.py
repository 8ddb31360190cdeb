"""A local HTTPS service on 127.0.0.1 for the tests of the program's HTTPS client, with a CONNECT proxy beside it.

Makes a throw-away certification authority (and a second one that signs nothing the server uses) with the
openssl command line, serves the routes of the calling suite on a port picked by the system, and runs the test
program with SSL_CERT_FILE naming the authority, OTHER_CA_FILE the other one, <ORIGIN_VARIABLE> the server's origin
and PROXY_TEST_ORIGIN the proxy's. The proxy variables of the caller are removed, so nothing leaves loopback.

Every request is recorded; GET /_last?path=P answers the last one made to the path P as JSON (method, path,
headers with lower-case names, the body as text, and whether the body is compact JSON with sorted keys exactly as
Python's own writer puts it). GET /_proxy answers what the proxy saw.

A suite calls run(route, argv, origin_variable), where route(handler, request) answers with handler.answer(...)
and request is the recorded dictionary (its "raw" member holds the body's bytes).
"""
import http.server
import json
import os
import select
import socket
import socketserver
import ssl
import subprocess
import tempfile
import threading
import urllib.parse


def canonical_json(body):
    """Whether the body is exactly its own parsed value written compact with keys in order, or None if no JSON."""
    try:
        value = json.loads(body.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        return None
    return json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode("utf-8") == body


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body, headers=(), content_type="application/json"):
        data = body if isinstance(body, bytes) else body.encode()
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        try:
            self.wfile.write(data)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass

    def record(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b""
        path, _, query = self.path.partition("?")
        request = {
            "method": self.command,
            "path": path,
            "query": query,
            "headers": {name.lower(): value for name, value in self.headers.items()},
            "body": raw.decode("utf-8", "replace"),
            "canonical": canonical_json(raw),
        }
        if not path.startswith("/_"):
            with self.server.lock:
                self.server.last[path] = request
        return dict(request, raw=raw)

    def handle_own(self, request):
        if request["path"] == "/_last":
            wanted = urllib.parse.parse_qs(request["query"]).get("path", [""])[0]
            with self.server.lock:
                seen = self.server.last.get(wanted)
            self.answer(200 if seen else 404, json.dumps(seen))
        elif request["path"] == "/_proxy":
            with self.server.proxy.lock:
                self.answer(200, json.dumps(self.server.proxy.seen))
        else:
            return False
        return True

    def do_GET(self):
        request = self.record()
        if not self.handle_own(request):
            self.server.route(self, request)

    do_POST = do_GET


class ConnectProxy(socketserver.ThreadingTCPServer):
    """An HTTP proxy that only tunnels (CONNECT) to 127.0.0.1, recording the request head and the first bytes."""

    daemon_threads = True

    def __init__(self):
        super().__init__(("127.0.0.1", 0), ProxyHandler)
        self.lock = threading.Lock()
        self.seen = []


class ProxyHandler(socketserver.BaseRequestHandler):
    def handle(self):
        head = b""
        while b"\r\n\r\n" not in head and len(head) < 16384:
            chunk = self.request.recv(4096)
            if not chunk:
                return
            head += chunk
        head, _, early = head.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        entry = {"request_line": lines[0], "headers": lines[1:], "first_byte": None, "client_bytes": 0,
                 "client_text": ""}
        with self.server.lock:
            self.server.seen.append(entry)
        method, target, _ = (lines[0].split(" ") + ["", ""])[:3]
        host, _, port = target.rpartition(":")
        if method != "CONNECT" or host != "127.0.0.1":
            self.request.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
            return
        upstream = socket.create_connection((host, int(port)))
        self.request.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        if early:
            upstream.sendall(early)
            self.note(entry, early)
        self.relay(entry, upstream)

    def note(self, entry, data):
        with self.server.lock:
            if entry["first_byte"] is None:
                entry["first_byte"] = data[0]
            entry["client_bytes"] += len(data)
            # Latin-1 keeps every byte, so a test can look for any text that must not pass in the clear.
            if len(entry["client_text"]) < 1 << 20:
                entry["client_text"] += data.decode("latin-1")

    def relay(self, entry, upstream):
        sockets = [self.request, upstream]
        try:
            while True:
                readable, _, _ = select.select(sockets, [], [], 30)
                if not readable:
                    return
                for source in readable:
                    data = source.recv(65536)
                    if not data:
                        return
                    if source is self.request:
                        self.note(entry, data)
                        upstream.sendall(data)
                    else:
                        self.request.sendall(data)
        finally:
            upstream.close()


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates(folder, names=None):
    """The authorities and a server certificate for 127.0.0.1, or for the host `names` when given."""
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    for name in ("ca", "other-ca"):
        openssl("req", "-x509", *ec, "-keyout", name + ".key", "-out", name + ".pem", "-days", "2",
                "-subj", "/CN=Quillstone test " + name, "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
    with open(os.path.join(folder, "server.ext"), "w") as ext:
        alt = ",".join("DNS:" + name for name in names) if names else "IP:127.0.0.1"
        ext.write("subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n" % alt)
    openssl("req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1", cwd=folder)
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-out", "server.pem", "-days", "2", "-extfile", "server.ext", cwd=folder)


class Server(http.server.ThreadingHTTPServer):
    def server_bind(self):
        # Without the name lookup of the standard server: a 127.0.0.x address has no name, and asking the system's
        # resolver for one could leave loopback.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]


def serve(route, folder, address=("127.0.0.1", 0)):
    """Starts serving `route` over TLS with the server certificate in `folder`; answers the running server."""
    server = Server(address, Handler)
    server.daemon_threads = True
    server.route = route
    server.lock = threading.Lock()
    server.last = {}
    server.proxy = ConnectProxy()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def run(route, argv, origin_variable, extra_env=None):
    """Serves `route` while the test program `argv` runs; answers the program's exit status."""
    with tempfile.TemporaryDirectory(prefix="quill-https-") as folder:
        make_certificates(folder)
        server = serve(route, folder)
        threading.Thread(target=server.proxy.serve_forever, daemon=True).start()
        env = dict(os.environ)
        for proxy in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                      "no_proxy", "NO_PROXY"):
            env.pop(proxy, None)
        env["SSL_CERT_FILE"] = os.path.join(folder, "ca.pem")
        env["OTHER_CA_FILE"] = os.path.join(folder, "other-ca.pem")
        env[origin_variable] = "https://127.0.0.1:%d" % server.server_address[1]
        env["PROXY_TEST_ORIGIN"] = "http://127.0.0.1:%d" % server.proxy.server_address[1]
        env.update(extra_env or {})
        status = subprocess.run(argv, env=env).returncode
        server.shutdown()
        server.proxy.shutdown()
        return status
