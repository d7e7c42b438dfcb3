#!/usr/bin/env bash
# Start-up time, greet round trip and process-tree memory of the test host under Xvfb.
# Usage: bench/startup.sh [build dir] [runs]   (build dir defaults to build/release)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build/release}" && pwd)"
if [ ! -x "$build/src/test_host/qorvel_test_host" ]; then
  echo "no test host in $build: cmake --build $build --target qorvel_test_host" >&2
  exit 1
fi
QORVEL_BUILD_DIR="$build" exec node "$here/startup.mjs" "${2:-5}"
