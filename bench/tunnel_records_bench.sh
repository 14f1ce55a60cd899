#!/usr/bin/env bash
# Measures what the tunnel script's folder of block records (ORV_STATE_DIR) costs a block
# request: the mean time of REQUESTS block requests (each one statement, carrying its token and
# the token of the block before to forget, as the tool sends them) with the folder holding only
# their own records, and again with RECORDS further records in it that are less than a day old
# (the last blocks of many runs, marks of blocks asked about). Printed: both means and their
# ratio (crowded/empty); a request whose cost does not grow with the folder stays near 1.
#
#   bench/tunnel_records_bench.sh [RECORDS]    RECORDS defaults to 20000
#   REQUESTS=N                                 block requests per measurement (default 200)
#
# Starts its own MariaDB server and PHP server (scripts/tunnel-server.sh) in a work folder;
# nothing system-wide is touched. Needs no build. Not part of the test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: $0 [RECORDS]   (environment: REQUESTS=N)" >&2
  exit 2
}
records=20000
for arg in "$@"; do
  case "$arg" in
  '' | *[!0-9]*) usage ;;
  *) records=$arg ;;
  esac
done
requests=${REQUESTS:-200}
case "$requests" in '' | *[!0-9]*) usage ;; esac
[ "$requests" -ge 10 ] || {
  echo "REQUESTS must be at least 10" >&2
  exit 2
}
for program in php curl perl; do
  command -v "$program" >/dev/null 2>&1 || {
    echo "$program is needed (scripts/install-deps.sh)" >&2
    exit 1
  }
done

# shellcheck disable=SC2034  # common.sh wants it; nothing is built here
build=unused
source bench/common.sh
start_server
scripts/tunnel-server.sh start "$work/tunnel" "$facts" >/dev/null
trap 'scripts/tunnel-server.sh stop "$work/tunnel" >/dev/null 2>&1 || true; cleanup' EXIT
url=$(sed -n 's/^url=//p' "$work/tunnel/tunnel.conf")
state="$work/tunnel/state"

# Form fields of the connection, encoded.
encode() {
  perl -e '$_ = $ARGV[0]; s/([^A-Za-z0-9_.~-])/sprintf("%%%02X", ord($1))/ge; print' "$1"
}
fields="server=mysql&host=$(encode "$host")&port=$port&user=$(encode "$user")"
fields="$fields&password=$(encode "$password")&each=1&commit=1&check=0&r1=DO+1"

# Mean milliseconds of REQUESTS block requests, each forgetting the one before; their tokens
# are numbered from FIRST on.
measure() {  # FIRST
  local previous="" token total=0 seconds
  for i in $(seq "$1" $(($1 + requests - 1))); do
    token=$(printf '%032x' "$i")
    seconds=$(curl -s -o "$work/reply" -w '%{time_total}' \
      -H 'Content-Type: application/octet-stream' \
      --data-binary "$fields&block=$token${previous:+&forget=$previous}" "$url")
    grep -q '^OK:' "$work/reply" || {
      echo "a block request failed: $(head -c 300 "$work/reply")" >&2
      exit 1
    }
    total=$(perl -e "print $total + $seconds")
    previous=$token
  done
  perl -e "printf '%.2f', $total * 1000 / $requests"
}

# Tokens apart from the records added below (1 .. RECORDS).
first=$((records + 1))
measure "$first" >/dev/null  # the folder is created, the web server's workers are warm
empty=$(measure $((first + requests)))
# Records of other blocks, less than a day old.
perl -e 'for my $i (1 .. $ARGV[1]) {
  my $name = sprintf("%s/%032x", $ARGV[0], $i);
  open(my $f, ">", $name) or die "$name: $!"; print $f "C"; close($f);
  chmod(0600, $name);
}' "$state" "$records"
crowded=$(measure $((first + 2 * requests)))
echo "block request, mean of $requests: ${empty} ms with an empty folder of records," \
  "${crowded} ms with $records records in it"
perl -e "printf \"ratio crowded/empty: %.2f\n\", $crowded / $empty"
