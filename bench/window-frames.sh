#!/usr/bin/env bash
# The client's window as the compositor itself shows it, sampled several times a second while
# the production program monitors against the mock LMS, on GNOME (Mutter's own screen cast of
# the monitor: every frame it composes), sway (grim in a loop) or X11 (ffmpeg x11grab, 15 a
# second). Counts the frames where the window is blank apart from a repainted card; keeps those
# and a few whole ones (QORVEL_FRAMES_KEEP_ALL=1: every distinct one) in
# artifacts/window-frames/<desktop>-<variant>/.
#
# Usage: bench/window-frames.sh gnome|sway|x11 [build dir] [seconds] [plain|covered|moved]
#   covered: another program's window on top, with the focus; moved: the client's window moved
#   build dir: the client built for deploy/demo.json with the mock LMS's certificate in
#   <build dir>/cert, as scripts/demo.sh builds build/demo (the default)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
desktop="${1:?gnome, sway or x11}"
build="$(cd "${2:-$here/../build/demo}" && pwd)"
if [ ! -x "$build/src/proctoring_qorvel" ] || [ ! -d "$build/cert" ]; then
  echo "no demo client in $build: see scripts/demo.sh (cmake --build $build --target proctoring_qorvel)" >&2
  exit 1
fi
QORVEL_BUILD_DIR="$build" exec node "$here/window-frames.mjs" "$desktop" "${3:-110}" "${4:-plain}"
