# Sourced by the tests that drive the program's window under Xvfb: a terminal
# simulator on loopback, and the windows on the display ($DISPLAY). The caller
# has $work and the array pids, whose processes it stops at its end.

# Starts the simulator of the native build $1 with the options that follow,
# on a free loopback port, and sets address to where it listens.
start_simulator() {
  local native_build=$1
  shift
  "$native_build/simulator/terminal-simulator" --port 0 "$@" > "$work/simulator.out" &
  pids+=($!)
  for _ in $(seq 100); do grep -q '^listening on ' "$work/simulator.out" && break; sleep 0.1; done
  address=$(sed -n 's/^listening on //p' "$work/simulator.out")
  [ -n "$address" ] || { echo "$(basename "$0"): the simulator did not start"; exit 1; }
}

# The first window whose title is exactly $1, within $2 seconds.
find_window() {
  local id
  for _ in $(seq $(($2 * 10))); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# Types $address into the main window once it has come up and presses the
# button by Tab and Space. Returns non-zero when no main window came.
press_export() {
  local main
  main=$(find_window "Brinmoor IP指定登録情報ダウンロードツール" 60) || return 1
  xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
  sleep 0.5
  xdotool type --delay 30 "$address"
  xdotool key Tab space
}
