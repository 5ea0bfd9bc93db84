#!/usr/bin/env bash
# brinmoor-export.exe in a console of a Japanese Windows (the wine prefix of
# the Windows tests, ja_JP.UTF-8): three terminals on loopback, exported into
# a folder with a Japanese name and blanks, one of them listed in a file of
# such a name.
#   1. redirected to files: the output is UTF-8 and holds the summary's texts;
#   2. in a console (wine's, on a pseudo-terminal made by script): the same
#      texts show right, not as Latin-1 letters;
#   3. out.csv of one terminal held as Excel holds it, and a changed picture of
#      another held as a viewer may hold it: those two fail, the summary saying
#      so in the window's words and the standard error stream with a line that
#      names the file and the Windows error in words, their files keep their
#      bytes and no temporary file is left; the third completes; exit status 1.
#   bash tests/windows/console_test.sh WINDOWS_BUILD NATIVE_BUILD EXPORT_EXE
set -euo pipefail
cd "$(dirname "$0")/../.."

windows_build=$1
native_build=$2
exe=$3
hold=$PWD/$windows_build/tests/hold-file.exe
export WINEPREFIX=$PWD/$windows_build/wineprefix WINEDEBUG=-all LC_ALL=ja_JP.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml="
wine=$(command -v wine)
[ -d "$WINEPREFIX/drive_c" ] || bash tests/windows/wine_prefix.sh

work=$(mktemp -d /tmp/brinmoor-console-XXXXXX)
pids=()
cleanup() {
  touch "$work/release"
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Starts terminal $1 with faces of $2 bytes on port $3 (0: any) and sets
# address[$1] and its pid.
declare -A address simulator_pid
serve() {
  local out=$work/simulator-$1.out
  "$native_build/simulator/terminal-simulator" --port "$3" --persons 5 --face-bytes "$2" \
    --seed "$1" >"$out" &
  simulator_pid[$1]=$!
  pids+=($!)
  for _ in $(seq 100); do grep -q '^listening on ' "$out" && break; sleep 0.1; done
  address[$1]=$(sed -n 's/^listening on //p' "$out")
  [ -n "${address[$1]}" ] || { echo "console_test: simulator $1 did not start"; exit 1; }
}
serve 1 6000 0
serve 2 6000 0
serve 3 6000 0
dir="$work/ユーザー 田中/バックアップ 先"
mkdir -p "$dir"
folder_of() { echo "$dir/${address[$1]/:/_}"; }
# The third terminal comes from a list whose name is Japanese too.
list="$work/ユーザー 田中/端末 一覧.txt"
printf '# 3 階\r\n%s\r\n' "${address[3]}" >"$list"
export_all() { "$wine" "$exe" --dir "$dir" --from "$list" "${address[1]}" "${address[2]}"; }

echo "== redirected to files"
status=0
export_all >"$work/out.txt" 2>"$work/err.txt" || status=$?
[ "$status" = 0 ] || fail "redirected: exit status $status"
iconv -f UTF-8 -t UTF-8 "$work/out.txt" >/dev/null 2>&1 || fail "redirected: the output is not UTF-8"
for text in アドレス 人数 写真 結果 "完了 3 / 3 台"; do
  grep -q "$text" "$work/out.txt" || fail "redirected: \"$text\" missing from the output"
done
for n in 1 2 3; do
  [ -f "$(folder_of $n)/out.csv" ] || fail "redirected: terminal $n wrote no out.csv"
done

echo "== in a console"
TERM=xterm script -qec "\"$wine\" \"$exe\" --dir \"$dir\" --from \"$list\" ${address[1]} ${address[2]}" \
  "$work/console.txt" </dev/null >/dev/null || fail "console: exit status $?"
for text in アドレス 人数 写真 結果 "完了 3 / 3 台"; do
  grep -q "$text" "$work/console.txt" || fail "console: \"$text\" does not show"
done
# UTF-8 read as Latin-1 shows the lead bytes of Japanese text as these letters.
if grep -q 'ã\|æ\|ç' "$work/console.txt"; then fail "console: garbled text"; fi

echo "== files held open"
table=$(folder_of 1)/out.csv
cp "$table" "$work/table.before"
# Terminal 2 now has other pictures under the same names.
kill "${simulator_pid[2]}"
wait "${simulator_pid[2]}" 2>/dev/null || true
serve 2 7000 "${address[2]##*:}"
picture=$(ls "$(folder_of 2)/faces/"*.jpg | head -n 1)
cp "$picture" "$work/picture.before"
for held in "$table" "$picture"; do
  "$wine" "$hold" "$held" "$work/release" >"$work/hold.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do grep -q held "$work/hold.out" && break; sleep 0.1; done
  grep -q held "$work/hold.out" || { cat "$work/hold.out"; fail "could not hold $held"; }
  : >"$work/hold.out"
done
status=0
export_all >"$work/held.txt" 2>"$work/held.err" || status=$?
touch "$work/release"
[ "$status" = 1 ] || fail "held: exit status $status, not 1"
grep -q "完了 1 / 3 台" "$work/held.txt" || fail "held: not exactly one terminal completed"
# The summary gives the reason in the window's words; the standard error
# stream keeps the technical line with Windows's own.
grep -q "out\.csv が他のプログラム（Excel など）で開かれている" "$work/held.txt" ||
  fail "held: the summary does not say that out.csv is open in another program"
grep -q "$(basename "$picture")）を保存できませんでした。他のプログラムで開かれています" "$work/held.txt" ||
  fail "held: the summary does not say that the picture is open in another program"
grep -q "${address[1]}.*out\.csv.*(Windows error 32)" "$work/held.err" ||
  fail "held: no line names out.csv and the Windows error"
grep -q "${address[2]}.*$(basename "$picture").*(Windows error 32)" "$work/held.err" ||
  fail "held: no line names the picture and the Windows error"
if grep -q "Permission denied\|Input/output error" "$work/held.txt" "$work/held.err"; then
  fail "held: the C runtime's words instead of Windows's"
fi
cmp -s "$table" "$work/table.before" || fail "held: out.csv lost its bytes"
cmp -s "$picture" "$work/picture.before" || fail "held: the picture lost its bytes"
leftovers=$(find "$dir" -name '*.tmp-*')
[ -z "$leftovers" ] || fail "held: temporary files left: $leftovers"

if [ "$failures" -gt 0 ]; then
  for f in out.txt err.txt console.txt held.txt held.err; do
    echo "--- $f"; cat "$work/$f" 2>/dev/null || true
  done
  echo "console_test: $failures failed"
  exit 1
fi
sed -n '/^アドレス/,$p' "$work/held.txt"
echo "console_test: passed"
