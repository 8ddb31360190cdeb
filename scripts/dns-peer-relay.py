#!/usr/bin/env python3
"""A UDP relay in front of the DNS test peer: it holds every answer back for a while and drops the queries for
some names, so that tests and benches see a slow server and a domain that never answers.

    dns-peer-relay.py <upstream-port> <delay-ms> <silent-suffixes> <port-file> <query-log>

It binds 127.0.0.1 on a free port, writes that port to <port-file> once it listens, and appends each query's
name to <query-log>. <silent-suffixes> is a comma-separated list of names (a name and all names under it) whose
queries are never answered; it may be empty.
"""
import os
import socket
import sys
import threading
import time


def query_name(packet: bytes) -> str:
    labels, at = [], 12
    while at < len(packet):
        length = packet[at]
        if length == 0 or length & 0xC0:
            break
        labels.append(packet[at + 1 : at + 1 + length].decode("ascii", "replace"))
        at += 1 + length
    return ".".join(labels).lower()


def is_silent(name: str, suffixes: list[str]) -> bool:
    return any(name == s or name.endswith("." + s) for s in suffixes)


def main() -> None:
    upstream_port, delay_ms = int(sys.argv[1]), int(sys.argv[2])
    suffixes = [s.strip().lower().rstrip(".") for s in sys.argv[3].split(",") if s.strip()]
    port_file, log_path = sys.argv[4], sys.argv[5]
    listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    listener.bind(("127.0.0.1", 0))
    log = open(log_path, "a", buffering=1)
    log_lock = threading.Lock()

    def answer(packet: bytes, client) -> None:
        time.sleep(delay_ms / 1000)
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as upstream:
            upstream.settimeout(5)
            upstream.sendto(packet, ("127.0.0.1", upstream_port))
            try:
                reply, _ = upstream.recvfrom(4096)
            except OSError:
                return
        listener.sendto(reply, client)

    with open(port_file + ".tmp", "w") as f:
        f.write(str(listener.getsockname()[1]))
    os.replace(port_file + ".tmp", port_file)
    while True:
        packet, client = listener.recvfrom(4096)
        if len(packet) < 12:
            continue
        name = query_name(packet)
        with log_lock:
            log.write(name + "\n")
        if is_silent(name, suffixes):
            continue
        threading.Thread(target=answer, args=(packet, client), daemon=True).start()


if __name__ == "__main__":
    main()
