#!/usr/bin/env bash
# The Windows libraries' source version is chosen whatever version the machine
# has installed: the archive's answers are stubbed, so this passes or fails the
# same on a machine that lags the archive and on one that does not.
set -euo pipefail
cd "$(dirname "$0")/../.."

BRINMOOR_WINDOWS_DEPS=$(mktemp -d)
trap 'rm -rf "$BRINMOOR_WINDOWS_DEPS"' EXIT
export BRINMOOR_WINDOWS_DEPS
# shellcheck source=../../scripts/build-windows-deps.sh
source scripts/build-windows-deps.sh
set +e

failures=0
check() {
    local what=$1 want=$2 got=$3
    if [ "$got" != "$want" ]; then
        echo "FAIL $what: want [$want], got [$got]"
        failures=$((failures + 1))
    else
        echo "ok   $what"
    fi
}
order() { version_order "$@" | paste -sd ' '; }

listed=(1.6.39-2+deb12u5 1.6.39-2+deb12u6 1.6.40-1 1.6.38-1)
check "installed listed: itself first, then older, then newer" \
    "1.6.39-2+deb12u5 1.6.38-1 1.6.39-2+deb12u6 1.6.40-1" "$(order 1.6.39-2+deb12u5 any "${listed[@]}")"
check "installed older than all of its release" \
    "1.6.39-2+deb12u4 1.6.39-2+deb12u5 1.6.39-2+deb12u6" "$(order 1.6.39-2+deb12u4 release "${listed[@]}")"
check "installed newer than all" \
    "1.6.39-2+deb12u9 1.6.39-2+deb12u6 1.6.39-2+deb12u5" "$(order 1.6.39-2+deb12u9 release "${listed[@]}")"
check "any release: the nearest older release before newer ones" \
    "3.0.20-1 3.0.19-1~deb12u2 3.0.22-1~deb12u2" "$(order 3.0.20-1 any 3.0.22-1~deb12u2 3.0.19-1~deb12u2)"
check "release scope keeps another upstream release out" \
    "6.4.2+dfsg-10" "$(order 6.4.2+dfsg-10 release 6.4.3+dfsg-1 6.5.0-1)"
check "epochs and tildes in Debian's order" "1:2.1.5-2 1:2.1.5-1 2.1.5-9 1:2.1.5-3~b1 1:2.1.5-3" \
    "$(order 1:2.1.5-2 release 1:2.1.5-3 1:2.1.5-1 2.1.5-9 1:2.1.5-3~b1)"
check "upstream release" "0.11.4+ds" "$(upstream_of 0.11.4+ds-1+deb12u1)"

# The archive stubbed: what it lists, which of those it holds, what is installed.
archive_lists=(1.6.39-2+deb12u5 1.6.39-2+deb12u6)
archive_holds=(1.6.39-2+deb12u5)
stub_installed=1.6.39-2+deb12u4
tried=$BRINMOOR_WINDOWS_DEPS/tried
listed_versions() { printf '%s\n' "${archive_lists[@]}"; }
source_version() { echo "$stub_installed"; }
apt-get() {
    local wanted=${*: -1}
    wanted=${wanted#*=}
    echo "$wanted" >>"$tried"
    local held
    for held in "${archive_holds[@]}"; do
        if [ "$held" = "$wanted" ]; then
            mkdir -p "libpng1.6-1.6.39"
            return 0
        fi
    done
    return 100
}

work=$BRINMOOR_WINDOWS_DEPS/work
mapfile -t candidates < <(candidates_of libpng1.6 libpng-dev release)
fetch_source libpng1.6 "$work" "${candidates[@]}" >/dev/null 2>&1
check "stale machine: the listed version that is held is built" "1.6.39-2+deb12u5" "$(cat "$work/version")"
check "stale machine: the installed version was tried first" "1.6.39-2+deb12u4 1.6.39-2+deb12u5" "$(paste -sd ' ' "$tried")"

# The prefix is named by the version built, so that a machine with another
# installed version finds it without asking the archive.
prefix=$(prefix_of png 1.6.39-2+deb12u5)
mkdir -p "$prefix" && touch "$prefix/.complete"
rm -f "$tried"
stub_installed=1.6.39-2+deb12u6
check "cache of a nearby version found" "$prefix" "$(cached_prefix png libpng1.6 libpng-dev release)"
check "cache lookup downloads nothing" "no" "$([ -e "$tried" ] && echo yes || echo no)"
stub_installed=1.6.40-1
archive_lists=(1.6.40-1)
cached_prefix png libpng1.6 libpng-dev release >/dev/null
check "another release's cache is not taken for release scope" "1" "$?"

archive_holds=()
fetch_source libpng1.6 "$work" 1.6.40-1 >/dev/null 2>&1
check "no source held: a failure" "1" "$?"

if [ "$failures" -gt 0 ]; then
    echo "windows_deps_versions_test: $failures failed"
    exit 1
fi
echo "windows_deps_versions_test: all passed"
