"""Fails when an entry of the test run starts npm or npx: their update notifier writes under ~/.npm and asks the
registry for npm's latest version, and each run leaves a log there. The entries run the front end's tools from
frontend/node_modules/.bin instead.

    check_no_npm.py CTEST BUILD_DIR
"""
import json
import os
import subprocess
import sys


def main():
    ctest, build = sys.argv[1:3]
    listing = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"], capture_output=True, text=True,
                             check=True)
    found = [test["name"] for test in json.loads(listing.stdout)["tests"]
             if any(os.path.basename(part) in ("npm", "npx") for part in test.get("command", []))]
    for name in found:
        print(f"{name} runs npm or npx; run the tool from frontend/node_modules/.bin instead", file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
