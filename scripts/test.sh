#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite.
# Usage: scripts/test.sh [release|normal|asan|tsan]   (tsan runs the tests labelled "threaded")
# The default is the optimised build, as a package is built; asan and tsan are Debug builds.
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-release}
bash scripts/install-deps.sh
bash scripts/build.sh "$flavour"
args=(--output-on-failure -j 2)
if [ "$flavour" = tsan ]; then
    export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
    args+=(-L threaded)
fi
if [ "$flavour" = asan ]; then
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
fi
ctest --test-dir "build/$flavour" "${args[@]}"
