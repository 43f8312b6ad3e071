#!/usr/bin/env bash
# The main job on the bundled default: builds the suite, starts the device simulator on
# 127.0.0.1 and opens KESTRL on it. Arguments go to KESTRL in place of the default: on a
# terminal the interactive register viewer of unit 1, else a forced write of register 100.
#   scripts/demo.sh --tsltool   the desktop tool (needs a display) with three windows already
#                               connected to the simulator: Modbus TCP, RTU on COM8:, Sy/Max
#                               on COM10: (COM9: is Modbus ASCII, in its recent connections)
#   scripts/demo.sh --veltsw    VELTSW on the terminal, set up for the simulator's Modbus TCP
# In all three, holding register 1 of the simulator counts up ten times a second.
# DEMO_BUILD=normal (or another flavour of scripts/build.sh) runs that build instead of release.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=kestrl
case "${1:-}" in
    --tsltool) mode=tsltool; shift ;;
    --veltsw) mode=veltsw; shift ;;
esac
if [ "$mode" = tsltool ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "tsltool needs a display (DISPLAY or WAYLAND_DISPLAY is not set)." >&2
    exit 1
fi
if [ "$mode" = veltsw ] && ! { [ -t 0 ] && [ -t 1 ]; }; then
    echo "veltsw needs a terminal." >&2
    exit 1
fi
bash scripts/install-deps.sh
flavour=${DEMO_BUILD:-release}
bash scripts/build.sh "$flavour" >/dev/null
bin=$PWD/build/$flavour
port=${DEVSIM_PORT:-1502}
scratch=$(mktemp -d)
pids=()
stop_all() {
    [ ${#pids[@]} -gt 0 ] && { kill "${pids[@]}" 2>/dev/null || true; wait "${pids[@]}" 2>/dev/null || true; }
    rm -rf "$scratch"
}
trap stop_all EXIT
wait_for_port() {
    for _ in $(seq 1 100); do
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
        sleep 0.05
    done
    return 1
}

if [ "$mode" != kestrl ]; then
    # One simulator for every connection, so that all windows show the same memory: TCP, then
    # pseudo-terminals for RTU, ASCII and Sy/Max (drop 1), each printing its path on a line.
    lines=$scratch/listeners
    "$bin/tools/devsim/devsim" --tcp "127.0.0.1:$port" --rtu pty --ascii pty --symax pty \
        --tick 4x:1 >"$lines" &
    pids+=($!)
    for _ in $(seq 1 100); do
        [ "$(wc -l <"$lines")" -ge 4 ] && break
        sleep 0.05
    done
    if [ "$(wc -l <"$lines")" -lt 4 ]; then
        echo "The simulator did not start (is port $port taken? set DEVSIM_PORT)." >&2
        exit 1
    fi
    COM8=$(sed -n 2p "$lines")
    COM9=$(sed -n 3p "$lines")
    COM10=$(sed -n 4p "$lines")
    export COM8 COM9 COM10
    echo "Simulator: Modbus TCP on 127.0.0.1:$port, Modbus RTU on COM8: ($COM8)," \
        "Modbus ASCII on COM9: ($COM9), Sy/Max on COM10: ($COM10);" \
        "holding register 1 counts up."
fi

if [ "$mode" = tsltool ]; then
    # The demo's own settings and desktop file, kept between runs: the user's settings are
    # never touched, and Open Recent offers the four simulator connections next time too.
    demo=build/demo
    mkdir -p "$demo"
    export TSLTOOL_SETTINGS=$PWD/$demo/tsltool.ini
    "$bin/tools/demo/tsltool_demo_desktop" "$demo/simulator.tsd" "$port"
    echo "TslTool's settings for this demo: $TSLTOOL_SETTINGS"
    status=0
    "$bin/desktop/ui/tsltool" "$demo/simulator.tsd" || status=$?
    echo "tsltool exit status: $status"
    exit 0
fi

if [ "$mode" = veltsw ]; then
    # VELTSW reads VELTSW.STP in the directory it starts in: a scratch one with a setup for
    # the simulator.
    mkdir "$scratch/veltsw"
    "$bin/tools/demo/veltsw_demo_setup" "$scratch/veltsw/VELTSW.STP" "$port"
    status=0
    (cd "$scratch/veltsw" && exec "$bin/veltsw/veltsw") || status=$?
    echo "VELTSW exit status: $status"
    exit 0
fi

dump=$scratch/dump
"$bin/tools/devsim/devsim" --tcp "127.0.0.1:$port" --dump "$dump" --tick 4x:1 &
sim=$!
pids+=($sim)
wait_for_port || true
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
