#!/usr/bin/env bash
# Builds the timing programs in Release into build/bench and runs them all,
# each printing its figures beside its baseline from the same run. Not part of
# the tests. Run from the repository's root.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DBRINMOOR_WERROR=ON -DBRINMOOR_TESTS=OFF
cmake --build build/bench -j 2 --target core_bench table_bench export_bench terminal-simulator

build/bench/bench/core_bench
build/bench/bench/table_bench
build/bench/bench/export_bench
