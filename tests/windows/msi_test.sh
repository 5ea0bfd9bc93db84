#!/usr/bin/env bash
# The installer as a user and an IT department meet it, under wine in a
# Japanese Windows at 150 % of its own whose user folders lie in a test folder
# ($HOME there, wine's desktop integration off, so nothing is written outside
# it), on the X display the caller provides ($DISPLAY, with a window manager).
# Checked, in turn:
#   - the package: per user (no elevation asked), code page 932;
#   - an older version (a test package the packaging script makes) installed
#     with msiexec /i /qn: every file of the zip but faces\ in
#     %LOCALAPPDATA%\Programs\Brinmoor, one uninstall entry with the Japanese
#     name, version, publisher and icon, the Start-menu shortcuts' target and
#     working folder (read from the .lnk files), Documents\Brinmoor\faces made;
#   - brinmoor.exe started through the shortcut exports into Documents\Brinmoor:
#     the box "書き出し完了", out.csv and the pictures equal, byte for byte,
#     those the Linux build's window writes for the same registry;
#   - this version over it: one entry, of this version, its files, the exports
#     untouched, and its brinmoor.exe started through the shortcut exports
#     again, and the entry Brinmoor 名簿変換 opens the converter's window
#     (this version's package is the signed one when the caller signed
#     it; the test package is always made unsigned, as by default); the older
#     one again, with /qn and double-clicked: refused
#     (1603; the box's screenshot shows the Japanese message), nothing changed;
#   - msiexec /x: nothing of the program left, the exports untouched;
#   - an install that fails (its folder taken by a file) leaves nothing behind.
#   bash tests/windows/msi_test.sh WINDOWS_BUILD NATIVE_BUILD
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/windows/desktop.sh

windows_build=$1
native_build=$2
: "${DISPLAY:?msi_test needs an X display}"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$windows_build/CMakeCache.txt")
old_version=0.0.1
[ "$(printf '%s\n' "$old_version" "$version" | sort -V | head -n 1)" = "$old_version" ] &&
  [ "$old_version" != "$version" ] ||
  { echo "msi_test: the test package's version $old_version is not below $version"; exit 1; }
product="Brinmoor 登録情報ダウンロードツール"
new_msi=$PWD/dist/brinmoor-$version-windows-x64.msi
new_stage=$PWD/dist/brinmoor-$version-windows-x64
old_msi=$PWD/dist/brinmoor-$old_version-windows-x64.msi
old_stage=$PWD/dist/brinmoor-$old_version-windows-x64
[ -f "$new_msi" ] || { echo "msi_test: no $new_msi (scripts/package-windows.sh makes it)"; exit 1; }

root=$PWD/$windows_build/msi-test
rm -rf "$root"
mkdir -p "$root/home/.config" "$root/home/Documents"
export HOME=$root/home XDG_CONFIG_HOME=$root/home/.config XDG_DATA_HOME=$root/home/.local/share
export XDG_CACHE_HOME=$root/home/.cache XDG_STATE_HOME=$root/home/.local/state
# Wine links the prefix's Documents to this folder.
echo 'XDG_DOCUMENTS_DIR="$HOME/Documents"' > "$XDG_CONFIG_HOME/user-dirs.dirs"
export WINEPREFIX=$root/prefix WINEDEBUG=-all LC_ALL=ja_JP.UTF-8
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
wine=$(command -v wine)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)

work=$root/work
mkdir -p "$work"
pids=()
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$old_stage" "$old_stage.zip" "$old_msi"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

start=$SECONDS
env -u BRINMOOR_SIGN_PFX bash scripts/package-windows.sh --version "$old_version" "$windows_build" >/dev/null
bash tests/windows/wine_prefix.sh >/dev/null

# The user's folders as Windows names them, and where they are here.
windows_path() { "$wine" cmd /c echo "$1" | tr -d '\r'; }
drive_z() { printf 'Z:%s' "${1//\//\\}"; }
unix_path() { "$wine" winepath -u "$1" | tr -d '\r'; }
local_appdata=$(windows_path '%LOCALAPPDATA%')
documents=$(windows_path '%USERPROFILE%')\\Documents
install_dir=$local_appdata\\Programs\\Brinmoor
export_dir=$documents\\Brinmoor
installed=$(unix_path "$install_dir")
exports=$(unix_path "$export_dir")
start_menu=$(unix_path "$(windows_path '%APPDATA%')\\Microsoft\\Windows\\Start Menu\\Programs\\Brinmoor")
program_lnk="$start_menu/$product.lnk"
guide_lnk="$start_menu/使い方.lnk"
roster_lnk="$start_menu/Brinmoor 名簿変換.lnk"
[ "$(readlink -f "$(unix_path "$documents")")" = "$HOME/Documents" ] ||
  { echo "msi_test: the prefix's Documents is not $HOME/Documents"; exit 1; }

msiexec() { "$wine" msiexec "$@" </dev/null >/dev/null 2>&1; }

# The uninstall entries of this product, one "version<TAB>publisher" line each,
# from both hives: Windows keeps a per-user install's under HKCU, wine under HKLM.
entries() {
  local hive file
  for hive in HKLM HKCU; do
    file=$work/uninstall-$hive.reg
    rm -f "$file"
    "$wine" reg export "$hive\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall" \
      "$(drive_z "$file")" /y >/dev/null 2>&1 || continue
    iconv -f UTF-16 -t UTF-8 "$file" | tr -d '\r' | awk -v product="$product" '
      /^\[/ { if (mine) print version "\t" publisher; mine = 0; version = ""; publisher = "" }
      $0 == "\"DisplayName\"=\"" product "\"" { mine = 1 }
      /^"DisplayVersion"=/ { version = substr($0, 19, length($0) - 19) }
      /^"Publisher"=/ { publisher = substr($0, 14, length($0) - 14) }
      END { if (mine) print version "\t" publisher }'
  done
}

# The icon of the product's entry (the installer's copy of the program's).
product_icon() {
  local file=$work/products.reg
  rm -f "$file"
  "$wine" reg export 'HKCU\Software\Microsoft\Installer\Products' "$(drive_z "$file")" /y \
    >/dev/null 2>&1 || return 0
  iconv -f UTF-16 -t UTF-8 "$file" | tr -d '\r' |
    sed -n 's/^"ProductIcon"="\(.*\)"$/\1/p' | sed 's/\\\\/\\/g' | head -n 1
}

# The program's files equal those of the staged folder (the zip's), faces\ aside.
files_are() {
  diff -r -x faces "$1" "$installed" >"$work/diff.txt" 2>&1
}

lnk_field() { python3 tests/windows/lnk_fields.py "$1" | sed -n "s/^$2\t//p"; }
same_path() { [ "${1%\\}" = "${2%\\}" ]; }

check_installed() {
  local label=$1 want_version=$2 stage=$3 listed icon
  listed=$(entries)
  if [ "$listed" = "$want_version"$'\t'"Brinmoor" ]; then
    pass "$label: one uninstall entry \"$product\" $want_version, publisher Brinmoor"
  else
    fail "$label: uninstall entries: ${listed:-none} (want one of version $want_version)"
  fi
  icon=$(product_icon)
  if [ -n "$icon" ] && cmp -s "$(unix_path "$icon")" lib/resources/brinmoor.ico; then
    pass "$label: the entry shows the program's icon"
  else
    fail "$label: the entry's icon \"$icon\" is not the program's"
  fi
  if files_are "$stage"; then
    pass "$label: $install_dir holds the zip's $(find "$stage" -type f | wc -l) files"
  else
    fail "$label: the installed files differ from the zip's: $(head -n 3 "$work/diff.txt")"
  fi
}

check_shortcuts() {
  local label=$1 icon
  if [ -f "$program_lnk" ] && [ -f "$guide_lnk" ]; then
    same_path "$(lnk_field "$program_lnk" target)" "$install_dir\\brinmoor.exe" &&
      same_path "$(lnk_field "$program_lnk" working_dir)" "$export_dir" &&
      pass "$label: the shortcut starts $install_dir\\brinmoor.exe in $export_dir" ||
      fail "$label: the shortcut: $(python3 tests/windows/lnk_fields.py "$program_lnk" | tr '\n\t' '; ')"
    icon=$(unix_path "$(lnk_field "$program_lnk" icon)")
    cmp -s "$icon" lib/resources/brinmoor.ico && pass "$label: the shortcut shows the program's icon" ||
      fail "$label: the shortcut's icon is not the program's ($icon)"
    [ -f "$roster_lnk" ] &&
      same_path "$(lnk_field "$roster_lnk" target)" "$install_dir\\brinmoor-roster.exe" &&
      pass "$label: Brinmoor 名簿変換 starts $install_dir\\brinmoor-roster.exe" ||
      fail "$label: no Start-menu entry Brinmoor 名簿変換 for brinmoor-roster.exe"
    local guide_target
    guide_target=$(lnk_field "$guide_lnk" target)
    same_path "$guide_target" "$install_dir\\使い方.txt" &&
      same_path "$(lnk_field "$guide_lnk" working_dir)" "$install_dir" &&
      pass "$label: 使い方 opens $guide_target" || fail "$label: the 使い方 shortcut points to $guide_target"
  else
    fail "$label: the Start menu lacks $(ls "$start_menu" 2>/dev/null | tr '\n' ' ')"
  fi
}

# The exports equal the Linux build's.
check_exports() {
  local label=$1 expected got name
  cmp -s "$work/linux/out.csv" "$exports/out.csv" || { fail "$label: out.csv differs from the Linux build's"; return; }
  expected=$(cd "$work/linux/faces" && ls | sort)
  got=$(cd "$exports/faces" 2>/dev/null && ls | sort || true)
  [ -n "$got" ] && [ "$expected" = "$got" ] || { fail "$label: faces\\ does not hold the Linux build's pictures"; return; }
  while IFS= read -r name; do
    cmp -s "$work/linux/faces/$name" "$exports/faces/$name" || { fail "$label: picture $name differs"; return; }
  done <<<"$expected"
  pass "$label: out.csv and $(echo "$got" | wc -l) pictures in $export_dir equal the Linux build's"
}

# A terminal on loopback with Japanese names and real faces.
start_simulator "$native_build" --persons 12 --face-bytes 4000 --seed 11

# Types the address into the main window that has come up, presses the
# button, and waits for box $1; a screenshot goes to $2.png.
export_in_window() {
  press_export || return 1
  find_window "$1" 60 >/dev/null || return 1
  sleep 0.5
  import -window root "$root/$2.png" 2>/dev/null || true
}

# The reference: the Linux window in a folder of its own.
mkdir -p "$work/linux/faces"
linux_app=$PWD/$native_build/app/brinmoor
(cd "$work/linux" && exec env QT_QPA_PLATFORM=xcb "$linux_app" >"$work/linux.out" 2>&1) &
linux_pid=$!
pids+=("$linux_pid")
export_in_window "書き出し完了" linux || fail "the Linux window did not complete its export"
kill "$linux_pid" 2>/dev/null || true
wait "$linux_pid" 2>/dev/null || true

# The package itself.
summary=$(msiinfo suminfo "$new_msi")
source_flags=$(sed -n 's/^Source: \([0-9]*\).*/\1/p' <<<"$summary")
if (( source_flags & 8 )) && ! msiinfo export "$new_msi" Property | grep -q '^ALLUSERS'; then
  pass "the package installs per user and asks for no elevation (word count $source_flags, no ALLUSERS)"
else
  fail "the package asks for elevation or installs per machine (word count $source_flags)"
fi
msiinfo export "$new_msi" _ForceCodepage | grep -q $'^932\t_ForceCodepage' &&
  pass "the package's code page is 932" || fail "the package's code page is not 932"

unsigned=0
for file in "$old_msi" "$old_stage/brinmoor.exe"; do
  report=$(osslsigncode verify -in "$file" 2>&1 || true)
  grep -qi 'no signature' <<<"$report" && unsigned=$((unsigned + 1))
done
[ "$unsigned" = 2 ] && pass "the test package $old_version is unsigned, as packages are by default" ||
  fail "the test package $old_version or its brinmoor.exe carries a signature"

# The older version, installed as IT would.
if msiexec /i "$(drive_z "$old_msi")" /qn; then
  pass "msiexec /i /qn installed $old_version"
else
  fail "msiexec /i /qn of $old_version failed ($?)"
fi
check_installed "$old_version" "$old_version" "$old_stage"
check_shortcuts "$old_version"
[ -d "$exports/faces" ] && pass "$export_dir\\faces made" || fail "no $export_dir\\faces"

# Started from the Start menu, the export lands in Documents\Brinmoor.
"$wine" start /unix "$program_lnk" >/dev/null 2>&1
export_in_window "書き出し完了" from-start-menu ||
  fail "brinmoor.exe started through the shortcut did not show 書き出し完了"
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w 2>/dev/null || true
check_exports "started from the Start menu"

# This version over the older one.
if msiexec /i "$(drive_z "$new_msi")" /qn; then
  pass "msiexec /i /qn installed $version over $old_version"
else
  fail "msiexec /i /qn of $version over $old_version failed ($?)"
fi
check_installed "upgrade" "$version" "$new_stage"
check_shortcuts "upgrade"
check_exports "after the upgrade"
"$wine" start /unix "$program_lnk" >/dev/null 2>&1
export_in_window "書き出し完了" upgraded-from-start-menu ||
  fail "$version's brinmoor.exe started through the shortcut did not show 書き出し完了"
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w 2>/dev/null || true
check_exports "$version started from the Start menu"

# The converter's entry opens its window.
"$wine" start /unix "$roster_lnk" >/dev/null 2>&1
if find_window "Brinmoor 名簿変換" 60 >/dev/null; then
  sleep 0.5
  import -window root "$root/roster-from-start-menu.png" 2>/dev/null || true
  pass "Brinmoor 名簿変換 from the Start menu opens the converter's window"
else
  fail "Brinmoor 名簿変換 from the Start menu showed no converter window"
fi
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w 2>/dev/null || true

# The older version again: refused, with the status Windows Installer gives
# a failed install (1603, of which the exit status keeps the low byte).
status=0
msiexec /i "$(drive_z "$old_msi")" /qn || status=$?
[ "$status" = $((1603 % 256)) ] && pass "the older version was refused (1603)" ||
  fail "the older version over the newer ended with status $status, not 1603"
# Double-clicked, it says why in a box.
"$wine" msiexec /i "$(drive_z "$old_msi")" </dev/null >/dev/null 2>&1 &
msiexec_pid=$!
pids+=("$msiexec_pid")
if find_window "Install Failed" 60 >/dev/null; then
  sleep 0.5
  import -window root "$root/downgrade-refused.png" 2>/dev/null || true
  xdotool key Return
fi
status=0
wait "$msiexec_pid" || status=$?
[ "$status" = $((1603 % 256)) ] && [ -f "$root/downgrade-refused.png" ] &&
  pass "double-clicked, the older version was refused with a box (downgrade-refused.png)" ||
  fail "double-clicked, the older version ended with status $status$([ -f "$root/downgrade-refused.png" ] || echo ", no box")"
check_installed "after the refused downgrades" "$version" "$new_stage"

# Uninstall: the program goes, the exports stay.
if msiexec /x "$(drive_z "$new_msi")" /qn; then
  pass "msiexec /x /qn uninstalled $version"
else
  fail "msiexec /x /qn failed ($?)"
fi
left=$(entries)
[ -z "$left" ] && pass "no uninstall entry left" || fail "uninstall entries left: $left"
[ ! -e "$installed" ] && pass "$install_dir removed" || fail "$install_dir is left: $(ls "$installed" | head)"
[ ! -e "$start_menu" ] && pass "the Start-menu folder removed" || fail "the Start menu still holds $start_menu"
"$wine" reg query 'HKCU\Software\Brinmoor\Installer' >/dev/null 2>&1 &&
  fail "HKCU\\Software\\Brinmoor\\Installer is left" || pass "no registry value left"
check_exports "after the uninstall"

# A failed install leaves nothing behind: the program's folder is taken by a
# file, so the install cannot put its files there.
mkdir -p "$(dirname "$installed")"
echo "not a folder" > "$installed"
status=0
msiexec /i "$(drive_z "$new_msi")" /qn || status=$?
if [ "$status" != 0 ] && [ -z "$(entries)" ] && [ ! -e "$start_menu" ] &&
   [ "$(cat "$installed")" = "not a folder" ]; then
  pass "the failed install (status $status) left no entry, no shortcut, the file in its way untouched"
else
  fail "the install over a file in its way ended with $status and left: entries \"$(entries)\", $(ls "$start_menu" 2>/dev/null)"
fi
rm -f "$installed"
check_exports "after the failed install"

echo "msi_test: screenshots in $root; $((SECONDS - start)) s"
if [ "$failures" -gt 0 ]; then
  echo "msi_test: $failures failed"
  exit 1
fi
echo "msi_test: passed"
