#!/usr/bin/env bash
# Cross-builds the libraries that the Windows build links (qtbase, ICU, libcurl
# with Schannel) and those that its tests need (libjpeg-turbo, OpenSSL and
# cpp-httplib for the terminal simulator), and libpng for the roster converter,
# from Debian's own source packages,
# Debian's patches applied, with mingw-w64 (posix threads).
#
# Each library goes into a prefix of its own outside the repository:
#   ${BRINMOOR_WINDOWS_DEPS:-/var/cache/brinmoor/windows-deps}/<name>-<version>-<key>
# The version is that of the Debian package the native build uses (the cross
# Qt must match the host Qt tools exactly); the key is a hash of the build
# steps below, so a change of either builds that library afresh. A prefix that
# is complete is left alone, without any network access.
#
#   bash scripts/build-windows-deps.sh              build what is missing
#   bash scripts/build-windows-deps.sh --prefixes   print the prefixes (';'), build nothing
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

root=${BRINMOOR_WINDOWS_DEPS:-/var/cache/brinmoor/windows-deps}
host=x86_64-w64-mingw32
toolchain=$repo/cmake/mingw-w64.cmake
jobs=$(nproc)
[ "$jobs" -gt 2 ] && jobs=2
export CC=$host-gcc-posix CXX=$host-g++-posix

# name : Debian source package : the native -dev package whose version is built
libraries=(
  "icu:icu:libicu-dev"
  "curl:curl:libcurl4-openssl-dev"
  "jpeg:libjpeg-turbo:libjpeg62-turbo-dev"
  "png:libpng1.6:libpng-dev"
  "openssl:openssl:libssl-dev"
  "httplib:cpp-httplib:libcpp-httplib-dev"
  "qtbase:qt6-base:qt6-base-dev"
)

source_version() {
  dpkg-query -W -f='${source:Version}' "$1" 2>/dev/null
}

prefix_of() {
  local name=$1 src=$2 dev=$3 version key
  version=$(source_version "$dev")
  [ -n "$version" ] || { echo "build-windows-deps: $dev is not installed" >&2; exit 1; }
  key=$( { echo "$version"; declare -f "build_$name"; } | sha256sum | cut -c1-10)
  echo "$root/$name-${version//:/_}-$key"
}

# Unpacks the Debian source package of that version, patches applied, and
# prints the folder it made. A mirror may list a version whose files it no
# longer holds: then the newest older version it does hold is taken.
fetch_source() {
  local src=$1 version=$2 work=$3 candidate
  for candidate in "$version" $(apt-cache showsrc "$src" | sed -n 's/^Version: //p' | sort -V -r); do
    [ "$candidate" = "$version" ] || dpkg --compare-versions "$candidate" lt "$version" || continue
    rm -rf "$work"
    mkdir -p "$work"
    if (cd "$work" && apt-get source -qq "$src=$candidate" >&2); then
      [ "$candidate" = "$version" ] ||
        echo "build-windows-deps: $src $version is not in the archive; building $candidate" >&2
      echo "$candidate" > "$work/version"
      find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1
      return 0
    fi
  done
  echo "build-windows-deps: no source of $src $version in the archive" >&2
  return 1
}

build_icu() {
  local source=$1 prefix=$2 work=$3
  mkdir -p "$work/native" "$work/cross"
  # The cross build runs ICU's own tools from a native build of the same source.
  (cd "$work/native" && CC=gcc CXX=g++ "$source/source/configure" \
      --disable-tests --disable-samples --disable-extras >/dev/null &&
    make -j "$jobs" >/dev/null)
  (cd "$work/cross" && "$source/source/configure" --host=$host --prefix="$prefix" \
      --with-cross-build="$work/native" --disable-tests --disable-samples --disable-extras \
      >/dev/null &&
    make -j "$jobs" >/dev/null && make install >/dev/null)
}

build_curl() {
  local source=$1 prefix=$2 work=$3
  # The last two of Debian's patches make its GnuTLS and NSS flavours: taken
  # back, as Debian does for its OpenSSL one. The others touch the autotools
  # inputs.
  (cd "$source" && patch -R -p1 -s <debian/patches/99_nss.patch &&
    patch -R -p1 -s <debian/patches/90_gnutls.patch && autoreconf -fi >/dev/null 2>&1)
  mkdir -p "$work/build"
  (cd "$work/build" && "$source/configure" --host=$host --prefix="$prefix" \
      --enable-shared --disable-static \
      --with-schannel --without-openssl --enable-sspi --with-zlib=/usr/$host \
      --enable-threaded-resolver --disable-pthreads \
      --enable-http --disable-ftp --disable-file --disable-ldap --disable-ldaps --disable-rtsp \
      --disable-dict --disable-telnet --disable-tftp --disable-pop3 --disable-imap --disable-smb \
      --disable-smtp --disable-gopher --disable-mqtt --disable-manual \
      --without-brotli --without-zstd --without-libpsl --without-libidn2 --without-nghttp2 \
      --without-libssh2 --without-librtmp >/dev/null &&
    make -j "$jobs" -C lib >/dev/null && make -C lib install >/dev/null &&
    make -C include install >/dev/null)
}

build_jpeg() {
  local source=$1 prefix=$2 work=$3
  cmake -S "$source" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=ON >/dev/null
  cmake --build "$work/build" -j "$jobs" >/dev/null
  cmake --install "$work/build" >/dev/null
}

build_png() {
  local source=$1 prefix=$2 work=$3
  # Static, over the mingw-w64 zlib; no programs, no tests.
  cmake -S "$source" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DPNG_HARDWARE_OPTIMIZATIONS=OFF -DSKIP_INSTALL_PROGRAMS=ON >/dev/null
  cmake --build "$work/build" -j "$jobs" >/dev/null
  cmake --install "$work/build" >/dev/null
}

build_openssl() {
  local source=$1 prefix=$2 work=$3
  # Only the simulator's TLS listener uses it: static libraries, no programs.
  (cd "$source" && CC=gcc CXX=g++ ./Configure mingw64 --cross-compile-prefix=$host- \
      --prefix="$prefix" --libdir=lib no-shared no-tests no-module >/dev/null &&
    make -j "$jobs" build_libs >/dev/null &&
    make install_dev >/dev/null)
}

build_httplib() {
  local source=$1 prefix=$2 work=$3
  # Header-only: the simulator compiles it with its own options.
  install -D -m 644 "$source/httplib.h" "$prefix/include/httplib.h"
}

build_qtbase() {
  local source=$1 prefix=$2 work=$3
  cmake -S "$source" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_pkg_config=OFF -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF \
    -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_xml=OFF -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF -DFEATURE_icu=OFF \
    -DFEATURE_zstd=OFF -DFEATURE_tabletevent=OFF -DFEATURE_freetype=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF -DFEATURE_system_doubleconversion=OFF \
    -DFEATURE_png=ON -DFEATURE_jpeg=ON >"$work/configure.log"
  cmake --build "$work/build" -j "$jobs" >"$work/build.log"
  cmake --install "$work/build" >/dev/null
}

prefixes=()
for entry in "${libraries[@]}"; do
  IFS=: read -r name src dev <<<"$entry"
  prefixes+=("$(prefix_of "$name" "$src" "$dev")")
done

if [ "${1:-}" = "--prefixes" ]; then
  (IFS=';'; echo "${prefixes[*]}")
  exit 0
fi

missing=()
for i in "${!libraries[@]}"; do
  [ -f "${prefixes[$i]}/.complete" ] || missing+=("$i")
done
[ ${#missing[@]} -eq 0 ] && exit 0

# deb-src entries for the archives the machine already uses.
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ &&
   ! grep -qs '^deb-src' /etc/apt/sources.list; then
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
    >/etc/apt/sources.list.d/brinmoor-deb-src.sources
  apt-get update -qq
fi

mkdir -p "$root"
for i in "${missing[@]}"; do
  IFS=: read -r name src dev <<<"${libraries[$i]}"
  prefix=${prefixes[$i]}
  version=$(source_version "$dev")
  work=$root/work-$name
  rm -rf "$work" "$prefix"
  echo "== Windows dependencies: $src $version into $prefix"
  start=$SECONDS
  source=$(fetch_source "$src" "$version" "$work/src")
  "build_$name" "$source" "$prefix" "$work"
  # Records the source version that went in.
  cp "$work/src/version" "$prefix/.complete"
  rm -rf "$work"
  echo "   $src built in $((SECONDS - start)) s"
done
