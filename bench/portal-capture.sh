#!/usr/bin/env bash
# capture_screen on a Wayland desktop at 1920 × 1080, through each portal path: the Screenshot
# portal (sway's real wlroots backend) and the ScreenCast portal (real front end and PipeWire,
# the stand-in backend of the tests streaming the same picture). Median of N calls each.
# Usage: bench/portal-capture.sh [build dir] [N]   (build dir defaults to build/release)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build/release}" && pwd)"
for program in bench/bench_portal_capture tests/integration/wayland/qorvel_picture_source; do
  if [ ! -x "$build/$program" ]; then
    echo "no $program in $build: cmake --build $build" >&2
    exit 1
  fi
done
QORVEL_BUILD_DIR="$build" exec node "$here/portal-capture.mjs" "${2:-20}"
