# shellcheck shell=bash
# Sourced by the test scripts (test-install, test-windows,
# test-windows-console): their ok and fail lines, programs started in the
# background and stopped by pid at exit, and waiting for a program's first
# line of output.
# Before sourcing, set work (a scratch folder the script removes at exit);
# test_name defaults to the script's file name.

test_name=${test_name:-$(basename "$0")}
test_pids=()

# ok WHAT / fail WHAT: one line each; fail ends the script (status 1).
ok() { echo "$test_name: ok: $*"; }
fail() {
  echo "$test_name: FAIL: $*" >&2
  exit 1
}

# track PID...: programs stop_tracked ends.
track() { test_pids+=("$@"); }

# stop_tracked: sends SIGTERM to every tracked program and reaps it.
stop_tracked() {
  local pid
  for pid in "${test_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${test_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  test_pids=()
}

# start NAME CMD...: runs CMD in the background, stdin from /dev/null,
# stdout to $work/NAME.out and stderr to $work/NAME.err; tracks it and
# leaves its pid in started_pid. Not inside $(...): the program would be
# the subshell's, and tracked there only.
start() {
  local name=$1
  shift
  "$@" </dev/null >"$work/$name.out" 2>"$work/$name.err" &
  started_pid=$!
  track "$started_pid"
}

# first_line FILE [PID [SECONDS]]: waits until FILE holds a whole line and
# prints the first (without a CR: Windows programs end lines in CRLF);
# fails after SECONDS (10), or at once when PID has ended without one.
first_line() {
  local file=$1 pid=${2:-} limit=${3:-10} i
  for ((i = 0; i < limit * 20; i++)); do
    if [ -s "$file" ] && [ "$(wc -l <"$file")" -ge 1 ]; then
      head -n1 "$file" | tr -d '\r'
      return 0
    fi
    if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then
      [ -s "$file" ] && [ "$(wc -l <"$file")" -ge 1 ] && { head -n1 "$file" | tr -d '\r'; return 0; }
      fail "$file: the program ended without a line ($(tail -n3 "${file%.out}.err" 2>/dev/null | tr '\n' ' '))"
    fi
    sleep 0.05
  done
  fail "$file: no line within $limit s"
}
