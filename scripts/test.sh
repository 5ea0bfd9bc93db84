#!/usr/bin/env bash
# Builds everything and runs every test. Run from the repository's root.
#   0. the choice of the Windows libraries' source versions (a quick check);
#   1. the whole project (Debug, warnings as errors) and all its tests;
#      then the Debian package of brinmoor-export: built, lintian, its systemd
#      units verified, installed on this machine, a backup by its service's
#      command line, removed and purged (scripts/test-package.sh);
#   2. the core, the client and the simulator again with AddressSanitizer and
#      UndefinedBehaviorSanitizer, and their tests;
#   3. the same once more with ThreadSanitizer, and their tests;
#   4. each fuzz target for a few seconds over its committed seeds;
#   5. the Windows build: its libraries (cached), the whole project and its
#      tests cross-built and run under wine, the package, the console tests
#      and the packaged window under wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# Before the long builds: the choice of the Windows libraries' source versions,
# against a made-up archive.
echo "== Windows libraries: source version choice"
bash tests/scripts/windows_deps_versions_test.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

echo "== build and test"
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DBRINMOOR_WERROR=ON
cmake --build build/test -j "$jobs"
ctest --test-dir build/test --output-on-failure -j "$jobs"

echo "== Debian package"
BRINMOOR_JOBS=$jobs bash scripts/test-package.sh

echo "== sanitizers"
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DBRINMOOR_WERROR=ON -DBRINMOOR_SANITIZE=ON
cmake --build build/sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

echo "== thread sanitizer"
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DBRINMOOR_WERROR=ON -DBRINMOOR_TSAN=ON
cmake --build build/tsan -j "$jobs"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp" \
  ctest --test-dir build/tsan --output-on-failure -j "$jobs"

echo "== fuzz targets, briefly"
bash scripts/fuzz.sh "${BRINMOOR_FUZZ_SECONDS:-5}"

echo "== Windows: build, tests under wine, package"
bash scripts/test-windows.sh
