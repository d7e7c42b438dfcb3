#!/usr/bin/env bash
# Footprint of the client while monitoring: start-up (median of 5 starts), then the whole
# process tree's CPU and memory for one minute with the window shown and one minute with it
# minimized, after a warm-up, with all four monitors on.
# Usage: bench/footprint.sh [--devices mock|gstreamer] [--desktop x11|wayland] [build dir]
#   (build/release by default)
#   --devices: the test host's camera and microphone, the web view's mock devices (default) or
#   the test plugin's GStreamer test sources (QORVEL_FOOTPRINT_DEVICES does the same)
#   --desktop: monitor under Xvfb (default) or on a headless sway session
#   (QORVEL_FOOTPRINT_DESKTOP does the same)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
devices="${QORVEL_FOOTPRINT_DEVICES:-mock}"
desktop="${QORVEL_FOOTPRINT_DESKTOP:-x11}"
build="$here/../build/release"
while (($#)); do
  case $1 in
    --devices) devices=$2; shift 2 ;;
    --devices=*) devices=${1#*=}; shift ;;
    --desktop) desktop=$2; shift 2 ;;
    --desktop=*) desktop=${1#*=}; shift ;;
    *) build=$1; shift ;;
  esac
done
build="$(cd "$build" && pwd)"
if [ ! -x "$build/src/test_host/qorvel_test_host" ]; then
  echo "no test host in $build: cmake --build $build --target qorvel_test_host" >&2
  exit 1
fi
QORVEL_BUILD_DIR="$build" QORVEL_FOOTPRINT_DEVICES="$devices" QORVEL_FOOTPRINT_DESKTOP="$desktop" \
  exec node "$here/footprint.mjs"
