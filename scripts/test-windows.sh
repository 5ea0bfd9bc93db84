#!/usr/bin/env bash
# The Windows build and its tests, all on this machine. Run from the
# repository's root.
#   1. the Windows libraries from Debian's sources (scripts/build-windows-deps.sh,
#      cached outside the repository: nothing to do when built before);
#   2. the whole project and its tests cross-built with mingw-w64 (build/mingw);
#   3. every Windows test program under wine, the widget tests on Qt's Windows
#      platform in an Xvfb display;
#   4. the packages (scripts/package-windows.sh), signed with a throwaway
#      certificate and verified, and refused with a wrong password
#      (tests/windows/signing_test.sh); the tests below use these signed
#      packages, the installer's test package of an older version stays
#      unsigned, as packages are by default;
#   5. brinmoor-export.exe under wine as the program of the console tests, and
#      in a console (tests/windows/console_test.sh);
#   6. the packaged brinmoor.exe, unzipped into a fresh folder, driven with the
#      keyboard under wine beside the Linux build (tests/windows/window_test.sh),
#      in a Japanese Windows and once more in an English one;
#   7. the roster converter of the package, brinmoor-export.exe --roster and
#      brinmoor-roster.exe, over a CP932 roster in Japanese folders, against
#      the Linux build (tests/windows/roster_test.sh);
#   8. brinmoor-export.exe --review over a backup the .exe made, with a CP932
#      roster in Japanese folders, against the Linux build
#      (tests/windows/review_test.sh);
#   9. the installer under wine: install, start from the Start menu (the
#      converter's entry too), upgrade, downgrade, uninstall
#      (tests/windows/msi_test.sh);
#  10. the packages once more, unsigned as by default, for dist/.
# Every wine run but the English window test is a Japanese Windows at 150 %:
# code page 932, ja-JP, 144 DPI, as the users have.
set -euo pipefail
cd "$(dirname "$0")/.."

# The native build too: its simulator, window and console tests run beside
# the Windows programs.
bash scripts/install-deps.sh
bash scripts/install-deps.sh --windows
bash scripts/build-windows-deps.sh
prefixes=$(bash scripts/build-windows-deps.sh --prefixes)

build=build/mingw
# As many compile jobs as cores, as far as free memory allows.
jobs=$(bash scripts/build-windows-deps.sh --jobs)

cmake -S . -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=Release \
  -DBRINMOOR_WERROR=ON \
  "-DBRINMOOR_WINDOWS_PREFIXES=$prefixes" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
cmake --build "$build" -j "$jobs"

wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
xvfb_pid=
cleanup() {
  WINEPREFIX="$PWD/$build/wineprefix" "$wineserver" -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

# One display for every windowed test of this run, on a number no one uses.
display=
for n in $(seq 91 140); do
  [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] && continue
  Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
  [ -e /tmp/.X11-unix/X$n ] && { display=:$n; break; }
  kill "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
done
[ -n "$display" ] || { echo "test-windows: no X display could be started" >&2; exit 1; }
export DISPLAY=$display
unset WAYLAND_DISPLAY
# A window manager gives wine's windows focus as on a desktop.
openbox >/dev/null 2>&1 &

echo "== Windows: the tests under wine"
status=0
# The tests two at a time: on a loaded machine an export outlasts the
# progress window's delay, and under wine that window's closing moves the
# focus, which the window tests' timing does not allow for.
if ! ctest --test-dir "$build" --output-on-failure -j 2; then
  status=1
  # The widget tests' results, which wine does not pass through.
  for log in "$build"/tests/widgets/*.log; do
    [ -f "$log" ] && grep -a -A2 '^FAIL!' "$log" || true
  done
fi

echo "== Windows: the signed packages"
bash tests/windows/signing_test.sh "$build" || status=$?

echo "== Windows: brinmoor-export.exe as the console tests' program"
exe=$PWD/dist/brinmoor-$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")-windows-x64/brinmoor-export.exe
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DBRINMOOR_WERROR=ON
cmake --build build/test --target cli_export_test terminal-simulator brinmoor -j "$jobs"
WINEPREFIX="$PWD/$build/wineprefix" WINEDEBUG=-all LC_ALL=ja_JP.UTF-8 \
  BRINMOOR_EXPORT_RUNNER="$(command -v wine)" \
  BRINMOOR_EXPORT_PATH="$exe" \
  build/test/tests/cli/cli_export_test || status=$?
bash tests/windows/console_test.sh "$build" build/test "$exe" || status=$?

echo "== Windows: the packaged window under wine"
bash tests/windows/window_test.sh "$build" build/test ja || status=$?
bash tests/windows/window_test.sh "$build" build/test en || status=$?

echo "== Windows: the roster converter under wine"
bash tests/windows/roster_test.sh "$build" build/test || status=$?

echo "== Windows: the access review under wine"
bash tests/windows/review_test.sh "$build" build/test || status=$?

echo "== Windows: the installer under wine"
bash tests/windows/msi_test.sh "$build" build/test || status=$?

# dist/ is left holding the packages as made by default, unsigned, not those
# signed with the test's throwaway certificate.
echo "== Windows: the packages, unsigned"
bash scripts/package-windows.sh "$build" || status=$?
exit "$status"
