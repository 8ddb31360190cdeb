"""Times the page's commands on the 10M-contact file through the program's POST /ipc and the same SQL in the
sqlite3 shell (the counts and the scan as the pages describe them), medians of a few runs; nothing is asserted.
Deep pages of the Contacts list (all contacts, and the largest list) are timed at offsets across the view beside
the plain OFFSET query in the shell, whose rows they must equal; a deep page of another filter beside the shell's
count of that filter's matches.

Usage: scale_bench.py BINARY DATA_HOME"""
import http.client
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROUNDS = int(os.environ.get("SCALE_BENCH_ROUNDS", "3"))
# The shell's deep pages take seconds each and vary little; one run of each unless asked.
SHELL_DEEP_ROUNDS = int(os.environ.get("SCALE_BENCH_SHELL_DEEP_ROUNDS", "1"))
PAGE = 20
ADDRESS = re.compile(r"http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64})")

LIVE = "status <> 'deleted' AND archived_at IS NULL"
ACTIVE = ("status = 'subscribed' AND archived_at IS NULL AND consent <> 'opt_out' AND email <> '' "
          "AND verification_status NOT IN ('invalid', 'incomplete')")
COLUMNS = "c.*"


def scan(search):
    like = f"'%{search}%'"
    return (f"SELECT {COLUMNS} FROM contacts c WHERE c.{LIVE.replace(' AND ', ' AND c.')} AND (lower(c.email) LIKE "
            f"{like} OR lower(c.first_name) LIKE {like} OR lower(c.last_name) LIKE {like} OR lower(c.display_name) "
            f"LIKE {like}) ORDER BY c.created_at DESC, c.id DESC LIMIT 500")


# label, command, arguments, the SQL as the pages describe it
CASES = [
    ("list_email_lists", "list_email_lists", {},
     "SELECT l.id, COUNT(lc.contact_id), COALESCE(SUM(CASE WHEN c." + ACTIVE.replace(" AND ", " AND c.") +
     " THEN 1 ELSE 0 END), 0) FROM email_lists l LEFT JOIN list_contacts lc ON lc.list_id = l.id "
     "LEFT JOIN contacts c ON c.id = lc.contact_id GROUP BY l.id"),
    ("dashboard_summary", "dashboard_summary", {}, f"SELECT COUNT(*) FROM contacts WHERE {ACTIVE}"),
    ("count_contacts", "count_contacts", {}, f"SELECT COUNT(*) FROM contacts WHERE {LIVE}"),
    ("search \"user1234567\"", "list_contacts", {"query": {"search": "user1234567"}}, scan("user1234567")),
    ("search with no match", "list_contacts", {"query": {"search": "nobody-here"}}, scan("nobody-here")),
    ("search \"example\" (every row)", "list_contacts", {"query": {"search": "example"}}, scan("example")),
    ("search \"first9 last1\"", "list_contacts", {"query": {"search": "first9 last1"}}, scan("first9 last1")),
    ("list_suppressions (60,000)", "list_suppressions", {},
     "SELECT id, email, scope, list_id, reason, created_at FROM suppressions ORDER BY created_at DESC, id DESC"),
    ("list of 10,000 members, newest 500", "list_contacts", {"query": {"listId": 6}},
     f"SELECT {COLUMNS} FROM contacts c JOIN list_contacts lc ON lc.contact_id = c.id AND lc.list_id = 6 "
     "WHERE c.status <> 'deleted' AND c.archived_at IS NULL ORDER BY c.created_at DESC, c.id DESC LIMIT 500"),
    ("first page of contacts", "list_contacts", {"query": {}},
     f"SELECT {COLUMNS} FROM contacts c WHERE c.status <> 'deleted' AND c.archived_at IS NULL "
     "ORDER BY c.created_at DESC, c.id DESC LIMIT 500"),
]

START_UP = ["runtime_status", "dashboard_summary", "get_settings", "list_smtp_accounts", "list_email_lists",
            "list_campaigns", "list_suppressions", "list_sender_domains", "list_signatures", "list_html_templates",
            "list_spintax_presets", "count_contacts"]


class Program:
    def __init__(self, binary, home):
        self.runtime = tempfile.mkdtemp()
        os.chmod(self.runtime, 0o700)
        env = {"PATH": os.environ["PATH"], "HOME": self.runtime, "XDG_DATA_HOME": home,
               "XDG_CONFIG_HOME": os.path.join(self.runtime, "config"), "XDG_RUNTIME_DIR": self.runtime,
               "TMPDIR": self.runtime}
        self.started = time.monotonic()
        self.process = subprocess.Popen([binary, "--headless"], env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        for line in self.process.stdout:
            match = ADDRESS.search(line)
            if match:
                self.port, self.token = int(match.group(1)), match.group(2)
                return
        raise RuntimeError("the program printed no address")

    def call(self, name, arguments=None, body=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=600)
        data = body if body is not None else json.dumps(arguments or {}).encode()
        began = time.monotonic()
        connection.request("POST", "/ipc/" + name, data, {"Authorization": "Bearer " + self.token,
                                                         "Content-Type": "application/json"})
        answer = connection.getresponse()
        answer.read()
        connection.close()
        return time.monotonic() - began, answer.status

    def answer(self, name, arguments):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=600)
        connection.request("POST", "/ipc/" + name, json.dumps(arguments).encode(),
                           {"Authorization": "Bearer " + self.token, "Content-Type": "application/json"})
        body = connection.getresponse().read()
        connection.close()
        return json.loads(body)

    def rss_mib(self):
        with open(f"/proc/{self.process.pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024
        return 0

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=30)
        shutil.rmtree(self.runtime, ignore_errors=True)


def shell_time(database, sql):
    began = time.monotonic()
    subprocess.run(["sqlite3", database, sql], stdout=subprocess.DEVNULL, check=True)
    return time.monotonic() - began


def shell_rows(database, sql):
    return subprocess.run(["sqlite3", database, sql], stdout=subprocess.PIPE, check=True, text=True).stdout.split()


# The live statuses as the program writes them for the status index: each status but 'deleted', read one distinct
# value at a time, so that the shell walks the same index newest-first.
LIVE_STATUS = ("c.status IN (WITH RECURSIVE statuses(value) AS (SELECT min(status) FROM contacts UNION ALL SELECT "
               "(SELECT min(status) FROM contacts WHERE status > statuses.value) FROM statuses WHERE value IS NOT "
               "NULL) SELECT value FROM statuses WHERE value IS NOT NULL AND value <> 'deleted')")


def view_sql(list_id, what, tail=""):
    """The program's own SQL for a page of all contacts, or of a large list (whose members it finds by walking
    the contacts newest-first), with the plain OFFSET."""
    member = (f" AND EXISTS (SELECT 1 FROM list_contacts lc WHERE lc.contact_id = c.id AND lc.list_id = {list_id})"
              if list_id else "")
    return f"SELECT {what} FROM contacts c WHERE {LIVE_STATUS} AND c.archived_at IS NULL{member}{tail}"


def deep_pages(program, database):
    """A page of 20 at 0, 10 %, 50 %, 90 % and the last page of all contacts and of the largest list (the
    Contacts page's default order), beside the plain OFFSET query in the shell."""
    largest = shell_rows(database, "SELECT list_id FROM list_contacts GROUP BY list_id ORDER BY count(*) DESC "
                                   "LIMIT 1")[0]
    print(f"{'deep page of ' + str(PAGE):40} {'program':>12} {'sqlite3 shell':>14} {'ratio':>7}  same rows")
    for label, list_id in (("all contacts", None), (f"list {largest}", int(largest))):
        size = int(shell_rows(database, view_sql(list_id, "count(*)"))[0])
        for name, offset in (("first", 0), ("10 %", size // 10), ("50 %", size // 2), ("90 %", size * 9 // 10),
                             ("last", max(size - PAGE, 0))):
            query = {"limit": PAGE, "offset": offset}
            if list_id:
                query["listId"] = list_id
            ours = statistics.median(program.call("list_contacts", {"query": query})[0] for _ in range(ROUNDS))
            sql = view_sql(list_id, "c.id", f" ORDER BY c.created_at DESC, c.id DESC LIMIT {PAGE} OFFSET {offset}")
            theirs = statistics.median(shell_time(database, sql) for _ in range(SHELL_DEEP_ROUNDS))
            same = [str(c["id"]) for c in program.answer("list_contacts", {"query": query})] == \
                shell_rows(database, sql)
            print(f"{label + ', ' + name + ' (' + format(offset, ',') + ')':40} {ms(ours)} {ms(theirs):>14} "
                  f"{ours / theirs:6.3f}x  {'yes' if same else 'NO'}")
    # Another filter has no kept positions: its deep page steps over its offset, aimed at no more than counting
    # its matches takes.
    where = " AND c.country = 'Malaysia'"
    size = int(shell_rows(database, view_sql(None, "count(*)", where))[0])
    query = {"country": "Malaysia", "limit": PAGE, "offset": size // 2}
    ours = statistics.median(program.call("list_contacts", {"query": query})[0] for _ in range(ROUNDS))
    theirs = statistics.median(shell_time(database, view_sql(None, "count(*)", where)) for _ in range(ROUNDS))
    print(f"{'country, 50 % (' + format(size // 2, ',') + ') / its count':40} {ms(ours)} {ms(theirs):>14} "
          f"{ours / theirs:6.3f}x")


def ms(seconds):
    return f"{seconds * 1000:9.1f} ms"


def p99(values):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * 0.99))]


def quick_latencies(program, stop, out, name, arguments):
    while not stop.is_set():
        out.append(program.call(name, arguments)[0])
        time.sleep(0.01)


def beside(program, slow, quick_calls):
    """Runs the slow calls at once and, until they end, the quick calls in a loop; answers the slow calls' times
    and each quick call's latencies."""
    stop = threading.Event()
    latencies = {name: [] for name, _ in quick_calls}
    quick = [threading.Thread(target=quick_latencies, args=(program, stop, latencies[name], name, arguments))
             for name, arguments in quick_calls]
    times = []
    slow_threads = [threading.Thread(target=lambda c=c: times.append(c())) for c in slow]
    for t in quick + slow_threads:
        t.start()
    for t in slow_threads:
        t.join()
    stop.set()
    for t in quick:
        t.join()
    return times, latencies


def main():
    binary, home = sys.argv[1], sys.argv[2]
    database = os.path.join(home, "com.quillstone.desktop", "quillstone.sqlite3")
    program = Program(binary, home)
    for name in START_UP:
        program.call(name)
    print(f"{'command':40} {'program':>12} {'sqlite3 shell':>14} {'ratio':>7}")
    for label, command, arguments, sql in CASES:
        ours = statistics.median(program.call(command, arguments)[0] for _ in range(ROUNDS))
        theirs = statistics.median(shell_time(database, sql) for _ in range(ROUNDS))
        print(f"{label:40} {ms(ours)} {ms(theirs):>14} {ours / theirs:6.2f}x")
    deep_pages(program, database)

    # A read slow enough (a deep page of a search matching every contact) that the times are the program's own,
    # not those of this client's threads and connections.
    slow = ("list_contacts", {"query": {"search": "example", "offset": 2000000}})
    single = statistics.median(program.call(*slow)[0] for _ in range(ROUNDS))
    for k in (1, 2, 4):
        times, _ = beside(program, [lambda: program.call(*slow)[0]] * k, [])
        print(f"{k} slow reads at once: each {ms(statistics.median(times))} ({statistics.median(times) / single:.2f}x one)")
    _, latencies = beside(program, [lambda: program.call(*slow)[0]] * 4,
                          [("runtime_status", {}), ("list_contacts", {"query": {}})])
    for name, values in latencies.items():
        if values:
            print(f"beside four slow reads: {name} p99 {ms(p99(values))} over {len(values)} calls")
    print(f"peak RSS over the reads {program.rss_mib():.0f} MiB")
    body = b'{"pad": "' + b"x" * (100 << 20) + b'"}'
    _, latencies = beside(program, [lambda: program.call("preview_contact_import", body=body)[0]],
                          [("runtime_status", {})])
    values = latencies["runtime_status"]
    if values:
        print(f"beside a 100 MB body: runtime_status max {ms(max(values))} over {len(values)} calls")
    print(f"peak RSS with the 100 MB body {program.rss_mib():.0f} MiB")
    program.stop()

    # Start-up until every start-up command has answered, on the filled file.
    program = Program(binary, home)
    threads = [threading.Thread(target=program.call, args=(name,)) for name in START_UP]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print(f"start-up to every start-up command answered: {ms(time.monotonic() - program.started)}")
    program.stop()


if __name__ == "__main__":
    main()
