"""The Python side of the integration probes' line protocol (tests/support/command_probe.h): one probe process
over a fresh data folder, whose first line names its database; `call` runs one command and answers its reply."""
import json
import sqlite3
import subprocess
import tempfile


class ProbeProcess:
    def __init__(self, probe):
        self.folder = tempfile.TemporaryDirectory()
        self.process = subprocess.Popen([probe, self.folder.name], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True)
        self.database = json.loads(self.process.stdout.readline())

    def call(self, command, **arguments):
        self.process.stdin.write(json.dumps({"command": command, "arguments": arguments}) + "\n")
        self.process.stdin.flush()
        return json.loads(self.process.stdout.readline())

    def sql(self, text, *params):
        with sqlite3.connect(self.database) as db:
            db.execute("PRAGMA foreign_keys = ON")
            rows = db.execute(text, params).fetchall()
        db.close()
        return rows

    def close(self):
        self.process.stdin.close()
        self.process.wait(30)
        self.process.stdout.close()
        self.folder.cleanup()
