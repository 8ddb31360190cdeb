"""A contact file imported as the page sends it: preview_contact_import, then import_contacts, each one POST /ipc
with the whole file in its JSON body, through the real program started headless on a new data folder. Prints the
file's size, each command's time and the program's peak resident memory beside the file's size; nothing is
asserted.

Usage: page_import.py BINARY CSV_FILE WORK_FOLDER"""
import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scale"))
from scale_bench import Program  # noqa: E402


def prepared_home(binary, work):
    """A data folder whose database has one list and verification off, as after the first settings."""
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    Program(binary, work).stop()
    database = os.path.join(work, "com.quillstone.desktop", "quillstone.sqlite3")
    subprocess.run(["sqlite3", database, "INSERT INTO email_lists (id, name) VALUES (1, 'Imported'); "
                    "UPDATE settings SET verify_before_import = 0;"], check=True)
    return work


def main():
    binary, csv_file, work = sys.argv[1:4]
    with open(csv_file, encoding="utf-8") as f:
        content = f.read()
    size_mib = os.path.getsize(csv_file) / (1 << 20)
    body = json.dumps({"input": {"listId": 1, "filename": "contacts.csv", "content": content,
                                 "consentSource": "Bench", "continueOnErrors": True}}).encode()
    del content
    program = Program(binary, prepared_home(binary, work))
    try:
        idle = program.rss_mib()
        began = time.monotonic()
        seconds, status = program.call("preview_contact_import", body=body)
        print(f"file of {size_mib:.0f} MiB; preview_contact_import {seconds:.2f} s (status {status}), peak RSS "
              f"{program.rss_mib():.0f} MiB")
        seconds, status = program.call("import_contacts", body=body)
        print(f"import_contacts {seconds:.2f} s (status {status}); both {time.monotonic() - began:.2f} s")
        peak = program.rss_mib()
        print(f"peak RSS {peak:.0f} MiB ({peak / size_mib:.2f}x the file; {idle:.0f} MiB before the first call)")
    finally:
        program.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
