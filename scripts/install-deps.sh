#!/usr/bin/env bash
# Installs the Debian packages that the build, the demo and the tests need
# (the Debian package's test too: lintian, systemd-analyze, man).
# Does nothing when they are all present already.
# With --windows: what the mingw-w64 cross build, its dependencies from Debian's
# sources, its ICU data library, its wine runs and the packages need
# (scripts/test-windows.sh).
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  qt6-base-dev libgl-dev
  libcurl4-openssl-dev ca-certificates libicu-dev zlib1g-dev libcpp-httplib-dev libssl-dev libjpeg-dev
  libturbojpeg0-dev libpng-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-noto-cjk xvfb xauth
  clang libclang-rt-14-dev
  openssl strace imagemagick
  chromium chromium-driver python3-selenium poppler-utils
  dpkg-dev lintian systemd adduser init-system-helpers man-db groff-base
)
if [ "${1:-}" = "--windows" ]; then
  packages=(
    cmake make ninja-build g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
    binutils-mingw-w64-x86-64 mingw-w64-tools libz-mingw-w64-dev googletest
    dpkg-dev autoconf automake libtool perl qt6-base-dev qt6-base-dev-tools
    libicu-dev libcurl4-openssl-dev libjpeg62-turbo-dev libpng-dev libssl-dev libcpp-httplib-dev
    wine wine64 fonts-wine xvfb xauth xdotool openbox fonts-noto-cjk zip unzip imagemagick
    locales bsdutils
    icu-devtools wixl msitools osslsigncode python3
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Wine makes a Japanese Windows only where the Unix locale ja_JP.UTF-8 exists.
if [ "${1:-}" = "--windows" ] && ! locale -a | grep -qx 'ja_JP.utf8'; then
  echo "Generating the locale ja_JP.UTF-8"
  localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
fi
