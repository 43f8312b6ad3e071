#!/usr/bin/env bash
# Runs a command (a test suite) with a mark in its environment that every process it starts
# inherits, and fails when a process carrying the mark still runs after the command ended: a
# simulator, socat, a Python peer or a terminal server that a test left behind. Those found
# are listed, then ended, so that they cannot disturb what runs next.
# Usage: scripts/no-leftover-processes.sh COMMAND [ARG...]
set -uo pipefail
mark="TESSALY_SUITE_RUN=$$.$(date +%s%N)"
status=0
env "$mark" "$@" || status=$?

# The marked processes that still run (zombies have ended; they only wait to be collected).
leftovers() {
    local environ pid stat
    for environ in $(grep -lzxF -- "$mark" /proc/[0-9]*/environ 2>/dev/null); do
        pid=${environ#/proc/}
        pid=${pid%/environ}
        stat=$(cat "/proc/$pid/stat" 2>/dev/null) || continue
        stat=${stat##*) }
        [ "${stat%% *}" = Z ] && continue
        echo "$pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
    done
}

# Peers get their parent's death signal at once; give the last ones a moment to go.
left=
for _ in $(seq 1 50); do
    left=$(leftovers)
    [ -z "$left" ] && break
    sleep 0.1
done
if [ -n "$left" ]; then
    echo "Processes started by '$*' are still running after it ended:" >&2
    echo "$left" >&2
    while read -r pid _; do
        kill -KILL "$pid" 2>/dev/null || true
    done <<<"$left"
    [ "$status" -eq 0 ] && status=1
fi
exit "$status"
