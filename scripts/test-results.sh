#!/usr/bin/env bash
# Adds up the results the test programs wrote (GoogleTest XML, one file per CTest test) in DIR
# and prints them as one line: "tests: N passed, N failed" (", N skipped" when any were).
# Exits 1 when a test failed or DIR holds no result.
#   scripts/test-results.sh DIR
set -euo pipefail
dir=${1:?usage: scripts/test-results.sh DIR}
/usr/bin/python3 -I - "$dir" <<'PY'
import glob, os, sys
import xml.etree.ElementTree as ET

passed = failed = skipped = 0
unreadable = []
for path in sorted(glob.glob(os.path.join(sys.argv[1], "*.xml"))):
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError:
        # A program that crashed leaves its file unfinished; CTest has reported it already.
        unreadable.append(os.path.basename(path))
        continue
    for case in root.iter("testcase"):
        if case.get("status") == "notrun":
            continue
        if case.find("failure") is not None or case.find("error") is not None:
            failed += 1
        elif case.get("result") == "skipped" or case.find("skipped") is not None:
            skipped += 1
        else:
            passed += 1
for name in unreadable:
    print(f"unfinished results: {name}")
line = f"tests: {passed} passed, {failed} failed"
if skipped:
    line += f", {skipped} skipped"
print(line)
sys.exit(1 if failed or unreadable or passed + skipped == 0 else 0)
PY
