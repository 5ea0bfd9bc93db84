#!/usr/bin/env bash
# Installs the Debian packages that the build, the demo and the tests need.
# Does nothing when they are all present already.
# With --windows: only what the mingw-w64 cross build and its wine run need
# (scripts/test-windows.sh).
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  qt6-base-dev libgl-dev
  libcurl4-openssl-dev ca-certificates libicu-dev zlib1g-dev libcpp-httplib-dev libssl-dev libjpeg-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-noto-cjk xvfb xauth
  clang libclang-rt-14-dev
  openssl
)
if [ "${1:-}" = "--windows" ]; then
  packages=(cmake make g++-mingw-w64-x86-64 googletest wine64)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
