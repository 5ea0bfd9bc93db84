#!/usr/bin/env bash
# A replace survives a power cut: traced, brinmoor-export flushes every file
# that replaces an earlier one to the disk before it renames it over that one,
# and names a picture under a new name without a flush. Three exports of one
# terminal into one folder:
#   1. into the empty folder: out.csv and every picture named anew;
#   2. the same persons with other pictures: out.csv and every picture replaced;
#   3. the same again: out.csv replaced, the unchanged pictures left alone.
#   bash flush_order_test.sh BRINMOOR_EXPORT TERMINAL_SIMULATOR
set -euo pipefail
export_program=$1
simulator=$2
persons=4
work=$(mktemp -d /tmp/brinmoor-flush-XXXXXX)
simulator_pid=
cleanup() {
  [ -n "$simulator_pid" ] && kill "$simulator_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Serves the registry with faces of $1 bytes, on the port of the first start
# so that every export goes to the same folder; the names stay the seed's.
port=0
serve() {
  [ -n "$simulator_pid" ] && { kill "$simulator_pid"; wait "$simulator_pid" 2>/dev/null || true; }
  "$simulator" --port "$port" --persons "$persons" --face-bytes "$1" --seed 3 >"$work/simulator.out" &
  simulator_pid=$!
  for _ in $(seq 100); do grep -q '^listening on ' "$work/simulator.out" && break; sleep 0.1; done
  address=$(sed -n 's/^listening on //p' "$work/simulator.out")
  [ -n "$address" ] || { echo "flush_order_test: the simulator did not start"; exit 1; }
  port=${address##*:}
}

# Runs one export under strace and prints, one line each in the order they
# happened, "rename SOURCE TARGET flushed|unflushed" and "link SOURCE TARGET
# flushed|unflushed" for every naming of a written file, where flushed means
# that the thread that named it had flushed that file before.
traced_export() {
  strace -f -qq -o "$work/trace" -e trace=openat,fsync,fdatasync,close,rename,renameat,renameat2,linkat \
    "$export_program" --dir "$work/out" "$address" >/dev/null 2>"$work/export.err" ||
    { cat "$work/export.err"; fail "export $1 failed"; }
  # A call that another thread interrupted in the trace is joined into one line.
  awk '
    / <unfinished \.\.\.>$/ { sub(/ <unfinished \.\.\.>$/, ""); head[$1] = $0; next }
    /<\.\.\. [a-z0-9_]+ resumed>/ { pid = $1; sub(/^[0-9]+ +<\.\.\. [a-z0-9_]+ resumed>/, ""); print head[pid] $0; next }
    { print }
  ' "$work/trace" | awk '
    # The n-th quoted argument of the line.
    function arg(n,   s) {
      s = $0
      for (; n > 1; n--) sub(/^[^"]*"([^"\\]|\\.)*"/, "", s)
      match(s, /"([^"\\]|\\.)*"/)
      return substr(s, RSTART + 1, RLENGTH - 2)
    }
    function first_number(s) { sub(/^[^(]*\(/, "", s); sub(/[^0-9].*/, "", s); return s }
    { pid = $1 }
    / openat\(/ && /O_WRONLY/ { opening[pid] = arg(1) }
    / openat\(/ && / = [0-9]+$/ && (pid in opening) {
      fd = $NF; path[fd] = opening[pid]; delete opening[pid]; synced[fd] = 0
    }
    / (fsync|fdatasync)\(/ { fd = first_number($2); synced[fd] = 1; if (fd in path) flushed[path[fd]] = 1 }
    / close\(/ { fd = first_number($2); delete path[fd]; delete synced[fd] }
    / linkat\(/ && /\/proc\/self\/fd\// && / = 0$/ {
      fd = arg(1); sub(/.*\//, "", fd); target = arg(2); flushed[target] = synced[fd]
      print "link", "-", target, (synced[fd] ? "flushed" : "unflushed")
    }
    / rename(at2?)?\(/ { print "rename", arg(1), arg(2), (flushed[arg(1)] ? "flushed" : "unflushed") }
  '
}

check() {
  local run=$1 lines=$2 what=$3 expected=$4 got
  got=$(grep -c -- "$what" <<<"$lines" || true)
  [ "$got" = "$expected" ] || fail "export $run: $expected namings matching '$what' expected, $got seen"
}

serve 6000
first=$(traced_export 1)
check 1 "$first" '^rename .*out\.csv\.tmp-[^ ]* .*/out\.csv flushed$' 0
check 1 "$first" '^rename .*out\.csv\.tmp-[^ ]* .*/out\.csv unflushed$' 1
check 1 "$first" '^link - .*faces/[^ ]*\.jpg unflushed$' "$persons"
check 1 "$first" 'faces/.* flushed$' 0

serve 7000
second=$(traced_export 2)
check 2 "$second" '^rename .*out\.csv\.tmp-[^ ]* .*/out\.csv flushed$' 1
check 2 "$second" '^link - .*faces/[^ ]*\.jpg\.tmp-[^ ]* flushed$' "$persons"
check 2 "$second" '^rename .*faces/[^ ]*\.jpg\.tmp-[^ ]* .*faces/[^ ]*\.jpg flushed$' "$persons"
check 2 "$second" 'unflushed$' 0

third=$(traced_export 3)
check 3 "$third" '^rename .*out\.csv\.tmp-[^ ]* .*/out\.csv flushed$' 1
check 3 "$third" 'faces/' 0

if [ "$failures" -gt 0 ]; then
  printf 'export 1:\n%s\nexport 2:\n%s\nexport 3:\n%s\n' "$first" "$second" "$third"
  exit 1
fi
echo "flush_order_test: passed"
