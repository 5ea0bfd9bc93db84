#!/usr/bin/env bash
# Cross-builds the libraries that the Windows build links (qtbase, ICU, libcurl
# with Schannel) and those that its tests need (libjpeg-turbo, OpenSSL and
# cpp-httplib for the terminal simulator), and libpng for the roster converter,
# from Debian's own source packages,
# Debian's patches applied, with mingw-w64 (posix threads).
#
# Each library goes into a prefix of its own outside the repository:
#   ${BRINMOOR_WINDOWS_DEPS:-/var/cache/brinmoor/windows-deps}/<name>-<version>-<key>
# The version is the source version built: that of the Debian package the
# native build uses when the archive holds its source, else the nearest one it
# holds (see version_order). The key is a hash of the build steps below, so a
# change of either builds that library afresh. A library that has a complete
# prefix of any version it may be built from is left alone, without any
# network access.
#
#   bash scripts/build-windows-deps.sh              build what is missing
#   bash scripts/build-windows-deps.sh --prefixes   print the prefixes (';'), build nothing
#   bash scripts/build-windows-deps.sh --jobs       print how many compile jobs fit this machine
set -euo pipefail

root=${BRINMOOR_WINDOWS_DEPS:-/var/cache/brinmoor/windows-deps}
host=x86_64-w64-mingw32
toolchain=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/cmake/mingw-w64.cmake
export CC=$host-gcc-posix CXX=$host-g++-posix

# name : Debian source package : the native -dev package whose version is built :
# which other versions may stand in when the archive lacks that one's source.
# None of these libraries shares its ABI with the native one (the cross build
# links only its own), so another Debian revision of the same upstream release
# will do for all of them ("release"). qtbase must match the host Qt tools'
# release, ICU's tables and libjpeg-turbo's and libpng's output are compared
# with the native build's, so those stay on their release; the others may take
# the nearest upstream release as well ("any").
libraries=(
  "icu:icu:libicu-dev:release"
  "curl:curl:libcurl4-openssl-dev:any"
  "jpeg:libjpeg-turbo:libjpeg62-turbo-dev:release"
  "png:libpng1.6:libpng-dev:release"
  "openssl:openssl:libssl-dev:any"
  "httplib:cpp-httplib:libcpp-httplib-dev:any"
  "qtbase:qt6-base:qt6-base-dev:release"
)

# A compile job of qtbase's peaks at about 0.8 GiB (mingw-w64's g++ at -O2,
# measured); one job for each 1.5 GiB of free memory leaves room for the link
# and whatever else runs, and at most one a core.
compile_jobs() {
  local cores available_kib by_memory
  cores=$(nproc)
  available_kib=$(sed -n 's/^MemAvailable: *\([0-9]*\) kB/\1/p' /proc/meminfo)
  by_memory=$((available_kib / (1536 * 1024)))
  [ "$by_memory" -ge 1 ] || by_memory=1
  echo $((cores < by_memory ? cores : by_memory))
}

source_version() {
  dpkg-query -W -f='${source:Version}' "$1" 2>/dev/null
}

# The source versions of a package that the archive's lists name (local, no
# network access).
listed_versions() {
  apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -u
}

# 1:2.1.5-2 -> 2.1.5
upstream_of() {
  local version=${1#*:}
  echo "${version%-*}"
}

# The versions to build, best first: the installed one; else the nearest the
# archive lists, the newest older one before the oldest newer one. With
# "release", only versions of the installed upstream release.
#   version_order INSTALLED SCOPE LISTED...
version_order() {
  local installed=$1 scope=$2 candidate
  shift 2
  local older=() newer=()
  for candidate in "$@"; do
    [ "$candidate" != "$installed" ] || continue
    if [ "$scope" = release ] && [ "$(upstream_of "$candidate")" != "$(upstream_of "$installed")" ]; then
      continue
    fi
    if dpkg --compare-versions "$candidate" lt "$installed"; then
      older+=("$candidate")
    else
      newer+=("$candidate")
    fi
  done
  echo "$installed"
  [ ${#older[@]} -eq 0 ] || debian_sorted "${older[@]}" | tac
  [ ${#newer[@]} -eq 0 ] || debian_sorted "${newer[@]}"
}

# Debian versions in Debian's order (sort -V knows no epochs nor '~').
debian_sorted() {
  local sorted=() version i
  for version in "$@"; do
    i=${#sorted[@]}
    while [ "$i" -gt 0 ] && dpkg --compare-versions "${sorted[$((i - 1))]}" gt "$version"; do
      sorted[i]=${sorted[$((i - 1))]}
      i=$((i - 1))
    done
    sorted[i]=$version
  done
  printf '%s\n' "${sorted[@]}"
}

installed_version_of() {
  local version
  version=$(source_version "$1")
  [ -n "$version" ] || { echo "build-windows-deps: $1 is not installed" >&2; return 1; }
  echo "$version"
}

candidates_of() {
  local src=$1 dev=$2 scope=$3 installed
  installed=$(installed_version_of "$dev") || return 1
  # shellcheck disable=SC2046
  version_order "$installed" "$scope" $(listed_versions "$src")
}

# The prefix is named by the version built, so that machines with other
# installed versions share one cache when they would build the same source.
prefix_of() {
  local name=$1 version=$2 key
  key=$( { echo "$version"; declare -f "build_$name"; } | sha256sum | cut -c1-10)
  echo "$root/$name-${version//:/_}-$key"
}

# The complete prefix of the best candidate that has one, without any network
# access.
cached_prefix() {
  local name=$1 src=$2 dev=$3 scope=$4 version prefix
  while read -r version; do
    prefix=$(prefix_of "$name" "$version")
    if [ -f "$prefix/.complete" ]; then
      echo "$prefix"
      return 0
    fi
  done < <(candidates_of "$src" "$dev" "$scope")
  return 1
}

# Unpacks the source of the first candidate whose files the archive holds (a
# mirror may list a version whose files it no longer holds), Debian's patches
# applied, records the version in WORK/version and prints the folder it made.
#   fetch_source SRC WORK CANDIDATE...
fetch_source() {
  local src=$1 work=$2 candidate
  shift 2
  for candidate in "$@"; do
    rm -rf "$work"
    mkdir -p "$work"
    if (cd "$work" && apt-get source -qq "$src=$candidate" >&2); then
      [ "$candidate" = "$1" ] ||
        echo "build-windows-deps: $src $1 is not in the archive; building $candidate" >&2
      echo "$candidate" > "$work/version"
      find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1
      return 0
    fi
  done
  echo "build-windows-deps: the archive holds no source of $src $1 nor of another" \
    "version that may stand in for it (tried: $*)" >&2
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

main() {
  local entry name src dev scope prefix prefixes=() missing=() start source work
  if [ "${1:-}" = "--jobs" ]; then
    compile_jobs
    return 0
  fi
  # A build on a fresh machine: the versions come from the native packages and
  # the build needs the cross compilers, so both are installed first.
  if [ "${1:-}" != "--prefixes" ]; then
    bash "$(dirname "${BASH_SOURCE[0]}")/install-deps.sh"
    bash "$(dirname "${BASH_SOURCE[0]}")/install-deps.sh" --windows
  fi
  for entry in "${libraries[@]}"; do
    IFS=: read -r name src dev scope <<<"$entry"
    if prefix=$(cached_prefix "$name" "$src" "$dev" "$scope"); then
      prefixes+=("$prefix")
    else
      missing+=("$entry")
    fi
  done

  if [ "${1:-}" = "--prefixes" ]; then
    if [ ${#missing[@]} -gt 0 ]; then
      echo "build-windows-deps: not built yet: ${missing[*]%%:*}; run scripts/build-windows-deps.sh" >&2
      return 1
    fi
    (IFS=';'; echo "${prefixes[*]}")
    return 0
  fi
  [ ${#missing[@]} -eq 0 ] && return 0

  # deb-src entries for the archives the machine already uses.
  if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ &&
     ! grep -qs '^deb-src' /etc/apt/sources.list; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
      >/etc/apt/sources.list.d/brinmoor-deb-src.sources
    apt-get update -qq
  fi

  jobs=$(compile_jobs)
  mkdir -p "$root"
  for entry in "${missing[@]}"; do
    IFS=: read -r name src dev scope <<<"$entry"
    work=$root/work-$name
    rm -rf "$work"
    start=$SECONDS
    mapfile -t candidates < <(candidates_of "$src" "$dev" "$scope")
    source=$(fetch_source "$src" "$work/src" "${candidates[@]}")
    prefix=$(prefix_of "$name" "$(cat "$work/src/version")")
    rm -rf "$prefix"
    echo "== Windows dependencies: $src $(cat "$work/src/version") into $prefix ($jobs jobs)"
    "build_$name" "$source" "$prefix" "$work"
    # Records the source version that went in.
    cp "$work/src/version" "$prefix/.complete"
    rm -rf "$work"
    echo "   $src built in $((SECONDS - start)) s"
  done
}

# Sourced by its test for the functions alone.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  main "$@"
fi
