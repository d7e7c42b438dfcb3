#!/usr/bin/env bash
# The client's window as the desktop itself shows it: the compositor's own screenshots, sampled
# as fast as it makes them while the client monitors on a real GNOME desktop, each compared with
# the first. A frame where the window is blank apart from a repainted card differs in most of
# the window. Frames in artifacts/window-frames/.
# Usage: bench/window-frames.sh [build dir] [seconds]   (build dir defaults to build/release)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build/release}" && pwd)"
if [ ! -x "$build/src/test_host/qorvel_test_host" ]; then
  echo "no qorvel_test_host in $build: cmake --build $build --target qorvel_test_host" >&2
  exit 1
fi
QORVEL_BUILD_DIR="$build" exec node "$here/window-frames.mjs" "${2:-110}"
