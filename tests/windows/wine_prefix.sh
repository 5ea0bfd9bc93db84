#!/usr/bin/env bash
# Makes the wine prefix that the Windows tests run in ($WINEPREFIX): a fresh
# Windows with a Japanese font, so that wine's own texts (window titles, box
# buttons) and Qt's fallback fonts show Japanese as a Japanese Windows does.
set -euo pipefail
: "${WINEPREFIX:?}"
export WINEDLLOVERRIDES="mscoree,mshtml="
wine=$(command -v wine || echo /usr/lib/wine/wine64)
"$wine" wineboot -i
fonts=$WINEPREFIX/drive_c/windows/Fonts
mkdir -p "$fonts"
cp /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc "$fonts/"
for face in "MS UI Gothic" "MS Gothic" "MS PGothic" \
            "Yu Gothic UI" "Meiryo UI" "Meiryo"; do
  "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /d "Noto Sans CJK JP" /f >/dev/null
done
"$(command -v wineserver || echo /usr/lib/wine/wineserver)" -w
