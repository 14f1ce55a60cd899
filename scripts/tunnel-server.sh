#!/usr/bin/env bash
# Starts or stops PHP's built-in web server serving our HTTP tunnel script (tunnel/) on loopback,
# for the tests that reach the private MariaDB server through the tunnel.
#   tunnel-server.sh start DIR [FACTS]
#                                serve tunnel/ on 127.0.0.1 at a free port, log to DIR/php.log,
#                                write the script's URL to DIR/tunnel.conf; with FACTS (the file
#                                test-server.sh writes) the MariaDB server's socket is the web
#                                server's default one, as "localhost" reaches it on a web host
#   tunnel-server.sh stop DIR    stop that server
set -euo pipefail
# shellcheck source=scripts/lib/stop_process.sh
source "$(dirname "$0")/lib/stop_process.sh"

cmd=${1:?usage: tunnel-server.sh start|stop DIR}
dir=${2:?usage: tunnel-server.sh start|stop DIR}
facts=${3:-}
root=$(cd "$(dirname "$0")/.." && pwd)

stop_server() {
  stop_pid_file "$dir/php.pid"
  rm -f "$dir/tunnel.conf"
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
  echo "usage: tunnel-server.sh start|stop DIR" >&2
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

stop_server
mkdir -p "$dir"
chmod 700 "$dir"

socket_setting=()
if [ -n "$facts" ]; then
  socket=$(sed -n 's/^socket=//p' "$facts" | head -n 1)
  if [ -n "$socket" ]; then socket_setting=(-d "mysqli.default_socket=$socket"); fi
fi

started=
for _ in 1 2 3 4 5 6 7 8 9 10; do
  port=$((20000 + RANDOM % 30000))
  answers "$port" && continue  # taken
  php -d display_errors=0 -d log_errors=1 "${socket_setting[@]}" -S "127.0.0.1:$port" \
    -t "$root/tunnel" \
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

umask 077
echo "url=http://127.0.0.1:$port/orvproxy.php" >"$dir/tunnel.conf"
echo "tunnel script served at http://127.0.0.1:$port/orvproxy.php (log in $dir/php.log)"
