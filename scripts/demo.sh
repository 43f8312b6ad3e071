#!/usr/bin/env bash
# The main job on the bundled default: builds the suite, starts the device simulator on
# 127.0.0.1 and opens KESTRL on it. Arguments go to KESTRL in place of the default: on a
# terminal the interactive register viewer of unit 1, else a forced write of register 100.
# "scripts/demo.sh --tsltool" opens the desktop tool on the simulator instead (needs a display).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh release >/dev/null
bin=build/release
port=${DEVSIM_PORT:-1502}
dump=$(mktemp)
"$bin/tools/devsim/devsim" --tcp "127.0.0.1:$port" --dump "$dump" &
sim=$!
trap 'kill $sim 2>/dev/null || true; wait $sim 2>/dev/null || true; rm -f "$dump"' EXIT
for _ in $(seq 1 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.05
done
# "--tsltool": the desktop tool instead of KESTRL, where a display exists, on the same
# simulator over TCP plus serial simulators on pseudo-terminals named COM8: (RTU),
# COM9: (ASCII) and COM10: (Sy/Max, drop 1) in its port lists.
if [ "${1:-}" = "--tsltool" ]; then
    if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
        echo "tsltool needs a display (DISPLAY or WAYLAND_DISPLAY is not set)." >&2
        exit 1
    fi
    lines=$(mktemp)
    "$bin/tools/devsim/devsim" --rtu pty --ascii pty --symax pty >"$lines" &
    serial=$!
    trap 'kill $sim $serial 2>/dev/null || true; wait $sim $serial 2>/dev/null || true; rm -f "$dump" "$lines"' EXIT
    for _ in $(seq 1 100); do
        [ "$(wc -l <"$lines")" -ge 3 ] && break
        sleep 0.05
    done
    COM8=$(sed -n 1p "$lines")
    COM9=$(sed -n 2p "$lines")
    COM10=$(sed -n 3p "$lines")
    export COM8 COM9 COM10
    echo "Simulator: Modbus TCP on 127.0.0.1:$port, Modbus RTU on COM8: ($COM8)," \
        "Modbus ASCII on COM9: ($COM9), Sy/Max on COM10: ($COM10)"
    echo "In tsltool: File > Open Connection, then a page's Connect."
    status=0
    "$bin/desktop/ui/tsltool" || status=$?
    echo "tsltool exit status: $status"
    exit 0
fi
# Unit 1; by default the register viewer on a terminal, else force holding register 100 to
# 1234 and show that the device has it.
if [ $# -eq 0 ]; then
    if [ -t 0 ] && [ -t 1 ]; then
        set -- 1
    else
        set -- 1 -F100=1234
    fi
fi
status=0
"$bin/kestrl/kestrl" "127.0.0.1:$port" "$@" || status=$?
echo "KESTRL exit status: $status"
kill $sim
wait $sim 2>/dev/null || true
echo "Holding register 100 in the simulator after the run:"
grep -E '^4x:100=' "$dump" || echo "4x:100=0"
