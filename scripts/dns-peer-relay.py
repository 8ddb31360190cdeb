#!/usr/bin/env python3
"""A UDP relay in front of the DNS test peer: it holds every answer back for a while and drops the queries for
some names, so that tests and benches see a slow server and a domain that never answers.

    dns-peer-relay.py <upstream-port> <delay-ms> <silent-suffixes> <port-file> <query-log>

It binds 127.0.0.1 on a free port, writes that port to <port-file> once it listens, and appends each query's
name to <query-log>. <silent-suffixes> is a comma-separated list of names (a name and all names under it) whose
queries are never answered; it may be empty.
"""
import heapq
import itertools
import os
import selectors
import socket
import sys
import time

# How long an answer from dnsmasq is waited for before its query is forgotten.
UPSTREAM_TIMEOUT_S = 5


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


class Relay:
    """One thread and two sockets: queries wait in a heap until their delay is over, then go upstream under an id
    of the relay's own (clients may pick the same ids), and each answer goes back to its client under the client's
    id. A thread per query, as a first version had, added tens of milliseconds per answer on a busy machine."""

    def __init__(self, upstream_port: int, delay_s: float, suffixes: list[str], log) -> None:
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.listener.bind(("127.0.0.1", 0))
        self.upstream = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.upstream.connect(("127.0.0.1", upstream_port))
        self.delay_s, self.suffixes, self.log = delay_s, suffixes, log
        self.due: list[tuple[float, int, bytes, tuple]] = []
        self.order = itertools.count()
        self.waiting: dict[int, tuple[bytes, tuple, float]] = {}
        self.next_id = 0

    def port(self) -> int:
        return self.listener.getsockname()[1]

    def take_query(self) -> None:
        packet, client = self.listener.recvfrom(4096)
        if len(packet) < 12:
            return
        name = query_name(packet)
        self.log.write(name + "\n")
        if not is_silent(name, self.suffixes):
            heapq.heappush(self.due, (time.monotonic() + self.delay_s, next(self.order), packet, client))

    def forget_old(self, now: float) -> None:
        for key in [k for k, (_, _, sent) in self.waiting.items() if now - sent > UPSTREAM_TIMEOUT_S]:
            del self.waiting[key]

    def send_due(self, now: float) -> None:
        while self.due and self.due[0][0] <= now:
            _, _, packet, client = heapq.heappop(self.due)
            if len(self.waiting) >= 65536:
                self.forget_old(now)
            while self.next_id in self.waiting:
                self.next_id = (self.next_id + 1) % 65536
            key, self.next_id = self.next_id, (self.next_id + 1) % 65536
            self.waiting[key] = (packet[:2], client, now)
            self.upstream.send(key.to_bytes(2, "big") + packet[2:])

    def take_answer(self) -> None:
        reply = self.upstream.recv(4096)
        if len(reply) < 12:
            return
        entry = self.waiting.pop(int.from_bytes(reply[:2], "big"), None)
        if entry:
            self.listener.sendto(entry[0] + reply[2:], entry[1])

    def run(self) -> None:
        selector = selectors.DefaultSelector()
        selector.register(self.listener, selectors.EVENT_READ, self.take_query)
        selector.register(self.upstream, selectors.EVENT_READ, self.take_answer)
        while True:
            now = time.monotonic()
            self.send_due(now)
            timeout = max(0.0, self.due[0][0] - now) if self.due else 1.0
            for key, _ in selector.select(timeout):
                try:
                    key.data()
                except OSError:
                    pass


def main() -> None:
    upstream_port, delay_ms = int(sys.argv[1]), int(sys.argv[2])
    suffixes = [s.strip().lower().rstrip(".") for s in sys.argv[3].split(",") if s.strip()]
    port_file, log_path = sys.argv[4], sys.argv[5]
    log = open(log_path, "a", buffering=1)
    relay = Relay(upstream_port, delay_ms / 1000, suffixes, log)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(relay.port()))
    os.replace(port_file + ".tmp", port_file)
    relay.run()


if __name__ == "__main__":
    main()
