#!/usr/bin/env bash
# A stalled LMS: the real client (test host) monitoring with all four cards against the mock
# LMS, which stalls for 60 s and then for 180 s (it takes every request and answers none).
# Prints per stall the calls that reached the LMS during it, in the first 10 s after it, the
# time to each function's first answered call after it, and the process tree's memory.
# Usage: bench/stall.sh [build dir]   (build/release by default)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build/release}" && pwd)"
if [ ! -x "$build/src/test_host/qorvel_test_host" ]; then
  echo "no test host in $build: cmake --build $build --target qorvel_test_host" >&2
  exit 1
fi
QORVEL_BUILD_DIR="$build" exec node "$here/stall.mjs"
