#!/usr/bin/env bash
# Soak: the real client (test host, for its stand-in camera and microphone) monitoring with all
# four cards against the mock LMS for a set time, one line of figures per minute.
# Usage: bench/soak.sh [--minutes N] [--hidden | --other-workspace] [--devices mock|gstreamer]
#   [build dir]
#   (30 minutes, build/release by default; --hidden minimizes the window right after login, once
#   every monitor has reported true,
#   --other-workspace leaves it on the first workspace and switches to the second; --devices: the
#   web view's mock devices (default) or the test plugin's GStreamer test sources)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
minutes=30
window=shown
devices=mock
build="$here/../build/release"
while (($#)); do
  case $1 in
    --minutes) minutes=$2; shift 2 ;;
    --minutes=*) minutes=${1#*=}; shift ;;
    --hidden) window=minimized; shift ;;
    --other-workspace) window=other-workspace; shift ;;
    --devices) devices=$2; shift 2 ;;
    --devices=*) devices=${1#*=}; shift ;;
    *) build=$1; shift ;;
  esac
done
build="$(cd "$build" && pwd)"
if [ ! -x "$build/src/test_host/qorvel_test_host" ]; then
  echo "no test host in $build: cmake --build $build --target qorvel_test_host" >&2
  exit 1
fi
QORVEL_BUILD_DIR="$build" exec node "$here/soak.mjs" "$minutes" "$window" "$devices"
