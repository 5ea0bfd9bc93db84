#!/usr/bin/env bash
# A replace survives a power cut: traced, brinmoor-export flushes every file
# that replaces an earlier one to the disk before it renames it over that one,
# and names a picture under a new name without a flush. Three exports of one
# terminal into one folder:
#   1. into the empty folder: out.csv and every picture named anew;
#   2. the same persons with other pictures: out.csv and every picture replaced;
#   3. the same again: out.csv replaced, the unchanged pictures left alone.
# Then a dated run is complete only once it is on the disk: every file it
# wrote (out.csv, each new picture, the change report, the manifest and the
# mark's content) is flushed, by itself or by one flush of the whole file
# system, and its folder and faces folder after the last name in them, before
# the mark is named; the run's folder is flushed after that and before --keep
# removes anything. Three dated runs: the first, one with every picture
# replaced and one with none, the last two with --keep 1.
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

# The trace, a call that another thread interrupted joined into one line.
joined_trace() {
  awk '
    / <unfinished \.\.\.>$/ { sub(/ <unfinished \.\.\.>$/, ""); head[$1] = $0; next }
    /<\.\.\. [a-z0-9_]+ resumed>/ { pid = $1; sub(/^[0-9]+ +<\.\.\. [a-z0-9_]+ resumed>/, ""); print head[pid] $0; next }
    { print }
  ' "$work/trace"
}
# The n-th quoted argument of a traced call, and its first number.
trace_functions='
  function arg(n,   s) {
    s = $0
    for (; n > 1; n--) sub(/^[^"]*"([^"\\]|\\.)*"/, "", s)
    match(s, /"([^"\\]|\\.)*"/)
    return substr(s, RSTART + 1, RLENGTH - 2)
  }
  function first_number(s) { sub(/^[^(]*\(/, "", s); sub(/[^0-9].*/, "", s); return s }
'

# Runs one export under strace and prints, one line each in the order they
# happened, "rename SOURCE TARGET flushed|unflushed" and "link SOURCE TARGET
# flushed|unflushed" for every naming of a written file, where flushed means
# that the thread that named it had flushed that file before.
traced_export() {
  strace -f -qq -o "$work/trace" -e trace=openat,fsync,fdatasync,close,rename,renameat,renameat2,linkat \
    "$export_program" --dir "$work/out" "$address" >/dev/null 2>"$work/export.err" ||
    { cat "$work/export.err"; fail "export $1 failed"; }
  joined_trace | awk "$trace_functions"'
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

# Runs one dated export under strace (-y names each descriptor's file) and
# prints, for the files written under the backup folder: "unflushed FILE" for
# each not flushed when the mark is named, then "mark named, faces folder
# flushed|unflushed, run folder flushed|unflushed", "run folder flushed after
# the mark", and "first removal, run folder flushed|unflushed after the mark".
traced_dated_export() {
  strace -f -qq -y -o "$work/trace" \
    -e trace=openat,fsync,fdatasync,syncfs,close,rename,renameat,renameat2,linkat,unlink,unlinkat,rmdir \
    "$export_program" --dir "$work/dated" --dated "$@" "$address" >/dev/null 2>"$work/export.err" ||
    { cat "$work/export.err"; fail "dated export $* failed"; }
  joined_trace | awk -v root="$work/dated/" "$trace_functions"'
    # The file -y names for the first argument.
    function first_path(s) { sub(/^[^<]*</, "", s); sub(/>.*/, "", s); return s }
    function folder(p) { sub(/\/[^\/]*$/, "", p); return p }
    function named(id, target,   d, i) {
      d = folder(target)
      if (id != "" && (id in written)) { written[target] = 1; clean[target] = clean[id] }
      if (target ~ /\/run-complete\.json$/ && !marked) {
        marked = 1; run = d
        for (i in written) if (!clean[i]) print "unflushed", i
        print "mark named, faces folder", (synced[d "/faces"] > last_name[d "/faces"] ? "flushed" : "unflushed") \
          ", run folder", (synced[d] > last_name[d] ? "flushed" : "unflushed")
      }
      last_name[d] = ++event
    }
    / openat\(/ && /O_WRONLY/ && / = [0-9]+/ && index(arg(1), root) == 1 {
      fd = $0; sub(/.* = /, "", fd); sub(/[^0-9].*/, "", fd)
      id = /O_TMPFILE/ ? "unnamed file " (++unnamed) " in " arg(1) : arg(1)
      file[fd] = id; written[id] = 1; clean[id] = 0
      next
    }
    / (fsync|fdatasync)\(/ && / = 0$/ {
      fd = first_number($2)
      if (fd in file) { clean[file[fd]] = 1; next }
      d = first_path($2); synced[d] = ++event
      if (marked && d == run && !after) { after = 1; print "run folder flushed after the mark" }
      next
    }
    / syncfs\(/ && / = 0$/ { for (i in written) clean[i] = 1; next }
    / close\(/ { delete file[first_number($2)]; next }
    / linkat\(/ && / = 0$/ && index(arg(2), root) == 1 {
      source = arg(1)
      if (source ~ /^\/proc\/self\/fd\//) { sub(/.*\//, "", source); source = (source in file) ? file[source] : "" }
      named(source, arg(2))
      next
    }
    / rename(at2?)?\(/ && / = 0$/ && index(arg(2), root) == 1 { named(arg(1), arg(2)); next }
    # Only removals in the backup: a sanitizer runtime removes files of its
    # own, and a run removes its lock file as it ends, which holds no data.
    / (unlink|unlinkat|rmdir)\(/ && / = 0$/ && index($0, root) > 0 && index($0, "/run.lock") == 0 && !removed {
      removed = 1
      print "first removal, run folder", (marked && synced[run] > last_name[run] ? "flushed" : "unflushed"), "after the mark"
    }
  '
}

dated_check() {
  local run=$1 lines=$2 removal=$3
  check "dated $run" "$lines" '^unflushed ' 0
  check "dated $run" "$lines" '^mark named, faces folder flushed, run folder flushed$' 1
  check "dated $run" "$lines" '^run folder flushed after the mark$' 1
  check "dated $run" "$lines" '^first removal, run folder flushed after the mark$' "$removal"
  check "dated $run" "$lines" 'unflushed' 0
}

dated1=$(traced_dated_export)
dated_check 1 "$dated1" 0
serve 6000
dated2=$(traced_dated_export --keep 1)
dated_check 2 "$dated2" 1
dated3=$(traced_dated_export --keep 1)
dated_check 3 "$dated3" 1

if [ "$failures" -gt 0 ]; then
  printf 'export 1:\n%s\nexport 2:\n%s\nexport 3:\n%s\n' "$first" "$second" "$third"
  printf 'dated 1:\n%s\ndated 2:\n%s\ndated 3:\n%s\n' "$dated1" "$dated2" "$dated3"
  exit 1
fi
echo "flush_order_test: passed"
