# Shared by the benchmark scripts (sourced, after `cd` to the repository root and with $build
# set): a work folder removed at exit together with the private server started in it, the
# optimised build of the benchmark programs, and the facts of the started server.

root=$(pwd)
work=$(mktemp -d /tmp/dvbench.XXXXXX)
# shellcheck disable=SC2317  # run by the trap
cleanup() {
  "$root/scripts/test-server.sh" stop "$work/server" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# Builds TARGET... (Release) in $build with at most $BENCH_BUILD_JOBS (default 4) compile jobs
# and sets $bench to the program of the first one. The build is configured with the tests, so
# that programs of the test tree (the console template writer) can be named too, but only the
# named targets are compiled.
build_bench() {
  echo "building $* in $build ..."
  if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON &&
    cmake --build "$build" -j"${BENCH_BUILD_JOBS:-4}" --target "$@"; } >"$work/build.log" 2>&1; then
    cat "$work/build.log" >&2
    exit 1
  fi
  bench="$(cd "$build" && pwd)/bench/$1"
}

# Starts the private server in the work folder; sets $facts, $host, $port, $user, $password.
start_server() {
  "$root/scripts/test-server.sh" start "$work/server" >/dev/null
  facts="$work/server/server.conf"
  host=$(fact host)
  port=$(fact port)
  user=$(fact user)
  password=$(fact password)
}
fact() { sed -n "s/^$1=//p" "$facts"; }

# Stops the benchmark (exit status 2, MESSAGE on standard error) unless every VALUE is a whole
# number of at least 1.
need_counts() {  # MESSAGE VALUE...
  local message=$1 value
  shift
  for value in "$@"; do
    case "$value" in '' | *[!0-9]* | 0)
      echo "$message" >&2
      exit 2
      ;;
    esac
  done
}

# The start of a benchmark of the console program: GNU time, the optimised console program and
# template writer (build_bench, prepare_console), the private server (start_server) and
# `client` logged in to it.
start_console_bench() {
  need_gnu_time
  build_bench MyDelvoraC console_template_writer
  prepare_console
  start_server
  export MYSQL_PWD=$password
}

# Stops the benchmark when GNU time, which measures a run's peak memory, is missing.
need_gnu_time() {
  [ -x /usr/bin/time ] && return
  echo "/usr/bin/time is needed (Debian package \"time\")" >&2
  exit 1
}

# Runs $console on TEMPLATE under /usr/bin/time -v (its figures into $work/time.out), its output
# into $work/console.out ending in a line "exit status N", and when its first "Executing script"
# report arrived (seconds since the epoch, as $EPOCHREALTIME counts) into $work/created, when one
# came. Into a pipe the console writes its progress reports as lines, each written out at once;
# perl notes when the first arrives.
run_console_noting_execution() {  # TEMPLATE
  rm -f "$work/created"
  {
    /usr/bin/time -v -o "$work/time.out" "$console" "$1" 2>&1
    echo "exit status $?"
  } | perl -MTime::HiRes=time -e '
    my ($out, $created) = @ARGV;
    open(my $log, ">", $out) or die "$out: $!";
    my $at;
    while (my $line = <STDIN>) {
      $at = time if !defined $at && $line =~ /Executing script/;
      print $log $line;
    }
    if (defined $at) { open(my $mark, ">", $created) or die; printf $mark "%.6f\n", $at; }
  ' "$work/console.out" "$work/created"
}

# After build_bench: $writer (the console template writer) and $console, a link to the console
# program in the work folder, so that its main log stays out of the build folder; its settings
# (and SSH key folder) stay apart from the user's own.
prepare_console() {
  local build_path
  build_path=$(cd "$build" && pwd)
  writer="$build_path/tests/console_template_writer"
  console="$work/MyDelvoraC"
  ln "$build_path/console/MyDelvoraC" "$console" 2>/dev/null ||
    cp "$build_path/console/MyDelvoraC" "$console"
  export MYDELVORA_REGISTRY_FILE="$work/registry" XDG_CONFIG_HOME="$work/config"
  export XDG_STATE_HOME="$work/state"
}

# After start_server: `client` (the mariadb client on the server) and two databases SOURCE and
# TARGET, each with a table t of ROWS rows (INT key, BIGINT, VARCHAR, DECIMAL, DATETIME(6)) of
# which every hundredth row (every EVERY-th, when given) differs in its name.
make_differing_tables() {
  local source=$1 target=$2 count=$3 every=${4:-100}
  export MYSQL_PWD
  MYSQL_PWD=$(fact password)
  echo "creating two tables of $count rows ..."
  for db in "$source" "$target"; do
    client -e "CREATE DATABASE $db; CREATE TABLE $db.t (id INT PRIMARY KEY, amount BIGINT,
      name VARCHAR(40), price DECIMAL(12,2), at DATETIME(6)) ENGINE=InnoDB;"
  done
  client "$source" -e "INSERT INTO t SELECT seq, seq * 1000003, CONCAT('name ', seq),
    seq / 100, '2020-01-01' + INTERVAL seq SECOND FROM seq_1_to_$count"
  client "$target" -e "INSERT INTO t SELECT seq, seq * 1000003,
    IF(seq % $every = 0, CONCAT('changed ', seq), CONCAT('name ', seq)), seq / 100,
    '2020-01-01' + INTERVAL seq SECOND FROM seq_1_to_$count"
}
client() { mariadb --no-defaults -h"$host" -P"$port" -u"$user" "$@"; }
