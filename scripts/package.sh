#!/usr/bin/env bash
# Builds the two Debian packages from the release build (cpack -G DEB, one package for each
# install component: tessaly-tools for the console programs, tessaly-desktop for TslTool) and
# checks them as a user would meet them: each package's dependencies (the console package takes
# no Qt), every program unpacked and run, the manual pages without groff warnings, the desktop
# entry and the AppStream metadata validated, and lintian without errors.
# Usage: scripts/package.sh   (the .deb files land in build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh release >/dev/null
rm -f build/release/tessaly-*.deb
(cd build/release && cpack -G DEB >/dev/null)
tools=$(ls build/release/tessaly-tools_*.deb)
desktop=$(ls build/release/tessaly-desktop_*.deb)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "package: $1" >&2
    exit 1
}

# Dependencies: what the programs link, and for the console package nothing of Qt.
for deb in "$tools" "$desktop"; do
    echo "package: $deb"
    echo "  Depends: $(dpkg-deb -f "$deb" Depends)"
done
tools_depends=$(dpkg-deb -f "$tools" Depends)
grep -qi "qt" <<<"$tools_depends" && fail "tessaly-tools depends on Qt: $tools_depends"
for lib in libncursesw6 libstdc++6; do
    grep -q "$lib" <<<"$tools_depends" || fail "tessaly-tools does not depend on $lib"
done
desktop_depends=$(dpkg-deb -f "$desktop" Depends)
for lib in libqt6widgets6 liblua5.1-0; do
    grep -q "$lib" <<<"$desktop_depends" || fail "tessaly-desktop does not depend on $lib"
done

# The programs, unpacked: each answers --version with its name and exits 0.
dpkg-deb -x "$tools" "$scratch/tools"
dpkg-deb -x "$desktop" "$scratch/desktop"
version=$(dpkg-deb -f "$tools" Version)
for program in tools/kestrl tools/veltsw tools/devsim desktop/tsltool; do
    name=${program#*/}
    out=$(QT_QPA_PLATFORM=offscreen "$scratch/${program%/*}/usr/bin/$name" --version) ||
        fail "unpacked $name --version failed"
    grep -q "^$name $version" <<<"$out" || fail "unpacked $name --version says: $out"
done
# KESTRL's help ends with status 1 like every run that forces nothing.
help=$("$scratch/tools/usr/bin/kestrl" -? || true)
grep -q "Usage is:" <<<"$help" || fail "unpacked kestrl -? failed"
help=$("$scratch/tools/usr/bin/devsim" --help)
grep -q "Usage: devsim" <<<"$help" || fail "unpacked devsim --help failed"
# TslTool starts and keeps running on the offscreen platform until it is stopped.
status=0
HOME="$scratch" TSLTOOL_SETTINGS="$scratch/tsltool.ini" QT_QPA_PLATFORM=offscreen \
    timeout 3 "$scratch/desktop/usr/bin/tsltool" >/dev/null 2>&1 || status=$?
[ "$status" -eq 124 ] || fail "unpacked tsltool did not keep running (status $status)"
echo "unpacked programs run: kestrl, veltsw, devsim, tsltool"

# Manual pages: one for each program, and groff warnings are errors.
for program in tools/kestrl tools/veltsw tools/devsim desktop/tsltool; do
    page="$scratch/${program%/*}/usr/share/man/man1/${program#*/}.1.gz"
    [ -f "$page" ] || fail "manual page ${program#*/}.1 is missing"
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "manual page ${program#*/}.1: $warnings"
done
echo "manual pages without warnings: kestrl.1, veltsw.1, devsim.1, tsltool.1"

# Desktop integration: the entry, the metadata and the icons at their sizes.
share="$scratch/desktop/usr/share"
desktop-file-validate "$share/applications/tsltool.desktop" || fail "tsltool.desktop is not valid"
appstreamcli validate --no-net --pedantic "$share"/metainfo/*.metainfo.xml >/dev/null ||
    fail "the AppStream metadata is not valid: $(appstreamcli validate --no-net "$share"/metainfo/*.metainfo.xml)"
[ -f "$share/icons/hicolor/scalable/apps/tsltool.svg" ] || fail "the SVG icon is missing"
for size in 48 256; do
    file "$share/icons/hicolor/${size}x${size}/apps/tsltool.png" | grep -q "PNG image data, $size x $size" ||
        fail "the ${size} px icon is missing or not $size x $size"
done
echo "desktop entry, AppStream metadata and icons valid"

# lintian: errors fail the step; the warnings left are listed in the README.
lintian --fail-on error --tag-display-limit 0 "$tools" "$desktop" || fail "lintian found errors"
echo "lintian: no errors"
