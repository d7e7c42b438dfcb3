#!/usr/bin/env bash
# The client on a slow uplink: the test host monitoring with all four cards against the mock
# LMS, everything on a shaped loopback line in a network namespace of its own (token bucket,
# 16 KiB burst, 2 s queue, MTU 1500), beside an exam page posting a form every second. Per
# case (desktop picture x line rate) it prints calls a minute per function (whole and cut off),
# bytes a minute, screenshot sizes and whether they are exact, and the exam page's median and
# p95 before and during monitoring; then a table of all cases. Needs root (ip netns, tc).
# Usage: bench/uplink.sh [--seconds N] [--rates 1mbit,500kbit,100mbit] [--desktops desktop,photo]
#   [--before S] [--warmup S] [build dir]
#   (120 s per case; the build from QORVEL_BUILD_DIR, else build/release)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${QORVEL_BUILD_DIR:-$here/../build/release}"
args=()
while (($#)); do
  case $1 in
    --*=*) args+=("$1"); shift ;;
    --*) args+=("$1" "$2"); shift 2 ;;
    *) build=$1; shift ;;
  esac
done
build="$(cd "$build" && pwd)"
if [ ! -x "$build/src/test_host/qorvel_test_host" ]; then
  echo "no test host in $build: cmake --build $build --target qorvel_test_host" >&2
  exit 1
fi
QORVEL_BUILD_DIR="$build" exec "$here/../tests/support/in-shaped-link.sh" node "$here/uplink.mjs" "${args[@]}"
