#!/usr/bin/env bash
# Starts or stops PHP's built-in web server serving our HTTP tunnel script (tunnel/) on loopback,
# for the tests that reach the private MariaDB server through the tunnel.
#   tunnel-server.sh start DIR [FACTS [SETTING=VALUE ...]]
#       serve a copy of tunnel/orvproxy.php from DIR/www on 127.0.0.1 at a free port, log to
#       DIR/php.log, write the script's URL to DIR/tunnel.conf. FACTS: the key=value file
#       scripts/test-server.sh writes; the copy's orvproxy.config.php then allows that server
#       (its host and port, and "localhost" with its port or its socket), and the server's
#       socket is the web server's default one, as "localhost" reaches it on a web host.
#       Without FACTS the script keeps its defaults and refuses every request ("not
#       configured"). Each SETTING=VALUE after FACTS is a PHP setting of the server
#       (php -d), e.g. memory_limit=16M. The copy keeps its records of blocks in DIR/state.
#   tunnel-server.sh stop DIR    stop that server
# The server runs several workers (PHP_CLI_SERVER_WORKERS, 6 unless the environment sets it),
# as a web server serves several requests at once: the two sides of a comparison stream their
# rows at the same time. Their ids go to DIR/php.workers, the first process's to DIR/php.pid.
set -euo pipefail
# shellcheck source=scripts/lib/stop_process.sh
source "$(dirname "$0")/lib/stop_process.sh"

cmd=${1:?usage: tunnel-server.sh start|stop DIR [FACTS]}
dir=${2:?usage: tunnel-server.sh start|stop DIR [FACTS]}
facts=${3:-}
php_settings=()
for setting in "${@:4}"; do php_settings+=(-d "$setting"); done
root=$(cd "$(dirname "$0")/.." && pwd)

stop_server() {
  # The workers are stopped by their own ids: once the first process is gone they no longer
  # have it as their parent.
  if [ -f "$dir/php.workers" ]; then
    while read -r worker; do
      [ -n "$worker" ] && kill "$worker" 2>/dev/null || true
    done <"$dir/php.workers"
    rm -f "$dir/php.workers"
  fi
  stop_pid_file "$dir/php.pid"
  rm -f "$dir/tunnel.conf"
  rm -rf "$dir/www" "$dir/state"
}

# True when something accepts connections on the port.
answers() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

case "$cmd" in
stop)
  stop_server
  exit 0
  ;;
start) ;;
*)
  echo "usage: tunnel-server.sh start|stop DIR [FACTS]" >&2
  exit 2
  ;;
esac

if ! command -v php >/dev/null 2>&1; then
  echo "tunnel-server.sh: php not found (install php-cli and php-mysql)" >&2
  exit 1
fi
if ! php -r 'exit(class_exists("mysqli") ? 0 : 1);'; then
  echo "tunnel-server.sh: PHP has no mysqli (install php-mysql)" >&2
  exit 1
fi

# A PHP single-quoted string literal of a text.
php_literal() {
  local text=${1//\\/\\\\}
  printf "'%s'" "${text//\'/\\\'}"
}

stop_server
mkdir -p "$dir"
chmod 700 "$dir"
(
  umask 077
  mkdir -p "$dir/www"
  cp "$root/tunnel/orvproxy.php" "$dir/www/orvproxy.php"
  if [ -n "$facts" ]; then
    db_host=$(sed -n 's/^host=//p' "$facts")
    db_port=$(sed -n 's/^port=//p' "$facts")
    db_socket=$(sed -n 's/^socket=//p' "$facts")
    if [ -z "$db_host" ] || [ -z "$db_port" ]; then
      echo "tunnel-server.sh: no host and port in $facts" >&2
      exit 1
    fi
    allowed="$(php_literal "$db_host:$db_port")"
    # "localhost" with a port is the web server's default socket, which is this server's.
    allowed="$allowed, $(php_literal "localhost:$db_port")"
    [ -n "$db_socket" ] && allowed="$allowed, $(php_literal "localhost:$db_socket")"
    cat >"$dir/www/orvproxy.config.php" <<CONFIG
<?php
const ORV_CONFIGURED = true;
const ORV_ALLOWED_SERVERS = [$allowed];
const ORV_STATE_DIR = $(php_literal "$dir/state");
CONFIG
  fi
)

socket_setting=()
if [ -n "$facts" ]; then
  socket=$(sed -n 's/^socket=//p' "$facts" | head -n 1)
  if [ -n "$socket" ]; then socket_setting=(-d "mysqli.default_socket=$socket"); fi
fi

workers=${PHP_CLI_SERVER_WORKERS:-6}
started=
for _ in 1 2 3 4 5 6 7 8 9 10; do
  port=$((20000 + RANDOM % 30000))
  answers "$port" && continue  # taken
  PHP_CLI_SERVER_WORKERS=$workers \
    php -d display_errors=0 -d log_errors=1 "${socket_setting[@]}" "${php_settings[@]}" \
    -S "127.0.0.1:$port" \
    -t "$dir/www" \
    >"$dir/php.log" 2>&1 </dev/null &
  pid=$!
  for _ in $(seq 1 100); do
    if ! kill -0 "$pid" 2>/dev/null; then break; fi
    if answers "$port"; then
      started=1
      break
    fi
    sleep 0.1
  done
  [ -n "$started" ] && break
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
done
if [ -z "$started" ]; then
  echo "tunnel-server.sh: PHP's server did not start:" >&2
  cat "$dir/php.log" >&2 || true
  exit 1
fi
echo "$pid" >"$dir/php.pid"
# The first process forks the workers (each of them, and the first process too, serves
# requests).
for _ in $(seq 1 50); do
  [ "$workers" -le 1 ] || [ "$(pgrep -P "$pid" | wc -l)" -ge "$workers" ] && break
  sleep 0.1
done
pgrep -P "$pid" >"$dir/php.workers" || true

umask 077
echo "url=http://127.0.0.1:$port/orvproxy.php" >"$dir/tunnel.conf"
echo "tunnel script served at http://127.0.0.1:$port/orvproxy.php (log in $dir/php.log)"
