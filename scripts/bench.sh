#!/usr/bin/env bash
# Runs every benchmark in one go on a release build and prints the figures the README quotes:
#   1. the desktop engine's ModBusTCP (1 and 8 in flight) against a libmodbus client loop, and
#      pollDevice refreshing 1000 registers from devsim (1 and 8 in flight) against a libmodbus
#      loop, with client CPU per refresh;
#   2. the link library's Read4X against a libmodbus client loop, and devsim against a libmodbus
#      server;
#   3. Modbus RTU on a line devsim emulates on a pty at 9600, 19200 and 115200 baud: the link
#      library, the desktop engine's ModBusRTU and libmodbus's RTU client against the line's
#      physical limit;
#   4. TslTool's frame with eight and with 31 register editors polling devsim: CPU share and
#      memory;
#   5. KESTRL's viewer polling devsim: CPU share and peak resident memory.
# Every benchmark alternates its contenders in short rounds (at least seven) and reports each
# ratio as the median of the per-round ratios with their spread, plus client CPU per request.
# Usage: scripts/bench.sh [SECONDS_PER_ROUND] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
duration=${1:-0.5}
rounds=${2:-7}
if [ "$rounds" -lt 7 ]; then rounds=7; fi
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
echo "== Modbus RTU on an emulated line"
# Longer rounds: at 9600 baud a poll takes 69 ms.
"$bin/bench/serial_rtu_bench" "$(awk -v d="$duration" 'BEGIN {print (d < 0.8 ? 0.8 : d)}')" "$rounds"
echo

echo "== TslTool: eight register editors polling 100 holding registers each from devsim"
xvfb-run -a -s "-screen 0 1280x900x24" "$bin/bench/tsltool_windows_bench" 10 8 2>/dev/null
echo "== TslTool: 31 register editors polling 100 holding registers each from devsim"
xvfb-run -a -s "-screen 0 1280x900x24" "$bin/bench/tsltool_windows_bench" 10 31 2>/dev/null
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
