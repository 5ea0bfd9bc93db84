#!/usr/bin/env bash
# Makes the ICU data library that the Windows programs load (icudt<N>.dll)
# holding only the charset converters, the converter alias table and the NFKC
# table: the client converts reply texts and detects charsets (which needs no
# data), the access review folds names with NFKC, and the rest of ICU's data,
# five sixths of it, is never read. The Windows build
# runs it (cmake/icu-data.cmake).
#
# The full data comes from Debian's libicudata of the same ICU version: its
# exported icudt<N>_dat is the prebuilt icudt<N>l.dat of Debian's source
# package, byte for byte the data that the cross build packs into its own DLL.
#   bash scripts/icu-data-windows.sh LIBICUDATA_SO OUTPUT_DLL WORK_DIR CC
set -euo pipefail

so=$1
out=$2
work=$3
cc=$4
name=$(basename "$out" .dll)
# Debian puts these two of icu-devtools outside a user's PATH.
icupkg=$(command -v icupkg || echo /usr/sbin/icupkg)
genccode=$(command -v genccode || echo /usr/sbin/genccode)
symbol=${name}_dat

# icupkg takes the package name, and so the item names' prefix, from the
# file name: little-endian ASCII data is icudt<N>l.
package=${name}l.dat
rm -rf "$work"
mkdir -p "$work/full" "$work/trimmed"

# The data's place in the shared object: the symbol's address and size, and the
# file offset of the section holding it.
read -r address size < <(nm -D -S --defined-only "$so" | awk -v s="$symbol" '$4 == s { print $1, $2 }') ||
  { echo "icu-data-windows: $so exports no $symbol" >&2; exit 1; }
offset=
while read -r index _ length vma _ file_offset _; do
  [[ $index =~ ^[0-9]+$ ]] || continue
  if (( 16#$address >= 16#$vma && 16#$address < 16#$vma + 16#$length )); then
    offset=$((16#$address - 16#$vma + 16#$file_offset))
    break
  fi
done < <(objdump -h "$so")
[ -n "$offset" ] || { echo "icu-data-windows: no section of $so holds $symbol" >&2; exit 1; }
dd if="$so" of="$work/full/$package" iflag=skip_bytes,count_bytes bs=1M \
  skip="$offset" count=$((16#$size)) status=none

"$icupkg" -l "$work/full/$package" > "$work/items.txt"
grep -qx 'cnvalias.icu' "$work/items.txt" ||
  { echo "icu-data-windows: $so holds no converter alias table" >&2; exit 1; }
grep -vx -e '.*\.cnv' -e 'cnvalias\.icu' -e 'nfkc\.nrm' "$work/items.txt" > "$work/remove.txt"
"$icupkg" -r "$work/remove.txt" "$work/full/$package" "$work/trimmed/$package"

# The same entry point the cross-built ICU libraries import.
"$genccode" -q -a gcc-mingw64 -e "$name" -d "$work" "$work/trimmed/$package"
"$cc" -shared -nostdlib -Wl,--entry=0 -Wl,--no-insert-timestamp -o "$out" "$work/${package%.dat}_dat.S"
items=$(grep -c '' "$work/items.txt")
echo "icu-data-windows: $out keeps $((items - $(grep -c '' "$work/remove.txt"))) of $items items"
