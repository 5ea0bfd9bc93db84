#!/usr/bin/env bash
# Cross-builds the pure core and its tests for 64-bit Windows with mingw-w64
# and runs them under wine, headless. Run from the repository's root.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --windows

build=build/mingw
jobs=$(nproc)
# The machine may be shared: stay at two compile jobs at most.
[ "$jobs" -gt 2 ] && jobs=2

cmake -S . -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=Debug \
  -DBRINMOOR_CORE_ONLY=ON \
  -DBRINMOOR_WERROR=ON
cmake --build "$build" -j "$jobs"

# No display: wine must neither look for one nor open a window. The prefix
# lives in the build folder and is made by ctest's first test (wine_prefix).
unset DISPLAY WAYLAND_DISPLAY
export WINEPREFIX="$PWD/$build/wineprefix" WINEDEBUG=-all
status=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" || status=$?

# Leave no wineserver running behind us.
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
"$wineserver" -k 2>/dev/null || true
exit "$status"
