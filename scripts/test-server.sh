#!/usr/bin/env bash
# Starts or stops the test suite's private MariaDB server.
#   test-server.sh start DIR   install a fresh data directory in DIR, start mariadbd on
#                              127.0.0.1 at a free port, create the test account and databases,
#                              write the connection facts to DIR/server.conf
#   test-server.sh stop DIR    stop that server and remove its socket folder
# Nothing here touches a system-wide server, its data or its configuration.
set -euo pipefail
# shellcheck source=scripts/lib/stop_process.sh
source "$(dirname "$0")/lib/stop_process.sh"

cmd=${1:?usage: test-server.sh start|stop DIR}
dir=${2:?usage: test-server.sh start|stop DIR}

find_program() {
  local name
  for name in "$@"; do
    if command -v "$name" >/dev/null 2>&1; then command -v "$name"; return 0; fi
    if [ -x "/usr/sbin/$name" ]; then echo "/usr/sbin/$name"; return 0; fi
  done
  echo "test-server.sh: none of $* found (install mariadb-server)" >&2
  return 1
}

stop_server() {
  stop_pid_file "$dir/mariadbd.pid" 600
  if [ -f "$dir/server.conf" ]; then
    local sockdir
    sockdir=$(sed -n 's/^socket=//p' "$dir/server.conf")
    [ -n "$sockdir" ] && rm -rf "$(dirname "$sockdir")"
    rm -f "$dir/server.conf"
  fi
}

case "$cmd" in
stop)
  stop_server
  exit 0
  ;;
start) ;;
*)
  echo "usage: test-server.sh start|stop DIR" >&2
  exit 2
  ;;
esac

mariadbd=$(find_program mariadbd mysqld)
installdb=$(find_program mariadb-install-db mysql_install_db)
client=$(find_program mariadb mysql)

stop_server
rm -rf "$dir"
mkdir -p "$dir/tmp"
chmod 700 "$dir"
sockdir=$(mktemp -d /tmp/dvsrv.XXXXXX)  # short path: sockets have a length limit
socket="$sockdir/mysqld.sock"
me=$(id -un)

# The bootstrap's temporary tables go to the server's own folder too, never to a shared /tmp.
"$installdb" --no-defaults --datadir="$dir/data" --user="$me" --tmpdir="$dir/tmp" \
  --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1 || {
  cat "$dir/install.log" >&2
  exit 1
}

started=
for _ in 1 2 3 4 5 6 7 8 9 10; do
  port=$((20000 + RANDOM % 30000))
  rm -f "$dir/error.log"
  "$mariadbd" --no-defaults --datadir="$dir/data" --socket="$socket" --port="$port" \
    --bind-address=127.0.0.1 --skip-name-resolve --pid-file="$dir/mariadbd.pid" \
    --log-error="$dir/error.log" --tmpdir="$dir/tmp" --user="$me" \
    --innodb-buffer-pool-size=128M --innodb-log-file-size=64M --max-connections=500 \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
    >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 1 600); do
    if ! kill -0 "$pid" 2>/dev/null; then break; fi
    if "$client" --no-defaults --socket="$socket" -uroot -e 'SELECT 1' >/dev/null 2>&1; then
      started=1
      break
    fi
    sleep 0.1
  done
  [ -n "$started" ] && break
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if ! grep -qi 'address already in use\|bind on tcp/ip port' "$dir/error.log" 2>/dev/null; then
    echo "test-server.sh: the server did not start:" >&2
    cat "$dir/error.log" >&2 || true
    exit 1
  fi
done
if [ -z "$started" ]; then
  echo "test-server.sh: no free port found" >&2
  exit 1
fi
echo "$pid" >"$dir/mariadbd.pid"

password="pw$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"
"$client" --no-defaults --socket="$socket" -uroot <<SQL
DELETE FROM mysql.global_priv WHERE User = '';
CREATE USER 'dvtest'@'127.0.0.1' IDENTIFIED BY '$password';
CREATE USER 'dvtest'@'localhost' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO 'dvtest'@'127.0.0.1' WITH GRANT OPTION;
GRANT ALL PRIVILEGES ON *.* TO 'dvtest'@'localhost' WITH GRANT OPTION;
FLUSH PRIVILEGES;
CREATE DATABASE dv_test;
CREATE DATABASE dv_source;
CREATE DATABASE dv_target;
SQL

umask 077
cat >"$dir/server.conf" <<CONF
host=127.0.0.1
port=$port
socket=$socket
user=dvtest
password=$password
database=dv_test
source_database=dv_source
target_database=dv_target
CONF
echo "test server up on 127.0.0.1:$port (data in $dir)"
