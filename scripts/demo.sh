#!/usr/bin/env bash
# The main job on the bundled default: builds the suite, starts the device simulator on
# 127.0.0.1 and opens KESTRL on it. Arguments go to KESTRL in place of the default: on a
# terminal the interactive register viewer of unit 1, else a forced write of register 100.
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
