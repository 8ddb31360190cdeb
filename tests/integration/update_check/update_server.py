#!/usr/bin/python3
"""Runs the update-check tests against a local HTTPS service on 127.0.0.1.

Makes a throw-away certification authority and a server certificate for 127.0.0.1, serves the canned answers
below on a port picked by the system, and runs the test program with SSL_CERT_FILE naming that authority and
UPDATE_TEST_ORIGIN naming the server. Exits with the test program's status.
"""
import http.server
import json
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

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


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body, headers=()):
        data = body.encode()
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        try:
            self.wfile.write(data)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass

    def do_GET(self):
        path, _, query = self.path.partition("?")
        origin = "127.0.0.1:%d" % self.server.server_address[1]
        if path == "/echo":
            # Tells the test what arrived: the query in notes, the Accept header in latestVersion.
            seen = {"ok": True, "notes": query, "latestVersion": self.headers.get("Accept")}
            self.answer(200, json.dumps(seen))
        elif path == "/slow":
            time.sleep(4)
            self.answer(200, '{"ok":true}')
        elif path == "/to-http":
            self.answer(302, "{}", [("Location", "http://%s/ok" % origin)])
        elif path == "/to-https":
            self.answer(302, "{}", [("Location", "https://%s/available" % origin)])
        elif path in ANSWERS:
            self.answer(*ANSWERS[path])
        else:
            self.answer(404, '{"ok":false,"message":"No such endpoint."}')


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates(folder):
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    for name in ("ca", "other-ca"):
        openssl("req", "-x509", *ec, "-keyout", name + ".key", "-out", name + ".pem", "-days", "2",
                "-subj", "/CN=Quillstone test " + name, "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
    with open(os.path.join(folder, "server.ext"), "w") as ext:
        ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    openssl("req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1", cwd=folder)
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-out", "server.pem", "-days", "2", "-extfile", "server.ext", cwd=folder)


def main():
    with tempfile.TemporaryDirectory(prefix="quill-update-") as folder:
        make_certificates(folder)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        server.daemon_threads = True
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
        server.socket = context.wrap_socket(server.socket, server_side=True)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        env = dict(os.environ)
        for proxy in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
            env.pop(proxy, None)
        env["SSL_CERT_FILE"] = os.path.join(folder, "ca.pem")
        env["OTHER_CA_FILE"] = os.path.join(folder, "other-ca.pem")
        env["UPDATE_TEST_ORIGIN"] = "https://127.0.0.1:%d" % server.server_address[1]
        status = subprocess.run(sys.argv[1:], env=env).returncode
        server.shutdown()
        return status


if __name__ == "__main__":
    sys.exit(main())
