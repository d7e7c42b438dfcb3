#!/usr/bin/env bash
# Times capture_screen on a private Xvfb screen showing a desktop-like picture, natively and,
# given a Windows build, under wine (in a temporary prefix), at the same size.
#   bench/command/capture.sh [WIDTHxHEIGHT, default 1280x800] [RUNS, default 15]
# Uses build/release (or build/debug) and build/windows when they hold the program.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$here/../.."
size="${1:-1280x800}"
runs="${2:-15}"

pids=()
tmp="$(mktemp -d)"
cleanup() {
  if [ -d "$tmp/wine" ]; then WINEPREFIX="$tmp/wine" wineserver -k 2>/dev/null || true; fi
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

fifo="$tmp/displayfd"
mkfifo "$fifo"
Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 "${size}x24" 3>"$fifo" >/dev/null 2>&1 &
pids+=("$!")
read -r number <"$fifo"
export DISPLAY=":$number"
# The picture the Linux capture benchmark uses, scaled to the screen.
convert "$root/bench/pictures/desktop.png" -resize "${size}!" "$tmp/screen.ppm"
display -window root "$tmp/screen.ppm" || true

for native in "$root/build/release" "$root/build/debug"; do
  if [ -x "$native/bench/command/qorvel_bench_capture_command" ]; then
    echo "== Linux ($(basename "$native") build)"
    "$native/bench/command/qorvel_bench_capture_command" "$runs"
    break
  fi
done
exe="$root/build/windows/bench/command/qorvel_bench_capture_command.exe"
if [ -f "$exe" ]; then
  echo "== Windows build under wine"
  export WINEPREFIX="$tmp/wine" WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
  env -u DISPLAY wineboot -i
  wineserver -w  # the next wine server starts with this display
  wine "$exe" "$runs"
fi
