#!/usr/bin/env bash
# Footprint of the client while monitoring: start-up (median of 5 starts), then the whole
# process tree's CPU and memory for one minute with the window shown and one minute with it
# minimized, after a warm-up, with all four monitors on (test host: mock camera and microphone).
# Usage: bench/footprint.sh [build dir]   (build/release by default)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build/release}" && pwd)"
if [ ! -x "$build/src/test_host/qorvel_test_host" ]; then
  echo "no test host in $build: cmake --build $build --target qorvel_test_host" >&2
  exit 1
fi
QORVEL_BUILD_DIR="$build" exec node "$here/footprint.mjs"
