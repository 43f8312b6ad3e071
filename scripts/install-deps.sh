#!/usr/bin/env bash
# Installs the system packages that building and testing need (Debian 12, as root). Idempotent:
# it asks apt only for what is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache pkg-config git
    libgtest-dev
    libncurses-dev
    libmodbus-dev
    python3 python3-pymodbus python3-serial
    socat mbpoll tmux
    clang libclang-rt-14-dev
    qt6-base-dev xvfb xauth
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages: ${missing[*]}; run as root to install them." >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The desktop tool's build and its screenshot run: Qt 6 Widgets and Test must be found by the
# build, and a private X server must start.
if ! pkg-config --exists Qt6Widgets Qt6Test; then
    echo "Qt 6 Widgets/Test development files are not usable (pkg-config Qt6Widgets Qt6Test)." >&2
    exit 1
fi
if ! xvfb-run -a true >/dev/null 2>&1; then
    echo "A private X server does not start (xvfb-run with Xvfb and xauth)." >&2
    exit 1
fi
