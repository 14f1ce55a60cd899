#!/usr/bin/env bash
# Checks scripts/test-results.sh on made-up results: each case writes GoogleTest result files
# (a program's tests, passed or failed) and CTest's list of the tests that failed into an empty
# folder and expects the closing line, the exit code and the test it names.
#   test_results_test.sh
set -uo pipefail
script=$(cd "$(dirname "$0")/../.." && pwd)/scripts/test-results.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# results FILE TEST...: a GoogleTest result file of the tests, each NAME (passed) or NAME:fail.
results() {
  local file=$1 test
  shift
  {
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<testsuites><testsuite name="Suite">'
    for test in "$@"; do
      if [ "${test#*:}" = fail ]; then
        echo "<testcase name=\"${test%:*}\" status=\"run\" result=\"completed\">"
        echo '<failure message="expected 1, got 2"/></testcase>'
      else
        echo "<testcase name=\"$test\" status=\"run\" result=\"completed\"/>"
      fi
    done
    echo '</testsuite></testsuites>'
  } >"$file"
}

failures=0
# case NAME EXPECTED_LINE EXPECTED_RC NAMED FAILED_TEST...: the results written by setup_NAME,
# CTest's list holding the FAILED_TESTs; NAMED must be on a line of the output ("-": none).
case_() {
  local name=$1 line=$2 rc_expected=$3 named=$4 dir="$work/$1" output rc number=0 test
  shift 4
  mkdir -p "$dir/results"
  "setup_$name" "$dir/results"
  for test in "$@"; do
    number=$((number + 1))
    echo "$number:$test" >>"$dir/LastTestsFailed.log"
  done
  output=$(bash "$script" "$dir/results" "$dir/LastTestsFailed.log" 2>&1)
  rc=$?
  if [ "$(tail -n 1 <<<"$output")" != "$line" ] || [ "$rc" -ne "$rc_expected" ] ||
    { [ "$named" != - ] && ! grep -qF "$named" <<<"$output"; }; then
    echo "FAIL $name: expected \"$line\" (exit $rc_expected, naming $named), got $rc: $output"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

setup_all_passed() { results "$1/unit_tests.Parser.xml" a b; }
case_ all_passed "tests: 2 passed, 0 failed" 0 -
# A failed test is counted once, whether or not CTest lists its suite.
setup_test_failed() { results "$1/unit_tests.Parser.xml" a b:fail; }
case_ test_failed "tests: 1 passed, 1 failed" 1 - Parser
# A program that failed after its tests passed (a leak report at exit): its suite is one failed
# test more, and named; a suite of a name with '/' too.
setup_failed_after_passing() {
  results "$1/gui_tests.Pictures.xml" a b
  results "$1/server_tests.Cases_Sync.xml" c
  results "$1/unit_tests.Parser.xml" d
}
case_ failed_after_passing "tests: 4 passed, 2 failed" 1 gui_tests.Pictures.xml \
  Pictures Cases/Sync
# A test that writes no results (a script, or a program that died first).
setup_no_results() { results "$1/unit_tests.Parser.xml" a; }
case_ no_results "tests: 1 passed, 1 failed" 1 ConsoleProgram.full_sync ConsoleProgram.full_sync

[ "$failures" -eq 0 ] || exit 1
