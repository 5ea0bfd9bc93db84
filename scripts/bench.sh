#!/usr/bin/env bash
# Builds the timing programs in Release into build/bench (and the export of an
# earlier commit into build/bench-before) and runs them all,
# each printing its figures beside its baseline from the same run. Not part of
# the tests. Run from the repository's root.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DBRINMOOR_WERROR=ON -DBRINMOOR_TESTS=OFF
cmake --build build/bench -j 2 --target core_bench table_bench export_bench window_bench cli_bench wire_bench \
  export_run_child terminal-simulator brinmoor-export dated_bench dated_run_child verify_bench \
  roster_bench review_bench

# export_bench and wire_bench run the exports of an earlier commit by turns
# with today's: the last one whose export still ran on the window's thread,
# unless told otherwise. bench/before builds that commit's tree with today's
# export_run_child, which drives its window and its core export.
before_commit=${BRINMOOR_BENCH_BEFORE:-3831ea1}
before=build/bench-before
rm -rf "$before/src"
mkdir -p "$before/src"
git archive "$before_commit" | tar -x -C "$before/src"
cmake -S bench/before -B "$before/build" -DCMAKE_BUILD_TYPE=Release \
  -DBRINMOOR_BEFORE_SOURCE="$PWD/$before/src"
cmake --build "$before/build" -j 2 --target export_bench before_run_child

# dated_bench times today's --dated runs against the program of the commit
# before each run was flushed to the disk and given its manifest.
dated_before_commit=${BRINMOOR_DATED_BENCH_BEFORE:-917fb40}
dated_before=build/bench-dated-before
rm -rf "$dated_before/src"
mkdir -p "$dated_before/src"
git archive "$dated_before_commit" | tar -x -C "$dated_before/src"
cmake -S "$dated_before/src" -B "$dated_before/build" -DCMAKE_BUILD_TYPE=Release -DBRINMOOR_TESTS=OFF
cmake --build "$dated_before/build" -j 2 --target brinmoor-export

build/bench/bench/core_bench
build/bench/bench/table_bench
build/bench/bench/export_bench --before "$before/build/earlier/bench/export_bench"
build/bench/bench/window_bench
build/bench/bench/cli_bench
build/bench/bench/wire_bench --before "$before/build/export_run_child"
# Into a folder that an export filled before: every picture replaced, or none.
build/bench/bench/wire_bench --before "$before/build/export_run_child" --folder changed
build/bench/bench/wire_bench --before "$before/build/export_run_child" --folder unchanged
build/bench/bench/dated_bench --before "$dated_before/build/cli/brinmoor-export"
build/bench/bench/verify_bench
build/bench/bench/roster_bench
build/bench/bench/review_bench
