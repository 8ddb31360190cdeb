#!/usr/bin/python3
"""Parses CPython's own e-mail test messages with the program (through message_probe) and compares subjects,
senders, bodies and attachment names with what Python's email package reads from the same files.

Usage: test_messages.py --probe PATH [DATA_FOLDER]
The folder defaults to the e-mail test data of Debian's libpython3.11-testsuite.
"""
import email
import email.header
import email.policy
import glob
import json
import os
import re
import subprocess
import sys
import sysconfig

WHITE = re.compile(r"\s+")

# Messages whose inner multipart reuses its parent's boundary: no two parsers split them alike, and the
# program's reading is no worse than Python's. Only the named field is left out of the comparison.
AMBIGUOUS = {
    ("msg_15.txt", "attachments"),
    ("msg_38.txt", "text_body"),
    ("msg_38.txt", "attachments"),
    ("msg_39.txt", "attachments"),
}


def collapse(text):
    return WHITE.sub(" ", text).strip()


def split_sender(value):
    """The program's rule for turning a From value into a display name and an address."""
    value = value.strip()
    lt, gt = value.rfind("<"), value.rfind(">")
    if lt != -1 and gt != -1 and lt < gt:
        return value[:lt].strip().strip('"'), value[lt + 1:gt].strip().lower()
    if re.fullmatch(r"[^@\s<>]+@[^@\s<>]+", value):
        return "", value.lower()
    # An address followed by a comment: "joe@example.com (Joe)".
    commented = re.fullmatch(r"([^@\s<>()]+@[^@\s<>()]+)\s*\(((?:[^()]|\([^()]*\))*)\)", value)
    if commented:
        return commented.group(2).strip(), commented.group(1).lower()
    return value, ""


def leaves(part):
    if part.get_content_maintype() == "multipart" and part.is_multipart():
        for sub in part.get_payload():
            yield from leaves(sub)
    else:
        yield part


def reference(path):
    with open(path, "rb") as f:
        msg = email.message_from_binary_file(f, policy=email.policy.default)
    ref = {"subject": None, "sender": None, "text_body": None, "attachments": None}
    try:
        ref["subject"] = collapse(str(msg.get("subject", "")))
        # The sender as written (encoded words decoded), not Python's normalised address list.
        with open(path, "rb") as f:
            raw_from = email.message_from_binary_file(f, policy=email.policy.compat32).get("from", "")
        ref["sender"] = split_sender(str(email.header.make_header(email.header.decode_header(raw_from))))
    except Exception:  # a header Python cannot read: nothing to compare
        pass
    text, names, readable = "", [], True
    for leaf in leaves(msg):
        filename = leaf.get_param("filename", header="content-disposition") or leaf.get_param("name")
        cid = (leaf.get("content-id") or "").strip().lstrip("<").rstrip(">")
        if leaf.get_content_type() in ("text/plain", "text/html") and not filename and not cid:
            if leaf.get_content_type() == "text/plain" and not text:
                payload = leaf.get_payload(decode=True) or b""
                if leaf.get_content_charset() is None and not payload.isascii():
                    readable = False  # Python and the program read undeclared 8-bit text differently by design
                try:
                    text = leaf.get_content()
                except Exception:
                    readable = False
            continue
        names.append(filename if isinstance(filename, str) and filename else cid or "Attachment")
    if readable:
        ref["text_body"] = text.replace("\r\n", "\n").rstrip()
    ref["attachments"] = names
    return ref


def main():
    args = sys.argv[1:]
    if len(args) < 2 or args[0] != "--probe":
        sys.exit(__doc__)
    folder = args[2] if len(args) > 2 else os.path.join(sysconfig.get_paths()["stdlib"], "test", "test_email", "data")
    files = sorted(glob.glob(os.path.join(folder, "msg_*.txt")))
    if not files:
        sys.exit(f"no test messages in {folder}: install libpython3.11-testsuite")
    out = subprocess.run([args[1], *files], capture_output=True, check=True, timeout=120)
    results = [json.loads(line) for line in out.stdout.decode().splitlines()]
    assert len(results) == len(files), "the probe skipped files"
    failures, compared = [], 0
    for path, got in zip(files, results):
        name = os.path.basename(path)
        if not got["ok"]:
            failures.append(f"{name}: not parsed: {got['error']}")
            continue
        ref = reference(path)
        checks = {
            "subject": (ref["subject"], collapse(got["subject"])),
            "sender": (ref["sender"], (got["sender_name"], got["sender_email"])),
            "text_body": (ref["text_body"], got["text_body"].replace("\r\n", "\n").rstrip() if got["has_plain_text"]
                          or not got["html_body"] else ""),
            "attachments": (ref["attachments"], [a["filename"] for a in got["attachments"]]),
        }
        for field, (expected, actual) in checks.items():
            if expected is None or (name, field) in AMBIGUOUS:
                continue
            compared += 1
            if expected != actual:
                failures.append(f"{name}: {field}: Python {expected!r}, program {actual!r}")
    print(f"{len(files)} messages, {compared} fields compared, {len(failures)} differences")
    for line in failures:
        print("  " + line[:400])
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
