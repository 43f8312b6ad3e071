#!/usr/bin/env bash
# Configures and builds one flavour of the tree: normal (Debug, the default), release
# (optimised, with the tests and benchmarks), asan, tsan, or windows (the console programs and
# the tests that need no Linux peer, cross-built with mingw-w64). Warnings are errors here.
# Usage: scripts/build.sh [normal|release|asan|tsan|windows]   (the build lands in build/<flavour>)
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-normal}
case "$flavour" in
    normal) extra=(-DCMAKE_BUILD_TYPE=Debug) ;;
    asan) extra=(-DCMAKE_BUILD_TYPE=Debug -DSANITIZE=asan) ;;
    tsan) extra=(-DCMAKE_BUILD_TYPE=Debug -DSANITIZE=tsan -DBUILD_DESKTOP=OFF) ;;
    release) extra=(-DCMAKE_BUILD_TYPE=Release -DBUILD_BENCH=ON) ;;
    windows) extra=(-DCMAKE_BUILD_TYPE=Release -DBUILD_DESKTOP=OFF -DBUILD_BENCH=OFF
                    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw-w64.cmake") ;;
    *) echo "unknown flavour: $flavour" >&2; exit 2 ;;
esac
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
# Paths relative to the tree, so that clones and work trees share cache hits.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
cmake -S . -B "build/$flavour" -G Ninja -DTESSALY_WERROR=ON "${extra[@]}" >/dev/null
cmake --build "build/$flavour" -j "$(nproc)"
