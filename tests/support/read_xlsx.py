#!/usr/bin/env python3
"""Reads an XLSX workbook with nothing but the zip and XML readers of Python and prints it as JSON:
{"sheets": [{"name": ..., "cells": {"A1": ["text", "Email"], "D2": ["number", 0]}, "widths": {"A": 12.0}}]}.
Used by tests to check a written workbook the way another program would see it."""
import json
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

NS = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
      "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
      "p": "http://schemas.openxmlformats.org/package/2006/relationships"}


def column_letters(index):
    letters = ""
    while index:
        index, rest = divmod(index - 1, 26)
        letters = chr(65 + rest) + letters
    return letters


def text_of(node):
    return "".join(t.text or "" for t in node.iter("{%s}t" % NS["m"]))


def main(path):
    with zipfile.ZipFile(path) as book:
        shared = []
        if "xl/sharedStrings.xml" in book.namelist():
            root = ET.fromstring(book.read("xl/sharedStrings.xml"))
            shared = [text_of(si) for si in root.findall("m:si", NS)]
        rels = ET.fromstring(book.read("xl/_rels/workbook.xml.rels"))
        targets = {rel.get("Id"): rel.get("Target") for rel in rels.findall("p:Relationship", NS)}
        workbook = ET.fromstring(book.read("xl/workbook.xml"))
        sheets = []
        for sheet in workbook.find("m:sheets", NS):
            target = targets[sheet.get("{%s}id" % NS["r"])].lstrip("/")
            if not target.startswith("xl/"):
                target = "xl/" + target
            root = ET.fromstring(book.read(target))
            cells = {}
            for cell in root.iter("{%s}c" % NS["m"]):
                kind = cell.get("t", "n")
                value = cell.find("m:v", NS)
                if kind == "s":
                    cells[cell.get("r")] = ["text", shared[int(value.text)]]
                elif kind in ("inlineStr", "str"):
                    cells[cell.get("r")] = ["text", text_of(cell) if kind == "inlineStr" else value.text]
                elif value is not None:
                    number = float(value.text)
                    cells[cell.get("r")] = ["number", int(number) if number.is_integer() else number]
            widths = {}
            for col in root.iter("{%s}col" % NS["m"]):
                for index in range(int(col.get("min")), int(col.get("max")) + 1):
                    widths[column_letters(index)] = float(col.get("width"))
            sheets.append({"name": sheet.get("name"), "cells": cells, "widths": widths})
    json.dump({"sheets": sheets}, sys.stdout)


if __name__ == "__main__":
    main(sys.argv[1])
