#!/usr/bin/env bash
# Runs every benchmark in one go on a release build and prints the figures the README quotes:
#   1. the desktop engine's ModBusTCP (1 and 8 in flight) against a libmodbus client loop, and
#      pollDevice refreshing 1000 registers from devsim against a libmodbus loop;
#   2. the link library's Read4X against a libmodbus client loop, and devsim against a libmodbus
#      server;
#   3. KESTRL's viewer polling devsim: CPU share and peak resident memory.
# Usage: scripts/bench.sh [SECONDS_PER_ROUND] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
duration=${1:-1.5}
rounds=${2:-3}
bash scripts/install-deps.sh
bash scripts/build.sh release >/dev/null
bin=build/release

echo "== Desktop engine"
"$bin/bench/engine_tcp_bench" "$duration" "$rounds"
echo
echo "== Desktop engine: pollDevice refreshing 1000 registers from devsim"
"$bin/bench/poll_device_bench" "$duration" "$rounds"
echo
echo "== Link library and simulator"
"$bin/bench/link_tcp_bench" "$duration" "$rounds"
echo

echo "== KESTRL polling devsim (20 holding registers, status words and module id)"
out=$(mktemp)
"$bin/tools/devsim/devsim" --tcp 127.0.0.1:0 >"$out" &
sim=$!
server=tmux-bench-$$
trap 'tmux -L "$server" kill-server 2>/dev/null || true; kill $sim 2>/dev/null || true; rm -f "$out"' EXIT
for _ in $(seq 1 100); do grep -q ' on ' "$out" && break; sleep 0.05; done
port=$(sed -n 's/.*:\([0-9]*\)$/\1/p' "$out" | head -1)
tmux -L "$server" new-session -d -x 80 -y 25 "$bin/kestrl/kestrl 127.0.0.1:$port 1"
pid=$(tmux -L "$server" list-panes -F '#{pane_pid}')
sleep 1
ticks=$(getconf CLK_TCK)
read -r u0 s0 < <(awk '{print $14, $15}' "/proc/$pid/stat")
sleep 3
read -r u1 s1 < <(awk '{print $14, $15}' "/proc/$pid/stat")
hwm=$(awk '/VmHWM/ {print $2, $3}' "/proc/$pid/status")
cpu=$(awk -v a="$((u1 + s1 - u0 - s0))" -v t="$ticks" 'BEGIN {printf "%.0f", 100 * a / t / 3}')
echo "KESTRL CPU while polling: ${cpu}% of one core; peak resident memory: $hwm"
