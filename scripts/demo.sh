#!/usr/bin/env bash
# The main job on the bundled default: builds the suite, starts the device simulator on
# 127.0.0.1 and opens KESTRL on it. Extra arguments go to KESTRL.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh normal >/dev/null
bin=build/normal
if [ ! -x "$bin/tools/devsim/devsim" ]; then
    "$bin/kestrl/kestrl" -? || true
    exit 0
fi
port=${DEVSIM_PORT:-1502}
"$bin/tools/devsim/devsim" --tcp "127.0.0.1:$port" &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.05
done
"$bin/kestrl/kestrl" "127.0.0.1:$port" 1 "$@"
