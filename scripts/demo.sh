#!/usr/bin/env bash
# Builds the tool, starts the terminal simulator on 127.0.0.1:8080 and then the
# tool in demo-run/ (out.csv and faces/ land there); the simulator stops when
# the window closes.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$(nproc)" --target brinmoor terminal-simulator

port=8080
log=$(mktemp)
build/release/simulator/terminal-simulator --port "$port" --persons 40 >"$log" 2>&1 &
simulator=$!
trap 'kill "$simulator" 2>/dev/null || true; wait "$simulator" 2>/dev/null || true; rm -f "$log"' EXIT

# It prints "listening on 127.0.0.1:PORT" once it accepts connections, and
# exits at once when it cannot listen.
for _ in $(seq 100); do
  grep -q '^listening on' "$log" && break
  if ! kill -0 "$simulator" 2>/dev/null; then
    echo "demo: the terminal simulator could not listen on 127.0.0.1:$port" \
         "(is the port taken by another program?):" >&2
    cat "$log" >&2
    exit 1
  fi
  sleep 0.1
done
if ! grep -q '^listening on' "$log"; then
  echo "demo: the terminal simulator did not start listening on 127.0.0.1:$port" >&2
  exit 1
fi

mkdir -p demo-run/faces
echo "demo: type 127.0.0.1:$port into the field and press CSV書き出し;" \
     "the files appear in demo-run/out.csv and demo-run/faces/"
cd demo-run
../build/release/app/brinmoor
