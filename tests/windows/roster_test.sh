#!/usr/bin/env bash
# The roster converter of the package under wine, in a Japanese Windows (the
# wine prefix of the Windows tests, ja_JP.UTF-8), beside the Linux build:
#   - an HR roster saved by Excel as CP932, with Japanese names, in a folder
#     with Japanese names and blanks, its photos in a folder of its own named
#     by a 写真 column (a JPEG, an upright one too large, one taken sideways,
#     a PNG, one missing);
#   - an export's folder (out.csv and faces\ as the export writes them);
# each converted by brinmoor-export.exe --roster and by brinmoor-roster.exe
# given the roster's path (driven with the keyboard: its save shortcut, the
# proposed name, the end box). Checked: the exit statuses, and every output
# equal to the Linux build's in each cell, the pictures that pass through
# byte for byte (tests/windows/roster_compare.py).
#   bash tests/windows/roster_test.sh WINDOWS_BUILD NATIVE_BUILD
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/windows/desktop.sh

windows_build=$1
native_build=$2
: "${DISPLAY:?roster_test needs an X display}"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$windows_build/CMakeCache.txt")
app=$PWD/dist/brinmoor-$version-windows-x64
export WINEPREFIX=$PWD/$windows_build/wineprefix WINEDEBUG=-all LC_ALL=ja_JP.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml="
wine=$(command -v wine)
[ -d "$WINEPREFIX/drive_c" ] || bash tests/windows/wine_prefix.sh 144
native_export=$PWD/$native_build/cli/brinmoor-export
shots=$PWD/$windows_build/roster-test
work=$(mktemp -d /tmp/brinmoor-roster-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
rm -rf "$shots"
mkdir -p "$shots"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# The HR roster and its photos.
hr="$work/人事部 名簿/2026年度"
mkdir -p "$hr/顔写真 (撮影分)"
photo() { convert -size "$1" xc:'#a0a0a0' -fill '#c00000' -draw 'rectangle 0,0 40,40' "${@:2}"; }
photo 480x640 -quality 90 "$hr/顔写真 (撮影分)/佐藤 美咲.jpg"
photo 2400x1800 -quality 92 "$hr/顔写真 (撮影分)/松本　葵.jpg"
# Taken with the phone turned: EXIF orientation 6 (ImageMagick writes none
# into a picture that has no EXIF block yet).
photo 640x480 -quality 90 "$work/sideways.jpg"
python3 -c 'import struct, sys
tiff = b"MM\0*" + struct.pack(">IHHHIHHI", 8, 1, 0x0112, 3, 1, 6, 0, 0)
app1 = b"\xff\xe1" + struct.pack(">H", 2 + 6 + len(tiff)) + b"Exif\0\0" + tiff
data = open(sys.argv[1], "rb").read()
open(sys.argv[2], "wb").write(data[:2] + app1 + data[2:])' "$work/sideways.jpg" "$hr/顔写真 (撮影分)/高橋 健太.jpg"
photo 300x400 "$hr/顔写真 (撮影分)/渡辺 花子.png"
printf '%s\r\n' 'userId,name,所属,写真' \
  '2001,佐藤 美咲,"総務部, 第一課",顔写真 (撮影分)\佐藤 美咲.jpg' \
  '2002,松本　葵,営業部,顔写真 (撮影分)\松本　葵.jpg' \
  '2003,高橋 健太,"開発部 ""新規""",顔写真 (撮影分)\高橋 健太.jpg' \
  '2004,渡辺 花子,開発部,顔写真 (撮影分)\渡辺 花子.png' \
  '2005,伊藤 誠,経理部,顔写真 (撮影分)\伊藤 誠.jpg' |
  iconv -f UTF-8 -t CP932 >"$hr/社員名簿.csv"
# The Linux build reads the same names with forward slashes.
sed 's#\\#/#g' "$hr/社員名簿.csv" >"$work/linux-roster.csv"
cp -r "$hr/顔写真 (撮影分)" "$work/"

# An export's folder, from a terminal on loopback with Japanese names.
start_simulator "$native_build" --persons 8 --face-bytes 6000 --seed 5
"$native_export" --dir "$work/書き出し 結果" "$address" >/dev/null 2>&1 ||
  { echo "roster_test: the export from the simulator failed"; exit 1; }
exported="$work/書き出し 結果/${address/:/_}"

# The Linux build's outputs, for reference.
linux_status=0
"$native_export" --roster "$work/linux-roster.csv" --output "$work/linux-hr.csv" \
  2>"$work/linux-hr.err" || linux_status=$?
[ "$linux_status" = 1 ] || fail "the Linux build's --roster gave $linux_status for a roster with a missing photo"
"$native_export" --roster "$exported/out.csv" --output "$work/linux-export.csv" 2>/dev/null ||
  fail "the Linux build's --roster of an export's folder failed"

compare() {
  python3 tests/windows/roster_compare.py "$1" "$2" "${3:-}" && pass "$4" || fail "$4"
}

echo "== roster: brinmoor-export.exe --roster"
status=0
"$wine" "$app/brinmoor-export.exe" --roster "$hr/社員名簿.csv" --output "$hr/登録用.csv" \
  >"$work/hr.out" 2>"$work/hr.err" || status=$?
[ "$status" = 1 ] && pass "brinmoor-export.exe --roster: exit 1 for the missing photo" ||
  fail "brinmoor-export.exe --roster: exit $status ($(tail -n 3 "$work/hr.err"))"
grep -q '2005' "$work/hr.err" && grep -q '伊藤 誠.jpg' "$work/hr.err" &&
  pass "the missing photo's line names row 2005 and its file: $(grep 2005 "$work/hr.err" | head -n 1)" ||
  fail "no line names the missing photo: $(cat "$work/hr.err")"
[ -f "$hr/登録用.csv" ] && compare "$work/linux-hr.csv" "$hr/登録用.csv" "$hr/顔写真 (撮影分)" \
  "the CP932 roster's output equals the Linux build's"
status=0
"$wine" "$app/brinmoor-export.exe" --roster "$exported/out.csv" --output "$exported/登録用.csv" \
  >/dev/null 2>"$work/export.err" || status=$?
[ "$status" = 0 ] && compare "$work/linux-export.csv" "$exported/登録用.csv" "$exported/faces" \
  "the export folder's output equals the Linux build's, its pictures byte for byte" ||
  fail "brinmoor-export.exe --roster of an export's folder: exit $status ($(tail -n 3 "$work/export.err"))"

echo "== roster: brinmoor-roster.exe given the roster's path"
# Opens the roster as Windows' 「プログラムから開く」 passes it, saves with the
# shortcut under the proposed name, and waits for the end box.
convert_in_window() {
  local roster=$1 label=$2 main
  "$wine" "$app/brinmoor-roster.exe" "$roster" >"$work/$label.out" 2>&1 &
  pids+=($!)
  # Ended with the wineserver below; no word of it from the shell.
  disown
  main=$(find_window "Brinmoor 名簿変換" 60) || { echo "roster_test: $label: no window"; return 1; }
  xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
  # The rows are read and checked before the save is offered.
  sleep 3
  import -window root "$shots/$label-opened.png" 2>/dev/null || true
  xdotool key ctrl+s
  find_window "変換して保存" 30 >/dev/null || { echo "roster_test: $label: no save dialog"; return 1; }
  sleep 1
  xdotool key Return
  find_window "変換完了" 60 >/dev/null || { echo "roster_test: $label: no box 変換完了"; return 1; }
  sleep 0.5
  import -window root "$shots/$label-done.png" 2>/dev/null || true
  "$(command -v wineserver || echo /usr/lib/wine/wineserver)" -k 2>/dev/null || true
}
if convert_in_window "$hr/社員名簿.csv" hr; then
  compare "$work/linux-hr.csv" "$hr/社員名簿_import.csv" "$hr/顔写真 (撮影分)" \
    "the window's output beside the CP932 roster equals the Linux build's"
else
  fail "brinmoor-roster.exe did not convert the CP932 roster"
fi

echo "roster_test: screenshots in $shots"
if [ "$failures" -gt 0 ]; then
  echo "roster_test: $failures failed"
  exit 1
fi
echo "roster_test: passed"
