# shellcheck shell=bash
# Sourced by the scripts that run the console against the simulator.

# start_rotorsim BUILD LINK OUT: starts BUILD/bin/rotorsim on a pseudo-terminal
# linked at LINK, its output going to OUT, and waits (up to 10 s) for its
# first line. Sets rotorsim_pid; fails, with rotorsim_pid empty, when the
# simulator ends first.
start_rotorsim() {
  "$1/bin/rotorsim" --pty "$2" > "$3" &
  rotorsim_pid=$!
  for _ in $(seq 200); do
    [ -s "$3" ] && return 0
    if ! kill -0 "$rotorsim_pid" 2> /dev/null; then
      rotorsim_pid=""
      return 1
    fi
    sleep 0.05
  done
}

# stop_rotorsim: ends the simulator that start_rotorsim started, if any.
stop_rotorsim() {
  if [ -n "${rotorsim_pid:-}" ]; then
    kill "$rotorsim_pid" 2> /dev/null || true
    wait "$rotorsim_pid" 2> /dev/null || true
    rotorsim_pid=""
  fi
}
