#!/usr/bin/env bash
# Installs the system packages that building and testing need (Debian 12, as root), then proves
# each piece by using it: a package that is installed but cannot be used (a module that does not
# import, a library that does not link) is named here rather than found by a failing test.
# Idempotent: apt is asked only for what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    build-essential cmake ninja-build ccache pkg-config git dpkg-dev file
    libgtest-dev
    libncurses-dev
    libmodbus-dev
    python3 python3-pymodbus python3-serial python3-serial-asyncio
    socat mbpoll tmux
    clang libclang-rt-14-dev
    qt6-base-dev qt6-charts-dev libqt6opengl6-dev xvfb xauth libxcb1-dev
    liblua5.1-0-dev
    g++-mingw-w64-x86-64-posix googletest wine wine64
    man-db lintian desktop-file-utils appstream librsvg2-bin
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

# Proof by use, once for each version of this script: the stamp under build/ records a pass.
stamp=build/.deps-proven
mkdir -p build
sum=$(sha256sum "$0" | cut -d' ' -f1)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$sum" ]; then
    exit 0
fi
failed=0
fail() {
    echo "install-deps: $1" >&2
    failed=1
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

for tool in cmake ninja ccache pkg-config git g++ clang socat mbpoll tmux Xvfb dpkg-shlibdeps \
    x86_64-w64-mingw32-g++-posix wine wineboot wineserver man lintian desktop-file-validate \
    appstreamcli rsvg-convert; do
    command -v "$tool" >/dev/null 2>&1 || fail "the command '$tool' is missing"
done
socat -V >/dev/null 2>&1 || fail "socat does not run"
mbpoll -V >/dev/null 2>&1 || mbpoll -h >/dev/null 2>&1 || fail "mbpoll does not run"
tmux -V >/dev/null 2>&1 || fail "tmux does not run"

# The package step's checks: manual pages through man and groff, the desktop entry, the AppStream
# metadata, the icons rendered from their SVG, and lintian on a small package of its own.
LC_ALL=C.UTF-8 man --warnings -l man/kestrl.1 >/dev/null 2>"$scratch/man.err" && [ ! -s "$scratch/man.err" ] ||
    fail "man cannot format a manual page: $(head -1 "$scratch/man.err")"
desktop-file-validate packaging/tsltool.desktop >/dev/null 2>&1 || fail "desktop-file-validate does not run"
appstreamcli validate --no-net packaging/*.metainfo.xml >/dev/null 2>&1 || fail "appstreamcli does not run"
rsvg-convert -w 48 -h 48 packaging/icons/tsltool.svg -o "$scratch/icon.png" 2>/dev/null &&
    file "$scratch/icon.png" | grep -q "48 x 48" || fail "rsvg-convert cannot render the icon"
mkdir -p "$scratch/deb/DEBIAN"
printf 'Package: probe\nVersion: 1\nArchitecture: all\nMaintainer: Probe <probe@example.com>\nDescription: probe\n' \
    >"$scratch/deb/DEBIAN/control"
dpkg-deb --root-owner-group -b "$scratch/deb" "$scratch/probe.deb" >/dev/null 2>&1 &&
    lintian --fail-on none "$scratch/probe.deb" 2>/dev/null | grep -q "no-copyright-file" ||
    fail "lintian does not check a package"

# The tests run pymodbus with the system interpreter (another python3 may come first on PATH).
/usr/bin/python3 - <<'PY' 2>"$scratch/py.err" || fail "pymodbus cannot be used by /usr/bin/python3: $(tail -1 "$scratch/py.err")"
import pymodbus.server, pymodbus.client, serial, serial_asyncio
PY

cat >"$scratch/modbus.c" <<'C'
#include <modbus.h>
int main(void) { modbus_t *c = modbus_new_tcp("127.0.0.1", 502); modbus_free(c); return 0; }
C
gcc "$scratch/modbus.c" -o "$scratch/modbus" $(pkg-config --cflags --libs libmodbus) 2>"$scratch/cc.err" ||
    fail "libmodbus does not link: $(head -1 "$scratch/cc.err")"

cat >"$scratch/gtest.cpp" <<'C'
#include <gtest/gtest.h>
TEST(Probe, Links) { EXPECT_EQ(1, 1); }
C
g++ -std=c++20 "$scratch/gtest.cpp" -o "$scratch/gtest" -lgtest -lgtest_main -pthread 2>"$scratch/cc.err" ||
    fail "GoogleTest does not link: $(head -1 "$scratch/cc.err")"

cat >"$scratch/curses.c" <<'C'
#define _XOPEN_SOURCE_EXTENDED 1
#include <ncursesw/curses.h>
int main(void) { return curses_version() ? 0 : 1; }
C
gcc "$scratch/curses.c" -o "$scratch/curses" $(pkg-config --cflags --libs ncursesw) 2>"$scratch/cc.err" ||
    fail "ncursesw does not link: $(head -1 "$scratch/cc.err")"

cat >"$scratch/lua.cpp" <<'C'
#include <lua.hpp>
int main() { lua_State* L = luaL_newstate(); luaL_openlibs(L); lua_close(L); return 0; }
C
g++ "$scratch/lua.cpp" -o "$scratch/lua" $(pkg-config --cflags --libs lua5.1-c++) 2>"$scratch/cc.err" ||
    fail "Lua 5.1 (C++ build) does not link: $(head -1 "$scratch/cc.err")"

cat >"$scratch/qt.cpp" <<'C'
#include <QApplication>
#include <QtTest/QTest>
#include <QWidget>
int main(int argc, char** argv) {
    QApplication a(argc, argv);
    QWidget w;
    w.show();
    QTest::qWait(1);
    return w.isVisible() ? 0 : 1;
}
C
g++ -std=c++17 -fPIC "$scratch/qt.cpp" -o "$scratch/qt" $(pkg-config --cflags --libs Qt6Widgets Qt6Test) \
    2>"$scratch/cc.err" || fail "Qt 6 Widgets and Test do not link: $(head -1 "$scratch/cc.err")"
[ -x "$scratch/qt" ] && ! QT_QPA_PLATFORM=offscreen "$scratch/qt" >/dev/null 2>&1 &&
    fail "a Qt 6 program does not start on the offscreen platform"

# TslTool's trend plot draws with Qt Charts: a chart with a line series renders into an image.
cat >"$scratch/charts.cpp" <<'C'
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QLineSeries>
int main(int argc, char** argv) {
    QApplication a(argc, argv);
    auto* series = new QLineSeries;
    series->append(0, 1);
    series->append(1, 2);
    auto* chart = new QChart;
    chart->addSeries(series);
    chart->createDefaultAxes();
    QChartView view(chart);
    view.resize(200, 100);
    return view.grab().isNull() || chart->series().size() != 1 ? 1 : 0;
}
C
g++ -std=c++17 -fPIC "$scratch/charts.cpp" -o "$scratch/charts" $(pkg-config --cflags --libs Qt6Charts Qt6Widgets) \
    2>"$scratch/cc.err" || fail "Qt 6 Charts does not link: $(head -1 "$scratch/cc.err")"
[ -x "$scratch/charts" ] && ! QT_QPA_PLATFORM=offscreen "$scratch/charts" >/dev/null 2>&1 &&
    fail "a Qt 6 Charts program does not draw on the offscreen platform"

# The X key test sends key events through the X server with xcb.
cat >"$scratch/xcb.c" <<'C'
#include <xcb/xcb.h>
int main(void) { xcb_connection_t *c = xcb_connect(":nodisplay", 0); xcb_disconnect(c); return 0; }
C
gcc "$scratch/xcb.c" -o "$scratch/xcb" $(pkg-config --cflags --libs xcb) 2>"$scratch/cc.err" ||
    fail "libxcb does not link: $(head -1 "$scratch/cc.err")"

clang -fsanitize=fuzzer -x c - -o "$scratch/fuzz" 2>"$scratch/cc.err" <<'C' || fail "clang's libFuzzer does not link: $(head -1 "$scratch/cc.err")"
#include <stddef.h>
#include <stdint.h>
int LLVMFuzzerTestOneInput(const uint8_t *d, size_t n) { (void)d; (void)n; return 0; }
C

# The Windows cross build: a statically linked GoogleTest program, built from Debian's GoogleTest
# sources by the cross compiler, with threads and Winsock, runs and passes under wine in a prefix
# of its own (made and removed here).
cat >"$scratch/win.cpp" <<'C'
#include <gtest/gtest.h>
#include <winsock2.h>
#include <thread>
TEST(Cross, WinsockAndThreads) {
    WSADATA d;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &d), 0);
    int v = 0;
    std::thread t([&] { v = 42; });
    t.join();
    WSACleanup();
    EXPECT_EQ(v, 42);
}
C
gtest_src=/usr/src/googletest/googletest
if x86_64-w64-mingw32-g++-posix -std=c++20 -I"$gtest_src/include" -I"$gtest_src" "$scratch/win.cpp" \
    "$gtest_src/src/gtest-all.cc" "$gtest_src/src/gtest_main.cc" -o "$scratch/win.exe" -static \
    -lws2_32 2>"$scratch/cc.err"; then
    WINEPREFIX="$scratch/wine" WINEDEBUG=-all timeout 180 wine "$scratch/win.exe" >/dev/null 2>&1 ||
        fail "a cross-built Windows test program does not run and pass under wine"
    WINEPREFIX="$scratch/wine" timeout 20 wineserver -k 2>/dev/null || true
else
    fail "the mingw-w64 cross compiler cannot build GoogleTest's sources into a Windows program: $(head -1 "$scratch/cc.err")"
fi

if [ "$failed" -ne 0 ]; then
    echo "install-deps: the pieces above are missing or broken; install them and run again." >&2
    exit 1
fi
echo "$sum" >"$stamp"
