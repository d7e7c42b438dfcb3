#!/usr/bin/env bash
# Builds the Windows program for one deployment (MinGW-w64 cross build, linked statically and
# stripped) and its per-user installer (NSIS).
# Usage: scripts/package-windows.sh DEPLOYMENT_FILE [OUTPUT_DIR]
#   QORVEL_PACKAGE_BUILD    build folder (default: build/package-windows)
# Prints the sizes of the program and the installer, and the installer's path on its last line.
set -euo pipefail
cd "$(dirname "$0")/.."
if (($# < 1)) || [ ! -f "$1" ]; then
  echo "usage: $0 DEPLOYMENT_FILE [OUTPUT_DIR]" >&2
  exit 2
fi
deployment="$(realpath "$1")"
output="$(realpath -m "${2:-dist}")"
build="${QORVEL_PACKAGE_BUILD:-build/package-windows}"

scripts/build-windows-deps.sh >/dev/null
cmake -S . -B "$build" -G Ninja --toolchain cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release "-DCMAKE_EXE_LINKER_FLAGS=-static -s" \
  -DQORVEL_BUILD_TESTS=OFF -DQORVEL_BUILD_BENCHMARKS=OFF \
  -DDEPLOYMENT_FILE="$deployment" >/dev/null
cmake --build "$build" --target windows_installer -j2
app_id="$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["app_identifier"])' "$deployment")"
version="$(sed -n 's/^project(proctoring_qorvel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
mkdir -p "$output"
installer="$output/$app_id-$version-setup.exe"
cp -f "$build/installer/proctoring_qorvel-setup.exe" "$installer"
echo "program: $(stat -c %s "$build/src/proctoring_qorvel.exe") bytes $build/src/proctoring_qorvel.exe"
echo "loader: $(stat -c %s "$build/src/WebView2Loader.dll") bytes $build/src/WebView2Loader.dll"
echo "installer: $(stat -c %s "$installer") bytes"
echo "$installer"
