#!/usr/bin/env bash
# Adds up the results the test programs wrote (GoogleTest XML, one file per CTest test) in DIR
# and prints them as one line: "tests: N passed, N failed" (", N skipped" when any were).
# FAILED_LOG, when given, is CTest's list of the tests that failed in the run
# (Testing/Temporary/LastTestsFailed.log of the build folder; absent when none failed): a CTest
# test that failed while its results show no failed test (a program that a leak report or a
# crash at exit ended after its tests passed, one that died before writing its results, a test
# that is no GoogleTest program) counts as one failed test more and is named on a line above.
# Exits 1 when a test failed or DIR holds no result.
#   scripts/test-results.sh DIR [FAILED_LOG]
set -euo pipefail
dir=${1:?usage: scripts/test-results.sh DIR [FAILED_LOG]}
/usr/bin/python3 -I - "$dir" "${2:-}" <<'PY'
import glob, os, sys
import xml.etree.ElementTree as ET

passed = failed = skipped = 0
unreadable = []
# The result files by their CTest test's name: a file is named <program>.<test>.xml, with every
# '/' of the test's name written as '_' (tests/support/discover_suites.cmake).
red_files = set()
files_of_test = {}
for path in sorted(glob.glob(os.path.join(sys.argv[1], "*.xml"))):
    name = os.path.basename(path)
    files_of_test.setdefault(name[:-len(".xml")].partition(".")[2], []).append(name)
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError:
        # A program that crashed leaves its file unfinished; CTest has reported it already.
        unreadable.append(name)
        continue
    for case in root.iter("testcase"):
        if case.get("status") == "notrun":
            continue
        if case.find("failure") is not None or case.find("error") is not None:
            failed += 1
            red_files.add(name)
        elif case.get("result") == "skipped" or case.find("skipped") is not None:
            skipped += 1
        else:
            passed += 1
for name in unreadable:
    print(f"unfinished results: {name}")

# The CTest tests that failed with no failed test in their results: "NUMBER:NAME" lines.
failed_log = sys.argv[2]
if failed_log and os.path.exists(failed_log):
    with open(failed_log, encoding="utf-8", errors="replace") as log:
        for line in log:
            test = line.strip().partition(":")[2]
            if not test:
                continue
            files = files_of_test.get(test.replace("/", "_"), [])
            if any(name in red_files for name in files):
                continue
            failed += 1
            if not files:
                print(f"failed without results: {test}")
            elif any(name in unreadable for name in files):
                print(f"failed before its results were complete: {', '.join(files)}")
            else:
                print(f"failed after its tests passed: {', '.join(files)}")

line = f"tests: {passed} passed, {failed} failed"
if skipped:
    line += f", {skipped} skipped"
print(line)
sys.exit(1 if failed or unreadable or passed + skipped == 0 else 0)
PY
