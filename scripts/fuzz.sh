#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
# Usage: scripts/fuzz.sh [seconds-per-target]   (default 60)
# The committed seeds in fuzz/corpus/<target> are copied to a working corpus under
# build/fuzz, so the repository's seeds stay small; crashes land in build/fuzz/crashes.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

bash scripts/install-deps.sh

CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBRINMOOR_FUZZ=ON -DBRINMOOR_TESTS=OFF -DBRINMOOR_WERROR=ON > /dev/null
cmake --build build/fuzz -j "$(nproc)"

mkdir -p build/fuzz/crashes
status=0
for seeds in fuzz/corpus/*/; do
  name=$(basename "$seeds")
  exe=build/fuzz/fuzz/fuzz_$name
  [ -x "$exe" ] || { echo "no fuzz target for $seeds"; status=1; continue; }
  work=build/fuzz/corpus-$name
  mkdir -p "$work"
  echo "== fuzz_$name for ${seconds}s"
  if ! "$exe" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix=build/fuzz/crashes/"$name"- -print_final_stats=1 "$work" "$seeds" \
       2> "build/fuzz/$name.log"; then
    tail -40 "build/fuzz/$name.log"
    status=1
  fi
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb|^#[0-9]+.*DONE' "build/fuzz/$name.log" | tr '\n' ' '
  echo
done
exit $status
