#!/usr/bin/env bash
# Makes the per-user Windows Installer package from the folder that
# scripts/package-windows.sh stages for the zip: packaging/windows/brinmoor.wxs
# with every file of that folder (faces\ holds none: the installer makes
# Documents\Brinmoor\faces instead), built with msitools' wixl. Run from the
# repository's root.
#   bash scripts/package-msi.sh STAGED_FOLDER VERSION OUTPUT_MSI
set -euo pipefail
cd "$(dirname "$0")/.."

stage=$1
version=$2
out=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Components named after the files' paths: their codes stay from version to
# version.
find "$stage" -type f | LC_ALL=C sort |
  wixl-heat -p "$stage/" --directory-ref INSTALLDIR --component-group ProgramFiles \
    --var var.Staged --win64 > "$work/files.wxs"

# wixl 0.101 writes the strings in the code page libgsf takes from the
# environment (1252 in a C locale, where Japanese text crashes it) and leaves
# the database's own code page neutral, whatever Product/@Codepage says: that
# goes to the summary stream only. Both tools run with code page 932, and
# msibuild marks the database 932 so that every Windows reads the texts right,
# not only one whose ANSI code page is 932.
export WINDOWS_LANGUAGE=ja
msi=$work/brinmoor.msi
wixl -a x64 -D Version="$version" -D Staged="$stage" -D Icon=lib/resources/brinmoor.ico \
  -D Win64=yes -o "$msi" packaging/windows/brinmoor.wxs "$work/files.wxs"
[ -s "$msi" ] || { echo "package-msi: wixl wrote no package" >&2; exit 1; }
printf '\r\n\r\n932\t_ForceCodepage\r\n' > "$work/_ForceCodepage.idt"

# wixl 0.101 ignores UpgradeVersion/@IncludeMaximum: the row that finds older
# versions is set to find this version too, so that a rebuild of it replaces
# it instead of being installed beside it.
msiinfo export "$msi" Upgrade |
  awk -F'\t' -v OFS='\t' 'NR > 3 && $7 ~ /^OLDERVERSIONFOUND\r?$/ { if (int($5 / 512) % 2 == 0) $5 += 512 } 1' \
  > "$work/Upgrade.idt"
grep -q $'\t768\t\tOLDERVERSIONFOUND' "$work/Upgrade.idt" ||
  { echo "package-msi: no row for older versions in the Upgrade table" >&2; exit 1; }

# Its summary's language list, too, is left at 1033.
msibuild "$msi" -i "$work/_ForceCodepage.idt" -i "$work/Upgrade.idt" \
  -s "Brinmoor 登録情報ダウンロードツール $version" Brinmoor "x64;1041"
mv "$msi" "$out"
