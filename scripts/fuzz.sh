#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UBSan) and runs each for a while.
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 60; CI runs a short pass)
# Any crash, leak or sanitizer report fails the run; the input that caused it is kept under
# build/fuzz/findings/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
bash scripts/install-deps.sh
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DSANITIZE=asan -DBUILD_FUZZ=ON -DBUILD_TESTING=OFF \
    -DBUILD_DESKTOP=OFF -DTESSALY_WERROR=ON >/dev/null
cmake --build build/fuzz -j "$(nproc)" --target fuzz_targets
status=0
for bin in build/fuzz/fuzz/fuzz_*; do
    name=$(basename "$bin")
    corpus=build/fuzz/corpus/$name
    findings=build/fuzz/findings/$name
    mkdir -p "$corpus" "$findings"
    seeds=fuzz/seeds/${name#fuzz_}
    dirs=("$corpus")
    [ -d "$seeds" ] && dirs+=("$seeds")
    echo "== $name (${seconds}s)"
    if ! "$bin" -max_total_time="$seconds" -artifact_prefix="$findings/" -print_final_stats=0 \
        "${dirs[@]}" >"build/fuzz/$name.log" 2>&1; then
        echo "FAILED: $name; see build/fuzz/$name.log and $findings/"
        tail -40 "build/fuzz/$name.log"
        status=1
    fi
done
exit $status
