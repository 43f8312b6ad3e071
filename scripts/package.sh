#!/usr/bin/env bash
# Builds the Debian package from the release build (cpack -G DEB), unpacks it into a scratch
# directory and runs the unpacked programs, so a package whose programs cannot start fails here.
# Usage: scripts/package.sh   (the .deb lands in build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh release >/dev/null
(cd build/release && cpack -G DEB >/dev/null)
deb=$(ls -t build/release/tessaly-tools_*.deb | head -1)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
echo "package: $deb"
dpkg-deb -f "$deb" Depends
# KESTRL's help ends with status 1 like every run that forces nothing.
help=$("$root/usr/bin/kestrl" -? || true)
grep -q "Usage is:" <<<"$help" || { echo "unpacked kestrl -? failed" >&2; exit 1; }
help=$("$root/usr/bin/devsim" --help)
grep -q "Usage: devsim" <<<"$help" || { echo "unpacked devsim --help failed" >&2; exit 1; }
for page in kestrl devsim; do
    [ -f "$root/usr/share/man/man1/$page.1.gz" ] || [ -f "$root/usr/share/man/man1/$page.1" ] ||
        { echo "manual page $page.1 is missing" >&2; exit 1; }
done
echo "unpacked programs run: kestrl, devsim"
