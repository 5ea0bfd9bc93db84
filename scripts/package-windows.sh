#!/usr/bin/env bash
# Packs the cross-built Windows programs into
#   dist/brinmoor-<version>-windows-x64.zip
# holding one folder: brinmoor.exe, brinmoor-roster.exe and brinmoor-export.exe, every DLL they load
# (found by following the import tables with objdump, the Qt plug-ins
# included), Qt's platform and style plug-ins, an empty faces folder,
# 使い方.txt and the license texts; and, from the same folder, the per-user
# installer (scripts/package-msi.sh)
#   dist/brinmoor-<version>-windows-x64.msi
# With BRINMOOR_SIGN_PFX set (scripts/windows-signing.sh), every program and
# DLL is signed before both packages are made from them, and then the MSI.
# Everything is made in a folder of its own under dist/ and only finished
# packages replace those in dist/, so a run that fails leaves dist/ as it was.
# Run from the repository's root after the Windows build (scripts/test-windows.sh
# builds it in build/mingw). --version gives the packages another version than
# the build's, for the installer's upgrade tests.
#   bash scripts/package-windows.sh [--version VERSION] [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/windows-signing.sh

version=
if [ "${1:-}" = "--version" ]; then
  version=${2:?package-windows: --version needs a version}
  shift 2
fi
build=${1:-build/mingw}
host=x86_64-w64-mingw32
cache=$build/CMakeCache.txt
[ -f "$cache" ] || { echo "package-windows: no Windows build in $build" >&2; exit 1; }
[ -n "$version" ] || version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$cache")
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] ||
  { echo "package-windows: version \"$version\" is not major.minor.patch" >&2; exit 1; }
qt_prefix=$(sed -n 's/^Qt6_DIR:PATH=\(.*\)\/lib\/cmake\/Qt6$/\1/p' "$cache")
mapfile -t dll_dirs < "$build/dll-dirs.txt"

name=brinmoor-$version-windows-x64
mkdir -p dist
work=$(mktemp -d "dist/.$name.XXXXXX")
trap 'rm -rf "$work"' EXIT
stage=$work/$name
programs=()
if signing_wanted; then
  signing_begin "$work" "$build/app/brinmoor.exe"
fi
mkdir -p "$stage/platforms" "$stage/styles" "$stage/faces" "$stage/licenses"

install -m 755 "$build/app/brinmoor.exe" "$build/app/brinmoor-roster.exe" "$build/cli/brinmoor-export.exe" \
  "$stage/"
install -m 755 "$qt_prefix/plugins/platforms/qwindows.dll" "$stage/platforms/"
install -m 755 "$qt_prefix/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"

# The DLLs a module imports that are ours to ship; those of Windows itself
# are found in none of the folders and stay out.
declare -A shipped=()
find_dll() {
  local dir
  for dir in "${dll_dirs[@]}"; do
    if [ -f "$dir/$1" ]; then
      echo "$dir/$1"
      return 0
    fi
  done
  return 1
}
follow() {
  local dll path
  while read -r dll; do
    [ -n "${shipped[${dll,,}]:-}" ] && continue
    path=$(find_dll "$dll") || continue
    shipped[${dll,,}]=1
    install -m 755 "$path" "$stage/$dll"
    follow "$stage/$dll"
  done < <($host-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p')
}
for module in "$stage"/*.exe "$stage"/platforms/*.dll "$stage"/styles/*.dll; do
  follow "$module"
done
find "$stage" -name '*.exe' -o -name '*.dll' | xargs $host-strip --strip-unneeded
if signing_wanted; then
  mapfile -t programs < <(find "$stage" -iname '*.exe' -o -iname '*.dll' | LC_ALL=C sort)
  sign_in_place "${programs[@]}"
fi

# Notepad shows UTF-8 with a byte order mark and CR LF line ends right.
{ printf '\xef\xbb\xbf'; sed -e "s/@VERSION@/$version/" -e 's/$/\r/' packaging/windows/使い方.txt; } \
  > "$stage/使い方.txt"

# License texts as Debian ships them with the packages built from the same sources.
crlf() { sed 's/$/\r/' "$1" > "$2"; }
crlf /usr/share/doc/libqt6core6/copyright "$stage/licenses/Qt-copyright.txt"
crlf /usr/share/common-licenses/LGPL-3 "$stage/licenses/Qt-LGPL-3.0.txt"
crlf /usr/share/common-licenses/GPL-3 "$stage/licenses/Qt-GPL-3.0.txt"
crlf /usr/share/doc/libicu72/copyright "$stage/licenses/ICU-copyright.txt"
crlf /usr/share/doc/libcurl4/copyright "$stage/licenses/curl-copyright.txt"
crlf /usr/share/doc/libz-mingw-w64/copyright "$stage/licenses/zlib-copyright.txt"
qt_version=$(dpkg-query -W -f='${source:Version}' qt6-base-dev)
{
  echo "Qt $qt_version (qtbase) is used under the GNU Lesser General Public License v3 (Qt-LGPL-3.0.txt,"
  echo "which adds to Qt-GPL-3.0.txt). Its DLLs (Qt6Core.dll, Qt6Gui.dll, Qt6Widgets.dll and the plug-ins)"
  echo "may be replaced by other builds of the same Qt version."
  echo "Source: Debian's source package qt6-base $qt_version (apt-get source qt6-base=$qt_version),"
  echo "built unchanged but for the configuration in scripts/build-windows-deps.sh of this program's source."
} | sed 's/$/\r/' > "$stage/licenses/Qt-source.txt"

(cd "$work" && zip -qr -X "$name.zip" "$name")
bash scripts/package-msi.sh "$stage" "$version" "$work/$name.msi"
# Last, so that the MSI's signature covers its tables and its cabinet.
if signing_wanted; then
  sign_in_place "$work/$name.msi"
fi

rm -rf "dist/$name" "dist/$name.zip" "dist/$name.msi"
mv "$stage" "$work/$name.zip" "$work/$name.msi" dist/
echo "dist/$name.zip"
echo "dist/$name.msi"
if signing_wanted; then
  echo "signed: the MSI and the ${#programs[@]} programs and DLLs both packages hold"
fi
