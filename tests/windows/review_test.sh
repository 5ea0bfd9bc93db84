#!/usr/bin/env bash
# brinmoor-export.exe --review of the package under wine, in a Japanese
# Windows (the wine prefix of the Windows tests, ja_JP.UTF-8), beside the
# Linux build: a terminal on loopback backed up by the .exe itself (--dated)
# into a folder with a Japanese name and blanks; an HR roster saved by Excel
# as CP932 in such a folder, that lacks one registered person (a leaver),
# holds one person more (a new hire, the photo beside the roster as
# faces\<userId>_<name>.jpg) and one userId without its leading zeros.
# Checked: the exit status, the summary's texts, review.csv and the import
# file equal to the Linux build's over the same backup and roster byte for
# byte, review.html written, and the backup left as it was.
#   bash tests/windows/review_test.sh WINDOWS_BUILD NATIVE_BUILD
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/windows/desktop.sh

windows_build=$1
native_build=$2
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$windows_build/CMakeCache.txt")
app=$PWD/dist/brinmoor-$version-windows-x64
export WINEPREFIX=$PWD/$windows_build/wineprefix WINEDEBUG=-all LC_ALL=ja_JP.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml="
wine=$(command -v wine)
[ -d "$WINEPREFIX/drive_c" ] || bash tests/windows/wine_prefix.sh 144
native_export=$PWD/$native_build/cli/brinmoor-export
work=$(mktemp -d /tmp/brinmoor-review-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# Generated persons have userIds 1001... and Japanese names.
start_simulator "$native_build" --persons 6 --face-bytes 6000 --seed 9
backup="$work/バックアップ 本社"
status=0
"$wine" "$app/brinmoor-export.exe" --dated --dir "$backup" "$address" >"$work/backup.out" 2>&1 ||
  status=$?
[ "$status" = 0 ] || { echo "review_test: the .exe's dated backup failed: $(tail -n 3 "$work/backup.out")"; exit 1; }
run=$(find "$backup/${address/:/_}" -mindepth 1 -maxdepth 1 -type d | head -n 1)
before=$(cd "$backup" && find . -type f -exec sha256sum {} + | sort)

# The roster from the run's own persons: all but the last (the leaver),
# 1003 written with a leading zero (the userIds differ only in it), and a
# new hire.
hr="$work/人事部 名簿/2026年度"
mkdir -p "$hr/faces"
python3 - "$run/run-complete.json" "$hr" <<'PY'
import json, subprocess, sys
record = json.load(open(sys.argv[1], encoding="utf-8"))
hr = sys.argv[2]
rows = ["userId,name,所属"]
for p in record["persons"][:-1]:
    user = "01003" if p["userId"] == "1003" else p["userId"]
    rows.append(f'{user},{p["name"]},開発部')
rows.append("2001,新人　花子,営業部")
open(hr + "/社員名簿.csv", "wb").write(("\r\n".join(rows) + "\r\n").encode("cp932"))
PY
convert -size 300x400 xc:'#a0a0a0' -quality 90 "$hr/faces/2001_新人　花子.jpg"

echo "== review: brinmoor-export.exe --review"
status=0
"$wine" "$app/brinmoor-export.exe" --review "$hr/社員名簿.csv" --dir "$backup" \
  --output "$work/照合 結果" "$address" >"$work/review.out" 2>"$work/review.err" || status=$?
[ "$status" = 1 ] && pass "brinmoor-export.exe --review: exit 1 for the findings" ||
  fail "brinmoor-export.exe --review: exit $status ($(tail -n 3 "$work/review.err"))"
grep -q '名簿にない' "$work/review.out" && grep -q "照合の結果: " "$work/review.out" &&
  pass "the summary's texts are UTF-8: $(head -n 2 "$work/review.out" | tail -n 1)" ||
  fail "the summary: $(cat "$work/review.out")"

# The Linux build over the same backup and the same CP932 roster.
linux_status=0
"$native_export" --review "$hr/社員名簿.csv" --dir "$backup" --output "$work/linux" "$address" \
  >/dev/null 2>&1 || linux_status=$?
[ "$linux_status" = 1 ] || fail "the Linux build's --review gave $linux_status"
for file in review.csv "import-${address/:/_}.csv"; do
  cmp -s "$work/linux/$file" "$work/照合 結果/$file" &&
    pass "$file equals the Linux build's" || fail "$file differs from the Linux build's"
done
for kind in 名簿にない 未登録 先頭の0; do
  grep -q ",$kind," "$work/照合 結果/review.csv" && pass "review.csv lists $kind" ||
    fail "review.csv lists no $kind: $(cat "$work/照合 結果/review.csv")"
done
grep -q '新人　花子' "$work/照合 結果/review.html" && pass "review.html names the new hire" ||
  fail "review.html does not name the new hire"
after=$(cd "$backup" && find . -type f -exec sha256sum {} + | sort)
[ "$before" = "$after" ] && pass "the backup is left as it was" || fail "the review changed the backup"

echo "== review: an unreadable roster writes nothing"
printf 'userId,name\r\n1,\0x\r\n' >"$hr/壊れた名簿.csv"
status=0
"$wine" "$app/brinmoor-export.exe" --review "$hr/壊れた名簿.csv" --dir "$backup" \
  --output "$work/壊れた 結果" >/dev/null 2>"$work/broken.err" || status=$?
[ "$status" = 2 ] && [ ! -e "$work/壊れた 結果" ] &&
  pass "exit 2, nothing written: $(head -n 1 "$work/broken.err")" ||
  fail "an unreadable roster: exit $status, $(ls "$work")"

if [ "$failures" -gt 0 ]; then
  echo "review_test: $failures failed"
  exit 1
fi
echo "review_test: passed"
