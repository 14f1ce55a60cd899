# Sourced by the server scripts: stops the process whose id a pid file holds.
#   stop_pid_file FILE [TENTHS]   TERM, then waits up to TENTHS tenths of a second (default 100)
#                                 for it to end, then KILL; removes FILE. Nothing when FILE is
#                                 missing.
stop_pid_file() {
  local file=$1 tenths=${2:-100} pid
  [ -f "$file" ] || return 0
  pid=$(cat "$file")
  if kill "$pid" 2>/dev/null; then
    for _ in $(seq 1 "$tenths"); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$file"
}
