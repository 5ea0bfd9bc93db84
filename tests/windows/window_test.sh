#!/usr/bin/env bash
# The packaged brinmoor.exe as a user meets it: the zip unzipped into a fresh
# folder, the program started there under wine on the X display the caller
# provides ($DISPLAY, with a window manager), and driven with the keyboard:
# the terminal's address typed, Tab, Space. In one of two Windows:
#   ja  Japanese at 150 % (the prefix of the Windows tests), the zip unzipped
#       under a user's desktop with Japanese names and blanks;
#   en  English at 100 % (a prefix of its own), a plain folder.
# Checked:
#   - the box "書き出し完了" appears; out.csv equals, byte for byte, the one the
#     Linux build's window writes for the same registry, driven the same way;
#     faces\ holds every picture under its Japanese name, each byte for byte;
#   - (ja) with out.csv held open as Excel holds it, the box "書き出し失敗",
#     and out.csv keeps its bytes with no temporary file beside it;
#   - without faces\, the box "書き出し失敗".
# Screenshots of each box go to the build folder.
#   bash tests/windows/window_test.sh WINDOWS_BUILD NATIVE_BUILD ja|en
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/windows/desktop.sh

windows_build=$1
native_build=$2
profile=$3
: "${DISPLAY:?window_test needs an X display}"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$windows_build/CMakeCache.txt")
zip=$PWD/dist/brinmoor-$version-windows-x64.zip
shots=$PWD/$windows_build/window-test-$profile
work=$(mktemp -d /tmp/brinmoor-window-XXXXXX)
case $profile in
  ja)
    export WINEPREFIX=$PWD/$windows_build/wineprefix LC_ALL=ja_JP.UTF-8
    dpi=144
    unzip_into="$work/ユーザー 田中/デスクトップ/顔写真 ツール (新)"
    ;;
  en)
    export WINEPREFIX=$PWD/$windows_build/wineprefix-en LC_ALL=C.UTF-8
    dpi=96
    unzip_into=$work/unzipped
    ;;
  *) echo "window_test: profile ja or en, not '$profile'" >&2; exit 2 ;;
esac
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=$(command -v wine)
[ -d "$WINEPREFIX/drive_c" ] || bash tests/windows/wine_prefix.sh "$dpi"

pids=()
cleanup() {
  touch "$work/release"
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
rm -rf "$shots"
mkdir -p "$shots"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A terminal on loopback with Japanese names, nested members and real faces.
start_simulator "$native_build" --persons 24 --face-bytes 6000 --seed 7

# Starts a program in folder $2 ($3... the command), types the address into
# its window, presses the button by Tab and Space, waits for box $1 and saves
# a screenshot as $label.png. Returns non-zero when the box never came.
drive() {
  local box=$1 folder=$2 label=$3
  shift 3
  (cd "$folder" && exec "$@" >"$work/$label.out" 2>"$work/$label.err") &
  local pid=$!
  pids+=("$pid")
  if ! press_export; then
    echo "window_test: $label: no main window"
    return 1
  fi
  local shown=0
  if find_window "$box" 60 >/dev/null; then
    sleep 0.5
    import -window root "$shots/$label.png" 2>/dev/null || true
    shown=1
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [ "$shown" = 1 ] || { echo "window_test: $label: no box \"$box\""; return 1; }
}

# The Linux window, for the reference out.csv.
mkdir -p "$work/linux/faces"
drive "書き出し完了" "$work/linux" linux env QT_QPA_PLATFORM=xcb "$PWD/$native_build/app/brinmoor" ||
  fail "the Linux window did not complete its export"

# The package, unzipped as a user does.
mkdir -p "$unzip_into"
(cd "$unzip_into" && unzip -q "$zip")
app=$unzip_into/brinmoor-$version-windows-x64
[ -d "$app/faces" ] || fail "the package holds no faces folder"
drive "書き出し完了" "$app" windows "$wine" "$app/brinmoor.exe" ||
  fail "the Windows window did not show 書き出し完了"

if cmp -s "$work/linux/out.csv" "$app/out.csv"; then
  echo "out.csv: equal to the Linux build's ($(wc -c <"$app/out.csv") bytes)"
else
  fail "out.csv differs from the Linux build's"
fi
expected=$(cd "$work/linux/faces" && ls | sort)
got=$(cd "$app/faces" && ls | sort)
if [ "$expected" = "$got" ] && [ -n "$got" ]; then
  echo "faces: $(echo "$got" | wc -l) pictures under the same names, e.g. $(echo "$got" | head -n 1)"
else
  fail "faces\\ does not hold the pictures under the Linux build's names"
fi
while IFS= read -r name; do
  [ -n "$name" ] || continue
  cmp -s "$work/linux/faces/$name" "$app/faces/$name" || fail "picture $name differs"
done <<<"$expected"

# With out.csv held as Excel holds an open workbook the export fails, and
# loses nothing.
if [ "$profile" = ja ]; then
  cp "$app/out.csv" "$work/out.csv.before"
  "$wine" "$PWD/$windows_build/tests/hold-file.exe" "$app/out.csv" "$work/release" \
    >"$work/hold.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do grep -q held "$work/hold.out" && break; sleep 0.1; done
  grep -q held "$work/hold.out" || fail "out.csv could not be held: $(cat "$work/hold.out")"
  drive "書き出し失敗" "$app" windows-held "$wine" "$app/brinmoor.exe" ||
    fail "with out.csv held the Windows window did not show 書き出し失敗"
  touch "$work/release"
  cmp -s "$app/out.csv" "$work/out.csv.before" || fail "the held out.csv lost its bytes"
  leftovers=$(find "$app" -name '*.tmp-*')
  [ -z "$leftovers" ] || fail "temporary files left beside the held out.csv: $leftovers"
  if [ -s "$work/windows-held.err" ]; then
    grep -q "out\.csv.*(Windows error 32)" "$work/windows-held.err" ||
      fail "the failure line does not name out.csv and the Windows error: $(cat "$work/windows-held.err")"
  fi
fi

# Without faces\ the export fails, and says so.
rm -rf "$app/faces" "$app/out.csv"
drive "書き出し失敗" "$app" windows-no-faces "$wine" "$app/brinmoor.exe" ||
  fail "without faces\\ the Windows window did not show 書き出し失敗"
grep -q "failed" "$work/windows-no-faces.err" 2>/dev/null ||
  echo "note: the failure line did not reach the captured standard error"

echo "screenshots: $shots"
if [ "$failures" -gt 0 ]; then
  echo "window_test: $failures failed"
  exit 1
fi
echo "window_test: passed"
