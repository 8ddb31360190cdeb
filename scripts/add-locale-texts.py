#!/usr/bin/env python3
"""Adds texts to the three locale dictionaries in the same place and order.

Usage: scripts/add-locale-texts.py ROWS.json, where ROWS.json is a list of [English, Malay, Chinese] rows;
run from the top of the repository. Keys already present are left as they are."""
import json, sys, collections
rows = json.load(open(sys.argv[1]))
files = {"en": "locales/en.json", "ms-MY": "locales/ms-MY.json", "zh-CN": "locales/zh-CN.json"}
d = {k: json.load(open(v), object_pairs_hook=collections.OrderedDict) for k, v in files.items()}
for key, ms, zh in rows:
    if key in d["en"]:
        continue
    d["en"][key] = key; d["ms-MY"][key] = ms; d["zh-CN"][key] = zh
for k, v in files.items():
    with open(v, "w", encoding="utf-8") as f:
        json.dump(d[k], f, ensure_ascii=False, indent=2); f.write("\n")
