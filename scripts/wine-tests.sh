#!/usr/bin/env bash
# The Windows build under wine: the cross-built unit tests, then the Windows programs against
# the Linux ones (kestrl.exe forcing a register in the Linux simulator over TCP, the Linux
# kestrl forcing one in devsim.exe over TCP, kestrl.exe over Modbus RTU and Sy/Max on a COM port
# that wine maps to a pseudo-terminal of the Linux simulator). Every value written is read back
# from the simulator's memory. One wine prefix is made for the run, under build/.
# Usage: scripts/wine-tests.sh   (after scripts/build.sh windows; the Linux programs come from
# build/release, or LINUX_BUILD=build/<flavour>, and are built when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
win=$root/build/windows
linux=$root/${LINUX_BUILD:-build/release}
if [ ! -x "$linux/kestrl/kestrl" ] || [ ! -x "$linux/tools/devsim/devsim" ]; then
    bash scripts/build.sh "$(basename "$linux")"
fi
for exe in kestrl/kestrl.exe tools/devsim/devsim.exe veltsw/veltsw.exe; do
    [ -f "$win/$exe" ] || { echo "wine-tests: $win/$exe is missing: run scripts/build.sh windows" >&2; exit 1; }
done

export WINEPREFIX=$root/build/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    timeout 20 wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "wine-tests: FAILED: $1" >&2
    for f in "$work"/*.out; do [ -s "$f" ] && { echo "--- $(basename "$f")"; cat "$f"; }; done >&2
    exit 1
}

echo "wine-tests: making the wine prefix $WINEPREFIX"
rm -rf "$WINEPREFIX"
timeout 180 wineboot -i >"$work/wineboot.out" 2>&1 || fail "wineboot could not make the prefix"
# One server for the whole run (ended by cleanup), so that each program starts quickly.
timeout 10 wineserver -p || true

# Waits up to $3 seconds until file $1 has a line matching $2; prints the line.
wait_line() {
    local i
    for ((i = 0; i < $3 * 10; i++)); do
        if grep -m1 -E "$2" "$1" 2>/dev/null; then return 0; fi
        sleep 0.1
    done
    return 1
}

# Starts a program in the background with its output in $work/$1.out; its pid in $last_pid.
start() {
    local name=$1
    shift
    "$@" >"$work/$name.out" 2>&1 &
    last_pid=$!
    pids+=("$last_pid")
}

# Stops a process with signal $2 and waits up to 20 s for it (then kills it); its exit status
# in $stop_status.
stop() {
    local i rc=0
    kill "-$2" "$1" 2>/dev/null || true
    for ((i = 0; i < 200; i++)); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$1" 2>/dev/null && kill -KILL "$1" 2>/dev/null
    wait "$1" 2>/dev/null || rc=$?
    stop_status=$rc
    local kept=()
    for p in "${pids[@]}"; do [ "$p" = "$1" ] || kept+=("$p"); done
    pids=("${kept[@]}")
}

# 1. The unit tests, each program once under wine.
echo "wine-tests: the cross-built unit tests"
ctest --test-dir "$win" --output-on-failure -j 2 || fail "unit tests under wine"

# The console device on the Win32 console needs a console, which wine makes on a terminal:
# script(1) gives it one.
echo "wine-tests: the Win32 console device on a terminal"
timeout 120 script -qec "wine '$win/tests/platform_tests.exe' --gtest_filter='Win32ConsoleTest.*' \
    --gtest_output=xml:'Z:$work/console.xml'" /dev/null >"$work/console_device.out" 2>&1 ||
    fail "the console device tests failed on a terminal"
grep -q 'tests="2" failures="0" disabled="0" skipped="0" errors="0"' "$work/console.xml" ||
    fail "the console device tests did not all run on a terminal: $(grep -m1 '<testsuites' "$work/console.xml")"
echo "wine-tests: ok: keys and drawing on the Win32 console"

# Checks that the dump file $1 of a stopped Linux simulator holds line $2.
expect_dump() {
    grep -qx "$2" "$1" 2>/dev/null || fail "$3: the simulator's memory has no \"$2\" ($(tr '\n' ' ' <"$1" 2>/dev/null))"
    echo "wine-tests: ok: $3 ($2 in the simulator's memory)"
}

# 2. kestrl.exe -F against the Linux simulator over Modbus TCP.
echo "wine-tests: kestrl.exe -F100=1234 against the Linux devsim over TCP"
start devsim_tcp "$linux/tools/devsim/devsim" --tcp 127.0.0.1:0 --dump "$work/tcp.dump"
sim=$last_pid
line=$(wait_line "$work/devsim_tcp.out" 'on 127\.0\.0\.1:[0-9]+' 20) || fail "the Linux devsim did not start"
port=${line##*:}
timeout 60 wine "$win/kestrl/kestrl.exe" "127.0.0.1:$port" 1 -F100=1234 >"$work/kestrl_tcp.out" 2>&1 ||
    fail "kestrl.exe -F over TCP exited $?"
stop "$sim" TERM
expect_dump "$work/tcp.dump" "4x:100=1234" "kestrl.exe wrote over TCP"

# 3. The Linux kestrl -F against devsim.exe over Modbus TCP, read back with mbpoll.
echo "wine-tests: the Linux kestrl -F101=4321 against devsim.exe over TCP"
start devsim_exe wine "$win/tools/devsim/devsim.exe" --tcp 127.0.0.1:0 --dump "$work/exe.dump"
sim=$last_pid
line=$(wait_line "$work/devsim_exe.out" 'on 127\.0\.0\.1:[0-9]+' 60) || fail "devsim.exe did not start under wine"
port=$(echo "$line" | tr -d '\r')
port=${port##*:}
timeout 30 "$linux/kestrl/kestrl" "127.0.0.1:$port" 1 -F101=4321 >"$work/kestrl_linux.out" 2>&1 ||
    fail "the Linux kestrl -F against devsim.exe exited $?"
timeout 30 mbpoll -m tcp -p "$port" -a 1 -t 4 -r 101 -c 1 -1 127.0.0.1 >"$work/mbpoll.out" 2>&1 ||
    fail "mbpoll could not read devsim.exe"
grep -q '^\[101\]:[[:space:]]*4321' "$work/mbpoll.out" || fail "devsim.exe does not hold 4321 in 4x:101"
echo "wine-tests: ok: the Linux kestrl wrote devsim.exe over TCP (mbpoll reads 4321)"
# SIGINT reaches a program under wine as Ctrl+C: devsim.exe stops and writes its dump.
stop "$sim" INT
[ "$stop_status" -eq 0 ] || fail "devsim.exe did not stop cleanly on Ctrl+C (status $stop_status)"
expect_dump "$work/exe.dump" "4x:101=4321" "devsim.exe stopped on Ctrl+C and wrote its dump"

# 4. kestrl.exe on COM5, which wine maps to a pseudo-terminal of the Linux simulator.
serial_case() {
    local name=$1 listener=$2 value=$3
    shift 3
    echo "wine-tests: kestrl.exe ${*:+$* }-F102=$value on COM5 (the Linux devsim $listener on a pty)"
    start "devsim_$name" "$linux/tools/devsim/devsim" "$listener" pty --dump "$work/$name.dump"
    sim=$last_pid
    pty=$(wait_line "$work/devsim_$name.out" '^/dev/' 20) || fail "the Linux devsim made no pty"
    ln -sfn "$pty" "$WINEPREFIX/dosdevices/com5"
    timeout 60 wine "$win/kestrl/kestrl.exe" COM5:9600,E,8,1 1 "$@" "-F102=$value" \
        >"$work/kestrl_$name.out" 2>&1 || fail "kestrl.exe $name on COM5 exited $?"
    stop "$sim" TERM
    expect_dump "$work/$name.dump" "4x:102=$value" "kestrl.exe wrote over $name on COM5"
}
serial_case rtu --rtu 777 -B
serial_case symax --symax 888

echo "wine-tests: all checks passed"
