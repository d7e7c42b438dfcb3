#!/usr/bin/env bash
# Builds the release program for one deployment and its Debian package.
# Usage: scripts/package.sh DEPLOYMENT_FILE [OUTPUT_DIR]
#   QORVEL_PACKAGE_CONTACT  the maintainer's e-mail address (default: the one below)
#   QORVEL_PACKAGE_BUILD    build folder (default: build/package)
# Prints the path of the .deb on its last line.
set -euo pipefail
cd "$(dirname "$0")/.."
if (($# < 1)) || [ ! -f "$1" ]; then
  echo "usage: $0 DEPLOYMENT_FILE [OUTPUT_DIR]" >&2
  exit 2
fi
deployment="$(realpath "$1")"
output="$(realpath -m "${2:-dist}")"
build="${QORVEL_PACKAGE_BUILD:-build/package}"
contact="${QORVEL_PACKAGE_CONTACT:-proctoring@qorvel.invalid}"

# Debian's hardening flags; the last commit's date makes the package reproducible.
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}"
CPPFLAGS="$(dpkg-buildflags --get CPPFLAGS)"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $CPPFLAGS"
CFLAGS="$(dpkg-buildflags --get CFLAGS) $CPPFLAGS"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS CFLAGS LDFLAGS

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQORVEL_BUILD_TESTS=OFF -DQORVEL_BUILD_BENCHMARKS=OFF -DQORVEL_PACKAGE=ON \
  -DDEPLOYMENT_FILE="$deployment" -DQORVEL_PACKAGE_CONTACT="$contact" >/dev/null
cmake --build "$build"
mkdir -p "$output"
(cd "$build" && cpack -G DEB -B "$output/cpack" >/dev/null)
deb="$(ls -t "$output"/cpack/*.deb | head -1)"
mv -f "$deb" "$output/"
rm -rf "$output/cpack"
echo "$output/$(basename "$deb")"
