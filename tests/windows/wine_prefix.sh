#!/usr/bin/env bash
# Makes the wine prefix that the Windows tests run in ($WINEPREFIX): a fresh
# Windows in the caller's locale (LC_ALL), at the given DPI (144, that is
# 150 %, unless told), with a Japanese font, so that wine's own texts (window
# titles, box buttons) and Qt's fallback fonts show Japanese as a Japanese
# Windows does.
#   bash wine_prefix.sh [DPI]
set -euo pipefail
: "${WINEPREFIX:?}"
dpi=${1:-144}
# Without the Unix locale wine would quietly make an English Windows instead.
if [[ "${LC_ALL:-}" == ja_JP* ]] && ! locale -a | grep -qx 'ja_JP.utf8'; then
  echo "wine_prefix: the locale ja_JP.UTF-8 is missing (scripts/install-deps.sh --windows makes it)" >&2
  exit 1
fi
# A caller may switch off more (the installer test: winemenubuilder).
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
wine=$(command -v wine || echo /usr/lib/wine/wine64)
"$wine" wineboot -i
fonts=$WINEPREFIX/drive_c/windows/Fonts
mkdir -p "$fonts"
cp /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc "$fonts/"
for face in "MS UI Gothic" "MS Gothic" "MS PGothic" \
            "Yu Gothic UI" "Meiryo UI" "Meiryo"; do
  "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /d "Noto Sans CJK JP" /f >/dev/null
done
"$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
"$(command -v wineserver || echo /usr/lib/wine/wineserver)" -w
