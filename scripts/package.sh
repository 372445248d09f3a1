#!/usr/bin/env bash
# Builds the Debian package quorvel_<version>_amd64.deb from this checkout:
# installs what is missing, builds the programs in a Release tree
# build-package/ with Debian's hardening flags, makes the package with CPack
# and checks it with lintian. Prints the package's path on the last line.
#
#   bash scripts/package.sh
#   sudo apt-get install ./build-package/quorvel_*_amd64.deb
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
"$repo/scripts/install-deps.sh"

build="$repo/build-package"
# Debian's hardening flags (stack protector, fortified functions, read-only
# relocations bound at start).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null

# The programs and their data files, not the tests.
cmake --build "$build" --target quorvel-installed

rm -f "$build"/quorvel_*.deb
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/quorvel_*_amd64.deb)

# lintian exits non-zero on errors; its warnings are shown but pass.
lintian --info --tag-display-limit 0 "$deb" 2> >(grep -v 'root privileges' >&2)
echo "$deb"
