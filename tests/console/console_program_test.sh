#!/usr/bin/env bash
# Runs the real console program against the private MariaDB server, one scenario per call:
#   console_program_test.sh SCENARIO
# Environment (set by tests/CMakeLists.txt): DV_CONSOLE_PROGRAM (the program),
# DV_TEMPLATE_WRITER (console_template_writer), DV_TEST_SERVER_FILE (the server's facts),
# DV_WORK_DIR (a folder for the runs); for the http_tunnel_* scenarios also
# DV_TUNNEL_SERVER_FILE (the tunnel script's URL, scripts/tunnel-server.sh), and for
# signal_while_waiting both that and DV_SSH_SERVER_FILE (the test sshd's facts,
# scripts/sshd-server.sh).
#
# Each scenario works in a private folder with a link to the program of its own, so that the
# main log (next to the program) is the scenario's; the two databases are made for the scenario
# and dropped at the end.
set -euo pipefail

scenario=${1:?usage: console_program_test.sh SCENARIO}
: "${DV_CONSOLE_PROGRAM:?}" "${DV_TEMPLATE_WRITER:?}" "${DV_TEST_SERVER_FILE:?}" "${DV_WORK_DIR:?}"

mkdir -p "$DV_WORK_DIR"
work=$(mktemp -d "$DV_WORK_DIR/$scenario.XXXXXX")
export XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config"
export MYDELVORA_REGISTRY_FILE="$work/registry"

fact() { sed -n "s/^$1=//p" "$DV_TEST_SERVER_FILE"; }
host=$(fact host)
port=$(fact port)
user=$(fact user)
password=$(fact password)
[ -n "$port" ] || { echo "no test server facts in $DV_TEST_SERVER_FILE"; exit 1; }
export MYSQL_PWD="$password"
client() { mariadb --no-defaults -h"$host" -P"$port" -u"$user" --batch --skip-column-names "$@"; }

suffix="$$_$(date +%s%N | tail -c 7)"
src="cprog_s_$suffix"
trg="cprog_t_$suffix"
cleanup() {
  client -e "DROP DATABASE IF EXISTS \`$src\`; DROP DATABASE IF EXISTS \`$trg\`" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

prog="$work/MyDelvoraC"
ln "$DV_CONSOLE_PROGRAM" "$prog" 2>/dev/null || cp "$DV_CONSOLE_PROGRAM" "$prog"
log="$work/MyDelvoraC.log"
out="$work/out"

# ---- Checks ------------------------------------------------------------------------------------

fail() {
  echo "FAIL ($scenario): $*"
  echo "--- output of the last run:"
  cat "$out" 2>/dev/null || true
  echo "--- main log:"
  cat "$log" 2>/dev/null || true
  exit 1
}
# Runs the program; its output goes to $out, its exit code to $rc.
run() {
  set +e
  (cd "$work" && "$prog" "$@") >"$out" 2>&1
  rc=$?
  set -e
}
expect_rc() { [ "$rc" -eq "$1" ] || fail "exit code $rc, expected $1"; }
expect_out() { grep -qF -- "$1" "$out" || fail "the output lacks: $1"; }
expect_no_out() { ! grep -qF -- "$1" "$out" || fail "the output holds: $1"; }
expect_log() { grep -qF -- "$1" "${2:-$log}" || fail "the log ${2:-$log} lacks: $1"; }
# The lines of the last "Start comparing..." .. "Finish comparing..." block of a log.
last_run_of_log() {
  awk '/: Start comparing\.\.\.$/ { block = ""; inside = 1 }
       inside { block = block $0 "\n" }
       /: Finish comparing\.\.\.$/ { inside = 0 }
       END { printf "%s", block }' "${1:-$log}"
}
# Passwords never show: neither the server's nor a wrong one the template held.
expect_no_secret() {
  local secret
  for secret in "$@"; do
    if grep -qF -- "$secret" "$out" "$log" 2>/dev/null; then fail "a password shows"; fi
  done
}

# The last log line of a run that a signal ended: sets $kept and $unsure (the statements said
# kept, and those whose outcome is not known).
read_termination_line() {  # read_termination_line SIGNAL LINE
  local pattern='^ERROR: The run was ended by SIG'"$1"'; ([0-9]+) statements? (was|were) kept \(committed\) so far(; whether the ([0-9]+) statements? done after them (was|were) kept is not known: their COMMIT may have reached the server)?\.$'
  [[ $2 =~ $pattern ]] || fail "SIG$1: the log ends with: $2"
  kept=${BASH_REMATCH[1]}
  unsure=${BASH_REMATCH[4]:-0}
}
# After a signal while the script ran on make_bulk_table 100000 (with bulk_rows): the target
# holds all that was said kept (less the ten statements of the other tables), perhaps the ones
# not known too, nothing else, and not every row.
expect_bulk_rows_told() {
  local rows
  rows=$(bulk_rows)
  [ "$rows" -lt 100000 ] || fail "the script ran to its end before the signal"
  [ "$rows" -ge $((kept - 10)) ] && [ "$rows" -le $((kept + unsure)) ] ||
    fail "$kept statements said kept, $unsure not known; the target holds $rows bulk rows"
}

# ---- Databases ---------------------------------------------------------------------------------

# Two small databases that differ: a parent/child pair and a plain table; rows changed, missing
# and extra on both levels (an extra child refers to an extra parent).
make_databases() {
  local db
  for db in "$src" "$trg"; do
    client -e "CREATE DATABASE \`$db\` CHARACTER SET utf8mb4;
      CREATE TABLE \`$db\`.customers (id INT PRIMARY KEY, name VARCHAR(40) NOT NULL,
        city VARCHAR(40) NULL) ENGINE=InnoDB;
      CREATE TABLE \`$db\`.orders (id INT PRIMARY KEY, customer_id INT NOT NULL,
        amount DECIMAL(10,2) NOT NULL, note TEXT NULL,
        FOREIGN KEY (customer_id) REFERENCES customers (id)) ENGINE=InnoDB;
      CREATE TABLE \`$db\`.tags (code VARCHAR(20) PRIMARY KEY, label VARCHAR(40)) ENGINE=InnoDB;"
  done
  client -e "INSERT INTO \`$src\`.customers VALUES (1, 'Anna', 'Oslo'), (2, 'Boris', 'Riga'),
      (3, 'Chen', NULL), (4, 'Dora', 'Graz');
    INSERT INTO \`$src\`.orders VALUES (10, 1, 12.50, 'first'), (11, 1, 7.00, NULL),
      (12, 2, 99.99, 'it''s quoted'), (13, 4, 1.00, 'new customer');
    INSERT INTO \`$src\`.tags VALUES ('a', 'Alpha'), ('b', 'Beta'), ('c', 'Gamma');
    INSERT INTO \`$trg\`.customers VALUES (1, 'Anna', 'Bergen'), (2, 'Boris', 'Riga'),
      (3, 'Chen', NULL), (9, 'Zed', 'Nowhere');
    INSERT INTO \`$trg\`.orders VALUES (10, 1, 12.50, 'first'), (11, 1, 8.00, NULL),
      (90, 9, 5.00, 'orphan to be');
    INSERT INTO \`$trg\`.tags VALUES ('a', 'Alpha'), ('b', 'Bet'), ('z', 'Zeta');"
}

# Another session holds the target's customers table with a write lock (its connection id in
# $holder) until release_holder kills it.
hold_customers_lock() {
  client -e "LOCK TABLES \`$trg\`.customers WRITE; SELECT SLEEP(600) AS holder_$suffix" &
  holder_client=$!
  holder=""
  for _ in $(seq 1 200); do
    holder=$(client -e "SELECT ID FROM information_schema.PROCESSLIST
      WHERE INFO LIKE 'SELECT SLEEP(600) AS holder_$suffix%'")
    [ -n "$holder" ] && break
    sleep 0.05
  done
  [ -n "$holder" ] || fail "the lock holder did not start"
}
release_holder() {
  [ -n "${holder:-}" ] || return 0
  client -e "KILL $holder" 2>/dev/null || true
  wait "$holder_client" 2>/dev/null || true
}

template() {  # template FILE [name=value ...]
  local file=$1
  shift
  "$DV_TEMPLATE_WRITER" "$DV_TEST_SERVER_FILE" "$src" "$trg" "$file" "$@" ||
    fail "the template writer failed"
}

# pt-table-sync --print between the two databases, every table; prints what it would change.
pt_differences() {
  local table
  for table in customers orders tags; do
    pt-table-sync --print --no-check-triggers \
      "h=$host,P=$port,u=$user,p=$password,D=$src,t=$table" "h=$host,P=$port,D=$trg,t=$table" ||
      [ $? -eq 2 ] || fail "pt-table-sync failed on $table"
  done
}

# The statements of a script file (UTF-16 with a byte-order mark) as UTF-8 text.
script_text() { iconv -f UTF-16 -t UTF-8 "$1"; }

# A table of N rows that are all missing in the target (a script of about 60 bytes a row).
make_bulk_table() {  # make_bulk_table N
  local db
  for db in "$src" "$trg"; do
    client -e "CREATE TABLE \`$db\`.bulk (id INT PRIMARY KEY, v VARCHAR(40)) ENGINE=InnoDB"
  done
  client -e "SET SESSION max_recursive_iterations = $1;
    INSERT INTO \`$src\`.bulk WITH RECURSIVE n (i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n
      WHERE i < $1) SELECT i, CONCAT('bulk row number ', i) FROM n"
}

# Runs the program with FOLDER a new tmpfs of SIZE in a mount namespace of its own: SETUP (shell
# commands, $1 = FOLDER) prepares it, the program runs without any capability (so that folder
# modes bind root too), then AFTER (shell commands, $1 = FOLDER) looks at what is left, since
# the file system goes with the namespace. Output into $out, exit code into $rc; returns 1 when
# this system cannot make such a namespace (the scenario is then skipped).
in_small_file_system() {  # in_small_file_system FOLDER SIZE SETUP AFTER [ARG...]
  local folder=$1 size=$2 setup=$3 after=$4
  shift 4
  command -v setpriv >/dev/null && unshare -rm true 2>/dev/null || return 1
  mkdir -p "$folder"
  set +e
  (cd "$work" && unshare -rm sh -c '
      folder=$1 size=$2 setup=$3 after=$4
      shift 4
      mount -t tmpfs -o size="$size",mode=0700 tmpfs "$folder" || exit 97
      (set -e; set -- "$folder"; eval "$setup") || exit 98
      setpriv --securebits=+noroot,+noroot_locked --bounding-set=-all --inh-caps=-all -- "$@"
      rc=$?
      (set -e; set -- "$folder"; eval "$after") || exit 99
      exit $rc' sh "$folder" "$size" "$setup" "$after" "$prog" "$@") >"$out" 2>&1
  rc=$?
  set -e
  return 0
}

# ---- Scenarios ---------------------------------------------------------------------------------

case "$scenario" in
no_argument)
  run
  expect_rc 1
  expect_out "ORV Delvora 2007 for MySQL"
  expect_out "Version: "
  expect_out "ERROR: File is not specified"
  expect_log "--- Log of execution of ORV Delvora 2007 for MySQL ---"
  expect_log "ERROR: File is not specified"
  [ "$(stat -c %a "$log")" = 600 ] || fail "the log is not private"
  ;;

usage)
  run "/?" -log"$work/extra.log"
  expect_rc 0
  expect_out "Template: "
  expect_out "$prog TemplatePath [-L] [-B]"
  expect_out "Returned error codes:"
  expect_out "1 - Comparing error"
  expect_no_out "ERROR:"
  # The log is written, with nothing of the usage in it; the new extra log starts with the
  # header, and the new main log holds it once.
  [ "$(grep -c -- '--- Log of execution of' "$log")" -eq 1 ] || fail "headers of the main log"
  expect_log "--- Log of execution of" "$work/extra.log"
  ! grep -q "Returned error codes" "$log" || fail "the usage was logged"
  ! grep -q "Start comparing" "$log" || fail "something was compared"
  ;;

missing_template)
  # A bare name is looked up next to the program, not in the current folder; when the current
  # folder holds a file of that name, the error says how to name it.
  mkdir "$work/elsewhere"
  : >"$work/elsewhere/here.vkt"
  hint="ERROR: File '$work/here.vkt' is not found. A template name without a folder is looked up next to the program ($work); the current folder's file is named './here.vkt'"
  for name in here.vkt absent.vkt; do
    set +e
    (cd "$work/elsewhere" && "$prog" "$name") >"$out" 2>&1
    rc=$?
    set -e
    expect_rc 1
    expect_out "ERROR: File '$work/$name' is not found"
    expect_log "ERROR: File '$work/$name' is not found"
  done
  expect_no_out "looked up next to the program"
  set +e
  (cd "$work/elsewhere" && "$prog" here.vkt) >"$out" 2>&1
  rc=$?
  set -e
  expect_rc 1
  expect_out "$hint"
  expect_log "$hint"
  ;;

wrong_password)
  make_databases
  template "$work/job.vkt" password=notTheRightOne
  grep -q "notTheRightOne" "$work/job.vkt" && fail "the template holds the password in clear"
  run "$work/job.vkt" -log"$work/extra.log"
  expect_rc 1
  expect_out "ERROR: Source database: cannot connect to "
  expect_out "Error 1045: Access denied"
  for file in "$log" "$work/extra.log"; do
    last_run_of_log "$file" | grep -q "^ERROR: Source database: cannot connect to " ||
      fail "no error between the start and finish lines of $file"
    last_run_of_log "$file" | grep -q "^  Error 1045: Access denied" ||
      fail "no server message below the error in $file"
    last_run_of_log "$file" | grep -q "Finish comparing" || fail "no finish line in $file"
  done
  expect_no_secret notTheRightOne "$password"
  ;;

full_sync)
  make_databases
  template "$work/job.vkt"
  run "$work/job.vkt"
  expect_rc 0
  expect_out "Comparing tables"
  expect_out "Executing script..."
  expect_out "Synchronization complete"
  expect_no_out "with errors"
  expect_no_out "ERROR"
  last_run_of_log | grep -q "Finish comparing" || fail "no finish line"
  expect_no_secret "$password"
  # The databases hold the same rows now: pt-table-sync finds nothing to change ...
  differences=$(pt_differences)
  [ -z "$differences" ] || fail "pt-table-sync still finds differences: $differences"
  # ... and a second comparison (quiet, script saved only) finds only identical rows.
  : >"$work/second.sql"
  template "$work/second.vkt" script="$work/second.sql" execute=0
  run "$work/second.vkt" -B
  expect_rc 0
  expect_no_out "Comparing tables"
  expect_out "Saving script complete"
  if script_text "$work/second.sql" | grep -qiE "^(INSERT|UPDATE|DELETE)"; then
    fail "the second comparison found rows to change: $(script_text "$work/second.sql")"
  fi
  ;;

http_tunnel_sync)
  # Both sides through the test's tunnel script (plain http:// on loopback), with a secret the
  # script does not ask for: the run synchronizes, warns once about the URL, shows no secret.
  url=$(sed -n 's/^url=//p' "${DV_TUNNEL_SERVER_FILE:?}")
  [ -n "$url" ] || fail "the tunnel script is not served (no url in $DV_TUNNEL_SERVER_FILE)"
  secret="Tunn3l-secret-text"
  make_databases
  template "$work/job.vkt" tunnel=http url="$url" secret="$secret"
  grep -qx "TunnelType=ttHTTP" "$work/job.vkt" || fail "the template names no HTTP tunnel"
  grep -qx "HTTPUrl=$url" "$work/job.vkt" || fail "the template lacks the tunnel URL"
  grep -q "^HTTPSecret=[0-9A-F]\{2,\}$" "$work/job.vkt" || fail "the secret is not scrambled"
  ! grep -qF "$secret" "$work/job.vkt" || fail "the template shows the secret"
  run "$work/job.vkt"
  expect_rc 0
  expect_out "Synchronization complete"
  expect_no_out "ERROR"
  warning="WARNING: The HTTP tunnel $url is not encrypted"
  [ "$(grep -cF -- "$warning" "$out")" -eq 1 ] || fail "not one warning: $warning"
  expect_log "$warning"
  expect_no_secret "$password" "$secret"
  differences=$(pt_differences)
  [ -z "$differences" ] || fail "pt-table-sync still finds differences: $differences"
  ;;

save_only)
  make_databases
  : >"$work/script.sql"
  chmod 640 "$work/script.sql"
  template "$work/job.vkt" script="$work/script.sql" execute=0
  before=$(client -e "SELECT COUNT(*), SUM(amount) FROM \`$trg\`.orders")
  run "$work/job.vkt"
  expect_rc 0
  expect_out "Saving script complete"
  [ "$(od -An -tx1 -N2 "$work/script.sql" | tr -d ' ')" = fffe ] ||
    fail "the script does not begin with FF FE"
  # The user's file keeps the mode the user gave it.
  [ "$(stat -c %a "$work/script.sql")" = 640 ] || fail "the script file's mode changed"
  script_text "$work/script.sql" | grep -q "^DELETE FROM \`orders\`" || fail "no DELETE of orders"
  script_text "$work/script.sql" | grep -q "^INSERT INTO \`customers\`" || fail "no INSERT"
  [ "$(client -e "SELECT COUNT(*), SUM(amount) FROM \`$trg\`.orders")" = "$before" ] ||
    fail "saving only changed the target"
  # A script file that is not there yet is made with the mode the umask allows, as any
  # program's new file; its folder is checked before anything is compared, so a run that would
  # also execute the script leaves the target as it was.
  rm "$work/script.sql"
  user_umask=$(umask)
  umask 027
  run "$work/job.vkt"
  umask "$user_umask"
  expect_rc 0
  expect_no_out "is not found"
  [ "$(stat -c %a "$work/script.sql")" = 640 ] || fail "the new script file's mode is not the umask's"
  script_text "$work/script.sql" | grep -q "^DELETE FROM \`orders\`" || fail "no DELETE of orders"
  expect_log "Script saved to file '$work/script.sql'"
  template "$work/run.vkt" script="$work/missing/script.sql" execute=1
  run "$work/run.vkt"
  expect_rc 1
  expect_out "ERROR: Cannot write file '$work/missing/script.sql': its folder $work/missing: "
  expect_no_out "Comparing tables"
  [ "$(client -e "SELECT COUNT(*), SUM(amount) FROM \`$trg\`.orders")" = "$before" ] ||
    fail "the script was run although it could not be saved"
  [ ! -e "$work/missing" ] || fail "the missing folder was made"
  ;;

failing_statement_abort | failing_statement_continue)
  make_databases
  client -e "CREATE TRIGGER \`$trg\`.no_new_tags BEFORE INSERT ON \`$trg\`.tags FOR EACH ROW
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'tags are closed'"
  if [ "$scenario" = failing_statement_abort ]; then
    template "$work/job.vkt" abort=1
    run "$work/job.vkt"
    expect_rc 1
    expect_out "ERROR: "
    expect_out "tags are closed"
    expect_no_out "Synchronization complete"
    last_run_of_log | grep -q "^ERROR: .*tags are closed" || fail "the error is not logged"
    # One report: the server's text as it stands with ":  ", the table and the statement, then
    # the rollback on the next line; no place in the script, no carriage return of its own.
    [ "$(grep -c "tags are closed" "$out")" -eq 1 ] || fail "the error is printed more than once"
    [ "$(last_run_of_log | grep -c "tags are closed")" -eq 1 ] ||
      fail "the error is logged more than once"
    report="^ERROR: tags are closed:  table \`tags\`, statement: INSERT INTO \`tags\` .*')\$"
    grep -A1 "$report" "$out" | tail -n1 |
      grep -qx "Changes after the last COMMIT were rolled back." ||
      fail "the error line is not followed by the rollback"
    last_run_of_log | grep -A1 "$report" | tail -n1 |
      grep -qx "Changes after the last COMMIT were rolled back." || fail "the log lacks the rollback"
    expect_no_out "(line "
    ! grep -q "(line " "$log" || fail "the log holds the script line"
    ! grep -q $'\r$' "$out" || fail "a line of the output ends with a carriage return"
  else
    template "$work/job.vkt" abort=0
    run "$work/job.vkt"
    expect_rc 0
    expect_out "Synchronization complete with errors"
    expect_out "1 errors occurred"
    # The run went on: the other statements were executed and kept.
    [ "$(client -e "SELECT label FROM \`$trg\`.tags WHERE code = 'b'")" = Beta ] ||
      fail "the UPDATE after the failed INSERT was not kept"
    [ "$(client -e "SELECT city FROM \`$trg\`.customers WHERE id = 1")" = Oslo ] ||
      fail "the customers were not synchronized"
    last_run_of_log | grep -q "tags are closed" || fail "the failure is not logged"
  fi
  ;;

script_file_kinds)
  # The script goes into the file the user named: through a link into the file it leads to,
  # which keeps its mode; anything but a regular file is refused.
  make_databases
  echo "old text" >"$work/real.sql"
  chmod 604 "$work/real.sql"
  ln -s "$work/real.sql" "$work/link.sql"
  template "$work/job.vkt" script="$work/link.sql" execute=0
  run "$work/job.vkt"
  expect_rc 0
  expect_out "Saving script complete"
  [ -L "$work/link.sql" ] || fail "the link was replaced"
  [ "$(stat -c %a "$work/real.sql")" = 604 ] || fail "the linked file's mode changed"
  [ "$(od -An -tx1 -N2 "$work/real.sql" | tr -d ' ')" = fffe ] || fail "the linked file lacks the script"
  script_text "$work/real.sql" | grep -q "^INSERT INTO \`customers\`" || fail "no INSERT"
  ! grep -q "old text" "$work/real.sql" || fail "the old text stayed"

  mkfifo "$work/fifo.sql"
  mkdir "$work/folder.sql"
  ln -s "$work/fifo.sql" "$work/fifolink.sql"
  for name in fifo.sql folder.sql fifolink.sql; do
    template "$work/job.vkt" script="$work/$name" execute=0
    set +e
    (cd "$work" && timeout 120 "$prog" "$work/job.vkt") >"$out" 2>&1
    rc=$?
    set -e
    expect_rc 1
    expect_out "ERROR: Cannot write file '$work/$name': not a regular file"
    expect_log "ERROR: Cannot write file '$work/$name': not a regular file"
  done
  [ -p "$work/fifo.sql" ] || fail "the FIFO was replaced"
  [ -L "$work/fifolink.sql" ] || fail "the link to the FIFO was replaced"
  [ -d "$work/folder.sql" ] && [ -z "$(ls -A "$work/folder.sql")" ] || fail "the folder changed"
  # A link that leads nowhere is no file to write: the error names the link and the missing file.
  ln -s "$work/nowhere.sql" "$work/dangling.sql"
  template "$work/job.vkt" script="$work/dangling.sql" execute=0
  run "$work/job.vkt"
  expect_rc 1
  expect_out "ERROR: Cannot write file '$work/dangling.sql': it is a symbolic link to '$work/nowhere.sql', which does not exist"
  expect_log "symbolic link to '$work/nowhere.sql'"
  [ ! -e "$work/nowhere.sql" ] || fail "the file behind the dangling link was made"
  # A script to be saved without a file name: the template's key is named, nothing is done.
  before=$(client -e "SELECT COUNT(*), SUM(amount) FROM \`$trg\`.orders")
  for execute in 0 1; do
    template "$work/job.vkt" script="$work/unused.sql" execute=$execute
    sed -i 's/^ScriptFileName=.*$/ScriptFileName=/' "$work/job.vkt"
    grep -qx "ScriptFileName=" "$work/job.vkt" || fail "the template keeps a script file name"
    run "$work/job.vkt"
    expect_rc 1
    expect_out "ERROR: No script file is named: the script is to be saved (SaveScript=0), but the key ScriptFileName in section [#SyncOptions#] of the template is empty"
    expect_no_out "is not found"
    expect_no_out "Comparing tables"
  done
  [ "$(client -e "SELECT COUNT(*), SUM(amount) FROM \`$trg\`.orders")" = "$before" ] ||
    fail "a run without a script file changed the target"
  ;;

template_encodings)
  # A template saved as UTF-16 (either byte order) or as UTF-8 with a byte-order mark reads as
  # the same template; a name beyond ASCII (the script file's) comes through.
  make_databases
  template "$work/job.vkt" script="$work/skript_äö€.sql" execute=0
  grep -q "^ScriptFileName=$work/skript_äö€.sql" "$work/job.vkt" || fail "the template lacks the name"
  for encoding in UTF-16LE UTF-16BE UTF-8; do
    case $encoding in
    UTF-16LE) bom='\xff\xfe' ;;
    UTF-16BE) bom='\xfe\xff' ;;
    UTF-8) bom='\xef\xbb\xbf' ;;
    esac
    { printf "$bom"; iconv -f UTF-8 -t "$encoding" "$work/job.vkt"; } >"$work/saved.vkt"
    rm -f "$work/skript_äö€.sql"
    run "$work/saved.vkt"
    expect_rc 0
    expect_out "Saving script complete"
    expect_no_out "WARNING"
    script_text "$work/skript_äö€.sql" | grep -q "^INSERT INTO \`customers\`" ||
      fail "$encoding: no INSERT in the script"
    expect_log "Script saved to file '$work/skript_äö€.sql'"
  done
  ;;

stdout_closed)
  # With standard output closed, the log is not where the banner and the progress go.
  make_databases
  template "$work/job.vkt"
  set +e
  (cd "$work" && "$prog" "/?" >&- 2>/dev/null)
  rc=$?
  set -e
  expect_rc 0
  (cd "$work" && "$prog" "$work/job.vkt" >&- 2>/dev/null) && rc=0 || rc=$?
  expect_rc 0
  expect_log "Start comparing..."
  expect_log "Finish comparing..."
  for text in "Version: " "Returned error codes" "Comparing tables" "Executing script" \
    "Synchronization complete"; do
    ! grep -qF -- "$text" "$log" || fail "the log holds the console's \"$text\""
  done
  [ "$(client -e "SELECT city FROM \`$trg\`.customers WHERE id = 1")" = Oslo ] ||
    fail "the customers were not synchronized"
  ;;

progress_through_pipe)
  # Through a pipe the output is what a person or a log reader wants: a line per table and
  # phase as it starts (no percentages), the execution's line at its start, no empty lines,
  # no carriage return, no text twice in a row, no blanks that only wipe out a terminal's line.
  # On a terminal the progress is still redrawn in place.
  make_databases
  make_bulk_table 20000
  template "$work/job.vkt"
  set +e
  (cd "$work" && "$prog" "$work/job.vkt" 2>&1 | cat >"$out"; exit "${PIPESTATUS[0]}")
  rc=$?
  set -e
  expect_rc 0
  expect_out "Synchronization complete"
  ! grep -q $'\r' "$out" || fail "the output holds carriage returns"
  ! grep -qx '' "$out" || fail "the output holds empty lines"
  ! grep -qE '[0-9]%' "$out" || fail "a line per percentage"
  for phase in 'Comparing tables "bulk" and "bulk"' 'Creating script for table bulk ...' \
    'Executing script...'; do
    [ "$(grep -cxF -- "$phase" "$out")" -eq 1 ] || fail "not one line: $phase"
  done
  created=$(grep -nxF 'Creating script for table bulk ...' "$out" | cut -d: -f1)
  executing=$(grep -n '^Executing script' "$out" | head -1 | cut -d: -f1)
  [ "$executing" -gt "$created" ] || fail "the execution's line does not follow the script's"
  repeated=$(awk 'NF && $0 == previous { print; exit } { previous = $0 }' "$out")
  [ -z "$repeated" ] || fail "a line follows itself: $repeated"
  ! grep -q ' $' "$out" || fail "a line ends with blanks"
  longest=$(awk '{ if (length($0) > m) m = length($0) } END { print m + 0 }' "$out")
  [ "$longest" -lt 300 ] || fail "a line of $longest characters"
  if command -v script >/dev/null; then
    set +e
    script -qefc "cd '$work' && '$prog' '$work/job.vkt'" /dev/null </dev/null >"$out" 2>&1
    rc=$?
    set -e
    expect_rc 0
    grep -q $'\rComparing tables "bulk" and "bulk": ' "$out" ||
      fail "on a terminal the progress is not redrawn in place"
  fi
  ;;

unusual_files)
  # A template that is no regular file (a FIFO nobody writes, a device) is refused at once, a
  # link loop with its reason (not "not found"); so is a "-log" FIFO nobody reads, and a "-log"
  # link that leads nowhere (as a script file is: its target is not made), before anything; a
  # script file behind a link loop is refused before anything is compared.
  make_databases
  template "$work/job.vkt"
  mkfifo "$work/fifo.vkt" "$work/fifo.log"
  ln -s "$work/loop.vkt" "$work/loop.vkt"
  ln -s "$work/nowhere.log" "$work/dangling.log"
  for case in "$work/fifo.vkt|Cannot read file '$work/fifo.vkt': not a regular file" \
    "/dev/zero|Cannot read file '/dev/zero': not a regular file" \
    "$work/loop.vkt|Cannot read file '$work/loop.vkt': Too many levels of symbolic links" \
    "$work/job.vkt -log$work/fifo.log|Cannot open log file '$work/fifo.log': not a regular file" \
    "$work/job.vkt -log$work/dangling.log|Cannot open log file '$work/dangling.log': it is a symbolic link to '$work/nowhere.log', which does not exist"; do
    # shellcheck disable=SC2086 # the template and the switch
    set +e
    (cd "$work" && ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}hard_rss_limit_mb=2048" \
      timeout 60 "$prog" ${case%%|*}) >"$out" 2>&1
    rc=$?
    set -e
    expect_rc 1
    expect_out "ERROR: ${case#*|}"
    expect_no_out "Comparing tables"
  done
  [ -p "$work/fifo.log" ] || fail "the FIFO was replaced"
  [ ! -e "$work/nowhere.log" ] || fail "the file behind the dangling log link was made"
  ln -s "$work/sloop.sql" "$work/sloop.sql"
  template "$work/job.vkt" script="$work/sloop.sql"
  run "$work/job.vkt"
  expect_rc 1
  expect_out "ERROR: Cannot write file '$work/sloop.sql': Too many levels of symbolic links"
  expect_no_out "Comparing tables"
  ;;

file_size_limit)
  # Under a file-size limit (ulimit -f) an extra log that has reached it fails its writes with
  # the reason: the program is not killed by SIGXFSZ, the run goes on and fails (exit 1).
  make_databases
  template "$work/job.vkt"
  head -c 65536 /dev/zero | tr '\0' x >"$work/extra.log"
  set +e
  (cd "$work" && ulimit -f 64 && "$prog" "$work/job.vkt" -log"$work/extra.log") >"$out" 2>&1
  rc=$?
  set -e
  expect_rc 1
  expect_out "ERROR: Cannot write log file '$work/extra.log': File too large"
  [ "$(grep -c "Cannot write log file" "$out")" -eq 1 ] || fail "the log error is printed again"
  # The synchronization itself completed: the last line says so, and which file was not written.
  [ "$(tail -n1 "$out")" = "Synchronization complete, but the log file '$work/extra.log' could not be written" ] ||
    fail "the last line is not the completion with the unwritten log: $(tail -n1 "$out")"
  [ "$(client -e "SELECT city FROM \`$trg\`.customers WHERE id = 1")" = Oslo ] ||
    fail "the customers were not synchronized"
  expect_log "Finish comparing..."
  ;;

script_file_full_after_sync)
  # The script is run, then its copy finds the disk full: the run fails (exit 1) with the
  # system's reason, but its last line, on the console and in the log, says that the
  # synchronization completed and which file could not be written; the target is synchronized.
  make_databases
  make_bulk_table 2000
  folder="$work/scripts"
  template "$work/job.vkt" script="$folder/script.sql" execute=1
  setup='head -c 1m /dev/zero >"$1/filler" 2>/dev/null || true'
  if ! TMPDIR="$work/tmp" in_small_file_system "$folder" 64k "$setup" ":" "$work/job.vkt"; then
    echo "skipped: no mount namespace for a small file system here"
    exit 0
  fi
  expect_rc 1
  expect_out "ERROR: Cannot write file '$folder/script.sql': No space left on device"
  last="Synchronization complete, but the script could not be saved to file '$folder/script.sql'"
  [ "$(tail -n1 "$out")" = "$last" ] || fail "the last line is: $(tail -n1 "$out")"
  last_run_of_log | grep -qxF -- "$last" || fail "the log lacks: $last"
  [ "$(client -e "SELECT COUNT(*) FROM \`$trg\`.bulk")" = 2000 ] || fail "the bulk rows are not all in the target"
  differences=$(pt_differences)
  [ -z "$differences" ] || fail "pt-table-sync still finds differences: $differences"
  ;;

terminated)
  # SIGTERM or SIGINT while the run works: its temporary files (key files, spools, the script)
  # are removed, the last line of both logs names the signal and the statements the run has
  # kept (committed) so far, and the program ends by that signal. Killed while comparing (the
  # temporary files are there) nothing was kept; killed while the script runs (rows arrive in
  # the target), what its COMMITs kept: the bulk rows the target holds and at most the ten
  # statements of the other tables; statements done after the last COMMIT it saw answered are
  # told apart, since that COMMIT may have been on its way.
  make_databases
  make_bulk_table 100000
  export TMPDIR="$work/tmp"
  mkdir -m 700 "$TMPDIR"
  template "$work/job.vkt" commit=100
  bulk_rows() { client -e "SELECT COUNT(*) FROM \`$trg\`.bulk"; }
  for signal_and_phase in INT:comparing TERM:comparing TERM:executing; do
    signal=${signal_and_phase%%:*}
    phase=${signal_and_phase#*:}
    (cd "$work" && exec "$prog" "$work/job.vkt" -log"$work/extra.log") >"$out" 2>&1 &
    pid=$!
    for _ in $(seq 1 2400); do
      if [ "$phase" = comparing ]; then
        [ -z "$(find "$TMPDIR" -type f -name 'dv_*' 2>/dev/null)" ] || break
      else
        [ "$(bulk_rows)" -eq 0 ] || break
      fi
      sleep 0.05
    done
    if [ "$phase" = comparing ]; then
      [ -n "$(find "$TMPDIR" -type f -name 'dv_*')" ] || fail "no temporary file was seen"
    else
      [ "$(bulk_rows)" -gt 0 ] || fail "the script did not begin to run"
    fi
    kill -s "$signal" "$pid"
    set +e
    wait "$pid"
    rc=$?
    set -e
    expect_rc $((128 + $(kill -l "$signal")))
    left=$(find "$TMPDIR" -type f)
    [ -z "$left" ] || fail "SIG$signal left temporary files: $left"
    last=$(tail -n1 "$log")
    [ "$(tail -n1 "$work/extra.log")" = "$last" ] || fail "the extra log ends otherwise"
    read_termination_line "$signal" "$last"
    if [ "$phase" = comparing ]; then
      [ "$kept" -eq 0 ] && [ "$unsure" -eq 0 ] ||
        fail "SIG$signal while comparing: $kept statements kept, $unsure not known"
    else
      expect_bulk_rows_told
    fi
  done
  ;;

http_tunnel_terminated)
  # SIGTERM while the script runs through the tunnel script: the blocks of the request in flight
  # go on at the web server after the program is gone, so the last line of the log counts them
  # as not known. Once the tunnel script's requests have ended, the target holds at least the
  # statements said kept (less the ten of the other tables) and at most those and the ones not
  # known.
  url=$(sed -n 's/^url=//p' "${DV_TUNNEL_SERVER_FILE:?}")
  [ -n "$url" ] || fail "the tunnel script is not served (no url in $DV_TUNNEL_SERVER_FILE)"
  make_databases
  make_bulk_table 100000
  template "$work/job.vkt" tunnel=http url="$url" commit=100
  bulk_rows() { client -e "SELECT COUNT(*) FROM \`$trg\`.bulk"; }
  sessions_on_target() {
    client -e "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '$trg'"
  }
  (cd "$work" && exec "$prog" "$work/job.vkt") >"$out" 2>&1 &
  pid=$!
  for _ in $(seq 1 2400); do
    [ "$(bulk_rows)" -eq 0 ] || break
    sleep 0.05
  done
  [ "$(bulk_rows)" -gt 0 ] || fail "the script did not begin to run"
  kill -s TERM "$pid"
  set +e
  wait "$pid"
  rc=$?
  set -e
  expect_rc $((128 + $(kill -l TERM)))
  for _ in $(seq 1 1200); do
    [ "$(sessions_on_target)" -eq 0 ] && break
    sleep 0.05
  done
  [ "$(sessions_on_target)" -eq 0 ] || fail "the tunnel script's requests did not end"
  read_termination_line TERM "$(tail -n1 "$log")"
  expect_bulk_rows_told
  ;;

signal_while_waiting)
  # SIGINT or SIGTERM while the run waits for another session's table lock, directly, through an
  # SSH tunnel and through the tunnel script, in the lock statement of the lock-tables option or
  # in a comparison's SELECT: the program ends by the signal, the console says so, and a few
  # seconds later no statement of the run is left on the server (through the tunnel script its
  # request ends too, rather than waiting on until the lock goes, holding a worker of the web
  # server).
  url=$(sed -n 's/^url=//p' "${DV_TUNNEL_SERVER_FILE:?}")
  [ -n "$url" ] || fail "the tunnel script is not served (no url in $DV_TUNNEL_SERVER_FILE)"
  ssh_fact() { sed -n "s/^$1=//p" "${DV_SSH_SERVER_FILE:?}"; }
  [ -n "$(ssh_fact port)" ] || fail "the test sshd is not running (no port in $DV_SSH_SERVER_FILE)"
  # The run's key folder knows the sshd's host key.
  mkdir -p "$XDG_CONFIG_HOME/MyDelvora/ssh"
  echo "[$(ssh_fact host)]:$(ssh_fact port) $(ssh_fact host_key)" >"$XDG_CONFIG_HOME/MyDelvora/ssh/known_hosts"
  make_databases
  hold_customers_lock
  trap 'release_holder; cleanup' EXIT
  # The statements of the run on the server: those on its databases that are not idle.
  run_statements() {
    client -e "SELECT CONCAT(ID, ': ', STATE, ': ', LEFT(INFO, 60)) FROM information_schema.PROCESSLIST
      WHERE DB IN ('$src', '$trg') AND COMMAND <> 'Sleep' AND ID <> CONNECTION_ID()"
  }
  for road_lock_signal in direct:1:INT http:1:TERM ssh:1:INT direct:0:TERM http:0:INT ssh:0:TERM; do
    IFS=: read -r road lock signal <<<"$road_lock_signal"
    case "$road" in
      http) template "$work/job.vkt" lock="$lock" tunnel=http url="$url" ;;
      ssh)
        template "$work/job.vkt" lock="$lock" tunnel=ssh sshhost="$(ssh_fact host)" \
          sshport="$(ssh_fact port)" sshuser="$(ssh_fact user)" sshkey="$(ssh_fact key)"
        ;;
      *) template "$work/job.vkt" lock="$lock" ;;
    esac
    (cd "$work" && exec "$prog" "$work/job.vkt") >"$out" 2>&1 &
    pid=$!
    waiting=""
    for _ in $(seq 1 600); do
      waiting=$(run_statements | grep -i "metadata lock" || true)
      [ -n "$waiting" ] && break
      sleep 0.05
    done
    [ -n "$waiting" ] || fail "$road_lock_signal: the run never waited for the lock"
    kill -s "$signal" "$pid"
    set +e
    wait "$pid"
    rc=$?
    set -e
    expect_rc $((128 + $(kill -l "$signal")))
    # The console says why the program stopped, as the log does.
    expect_out "ERROR: The run was ended by SIG$signal; 0 statements were kept (committed) so far."
    [ "$(tail -n1 "$out")" = "ERROR: The run was ended by SIG$signal; 0 statements were kept (committed) so far." ] ||
      fail "$road_lock_signal: the console's last line is: $(tail -n1 "$out")"
    left=""
    for _ in $(seq 1 100); do
      left=$(run_statements)
      [ -z "$left" ] && break
      sleep 0.05
    done
    [ -z "$left" ] || fail "$road_lock_signal: statements of the run are left on the server: $left"
  done
  ;;

second_signal_while_waiting)
  # A second signal while the program, ended by the first, waits for the statement the run waits
  # for to be ended on the server (through the tunnel script of a web server that has stopped
  # answering, a wait of a few seconds): the last line is written once, for the first signal,
  # and the program ends by the first signal.
  web="$work/web"
  tunnel_server="$(cd "$(dirname "$0")/../.." && pwd)/scripts/tunnel-server.sh"
  web_processes() { cat "$web/php.pid" "$web/php.workers" 2>/dev/null; }
  ending() {
    # shellcheck disable=SC2046
    kill -CONT $(web_processes) 2>/dev/null || true
    release_holder
    "$tunnel_server" stop "$web" >/dev/null || true
    cleanup
  }
  trap ending EXIT
  "$tunnel_server" start "$web" "$DV_TEST_SERVER_FILE" >/dev/null || fail "the web server did not start"
  make_databases
  hold_customers_lock
  template "$work/job.vkt" lock=1 tunnel=http url="$(sed -n 's/^url=//p' "$web/tunnel.conf")"
  (cd "$work" && exec "$prog" "$work/job.vkt") >"$out" 2>&1 &
  pid=$!
  waiting=""
  for _ in $(seq 1 600); do
    waiting=$(client -e "SELECT ID FROM information_schema.PROCESSLIST
      WHERE DB IN ('$src', '$trg') AND STATE LIKE '%metadata lock%'")
    [ -n "$waiting" ] && break
    sleep 0.05
  done
  [ -n "$waiting" ] || fail "the run never waited for the lock"
  # shellcheck disable=SC2046
  kill -STOP $(web_processes)
  line="ERROR: The run was ended by SIGINT; 0 statements were kept (committed) so far."
  kill -s INT "$pid"
  for _ in $(seq 1 200); do
    grep -qF -- "$line" "$out" && break
    sleep 0.02
  done
  expect_out "$line"
  kill -s TERM "$pid" || fail "the program ended before the second signal"
  # The web server answers again: the first signal's wait ends with the statement's end.
  # shellcheck disable=SC2046
  kill -CONT $(web_processes)
  set +e
  wait "$pid"
  rc=$?
  set -e
  expect_rc $((128 + $(kill -l INT)))
  for file in "$out" "$log"; do
    [ "$(grep -c "The run was ended by" "$file")" -eq 1 ] ||
      fail "$file tells the end of the run $(grep -c "The run was ended by" "$file") times"
    [ "$(tail -n1 "$file")" = "$line" ] || fail "the last line of $file is: $(tail -n1 "$file")"
  done
  ;;

full_temp_folder)
  # A temporary folder whose disk is full: the error names the file and says why.
  make_databases
  make_bulk_table 20000
  template "$work/job.vkt"
  if ! TMPDIR="$work/tmp" in_small_file_system "$work/tmp" 256k ":" ":" "$work/job.vkt"; then
    echo "skipped: no mount namespace for a small file system here"
    exit 0
  fi
  expect_rc 1
  expect_out "ERROR: "
  expect_out "Error writing file \"$work/tmp/ORV_Delvora"
  expect_out "No space left on device"
  expect_no_out "Synchronization complete"
  ;;

script_in_place)
  # A script file whose folder takes no new file is written in place: whole when there is room;
  # when the disk cannot take it, the file keeps its old content (nothing cut, nothing lost).
  make_databases
  make_bulk_table 2000
  folder="$work/scripts"
  template "$work/job.vkt" script="$folder/d/script.sql" execute=0
  setup='mkdir "$1/d"; printf "old script" >"$1/d/script.sql"; chmod 666 "$1/d/script.sql"'
  setup="$setup; chmod 555 \"\$1/d\""
  after="cp \"\$1/d/script.sql\" \"$work/after.sql\"; ls -A \"\$1/d\" >\"$work/after.list\""
  if ! TMPDIR="$work/tmp" in_small_file_system "$folder" 8m "$setup" "$after" "$work/job.vkt"; then
    echo "skipped: no mount namespace for a small file system here"
    exit 0
  fi
  expect_rc 0
  expect_out "Saving script complete"
  [ "$(cat "$work/after.list")" = script.sql ] || fail "the folder holds: $(cat "$work/after.list")"
  [ "$(od -An -tx1 -N2 "$work/after.sql" | tr -d ' ')" = fffe ] || fail "the script was not written"
  # Read to its end (grep -q would stop early and fail the pipe).
  script_text "$work/after.sql" | grep "^INSERT INTO \`bulk\`" >/dev/null || fail "no INSERT of bulk"
  # A full disk: the space is not there for the script.
  setup="$setup; head -c 16m /dev/zero >\"\$1/filler\" 2>/dev/null || true"
  TMPDIR="$work/tmp" in_small_file_system "$folder" 64k "$setup" "$after" "$work/job.vkt"
  expect_rc 1
  expect_out "ERROR: Cannot write file '$folder/d/script.sql': No space left on device"
  expect_no_out "Saving script complete"
  [ "$(cat "$work/after.sql")" = "old script" ] || fail "the old script is lost: $(head -c 200 "$work/after.sql")"
  ;;

*)
  echo "unknown scenario: $scenario"
  exit 2
  ;;
esac
echo "ok: $scenario"
