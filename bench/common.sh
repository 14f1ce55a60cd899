# Shared by the benchmark scripts (sourced, after `cd` to the repository root and with $build
# set): a work folder removed at exit together with the private server started in it, the
# optimised build of one benchmark program, and the facts of the started server.

root=$(pwd)
work=$(mktemp -d /tmp/dvbench.XXXXXX)
# shellcheck disable=SC2317  # run by the trap
cleanup() {
  "$root/scripts/test-server.sh" stop "$work/server" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# Builds TARGET (Release, without the tests) in $build and sets $bench to the program.
build_bench() {
  echo "building the benchmark in $build ..."
  if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF &&
    cmake --build "$build" -j"$(nproc)" --target "$1"; } >"$work/build.log" 2>&1; then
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
