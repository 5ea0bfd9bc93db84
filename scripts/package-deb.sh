#!/usr/bin/env bash
# Builds brinmoor-export (Release, with Debian's hardening flags; the console
# program only, no Qt) and its Debian package, and copies the package into
# dist/: brinmoor-export_<version>_amd64.deb. Prints the package's path.
# Run from the repository's root; BRINMOOR_JOBS sets the build's jobs.
#   bash scripts/package-deb.sh
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/package
jobs=${BRINMOOR_JOBS:-$(nproc)}
# Bind-now and the rest of what Debian's own packages are built with.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all

# cpack installs only what the package holds: CMAKE_SKIP_INSTALL_ALL_DEPENDENCY
# keeps it from building every target of the project first.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBRINMOOR_WERROR=ON -DBRINMOOR_TESTS=OFF \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build" -j "$jobs" --target brinmoor-export brinmoor-export-docs >&2

rm -rf "$build/deb"
cpack --config "$build/CPackConfig.cmake" -B "$build/deb" >&2
mkdir -p dist
deb=$(find "$build/deb" -maxdepth 1 -name 'brinmoor-export_*.deb')
cp "$deb" dist/
echo "dist/$(basename "$deb")"
