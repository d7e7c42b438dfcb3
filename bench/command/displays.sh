#!/usr/bin/env bash
# Times capture_screen picturing one 1920x1080 display against picturing the whole desktop of
# two 1920x1080 displays side by side (one 3840x1080 Xvfb screen cut in two RandR monitors),
# each showing bench/pictures/desktop.png. Private X servers, stopped by process id on exit.
#   bench/command/displays.sh [RUNS, default 15]
# Uses build/release (or build/debug). Last line:
#   two displays / one display: R x (median T ms / O ms)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$here/../.."
runs="${1:-15}"

bench=""
for build in "$root/build/release" "$root/build/debug"; do
  if [ -x "$build/bench/command/qorvel_bench_capture_command" ]; then
    bench="$build/bench/command/qorvel_bench_capture_command"
    echo "== $(basename "$build") build"
    break
  fi
done
[ -n "$bench" ] || { echo "no qorvel_bench_capture_command; build it first" >&2; exit 1; }

pids=()
tmp="$(mktemp -d)"
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

start_xvfb() {  # WIDTHxHEIGHT -> sets $display
  local fifo="$tmp/displayfd-$1"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 "${1}x24" 3>"$fifo" >/dev/null 2>&1 &
  pids+=("$!")
  read -r number <"$fifo"
  display=":$number"
}

convert "$root/bench/pictures/desktop.png" -resize '1920x1080!' "$tmp/one.ppm"
convert "$tmp/one.ppm" -flop "$tmp/flopped.ppm"  # the second display differs from the first
convert "$tmp/one.ppm" "$tmp/flopped.ppm" +append "$tmp/two.ppm"

start_xvfb 1920x1080; one="$display"
start_xvfb 3840x1080; two="$display"
display -display "$one" -window root "$tmp/one.ppm" || true
display -display "$two" -window root "$tmp/two.ppm" || true
xrandr -display "$two" --setmonitor left 1920/508x1080/286+0+0 screen >/dev/null
xrandr -display "$two" --setmonitor right 1920/508x1080/286+1920+0 none >/dev/null

median() { sed -n 's/^capture_screen.*median *\([0-9.]*\) ms$/\1/p'; }
DISPLAY="$one" "$bench" "$runs" | tee "$tmp/one.txt"
DISPLAY="$two" "$bench" "$runs" --all-displays | tee "$tmp/two.txt"
one_ms="$(median <"$tmp/one.txt")"
two_ms="$(median <"$tmp/two.txt")"
awk -v t="$two_ms" -v o="$one_ms" \
  'BEGIN { printf "two displays / one display: %.2f x (median %s ms / %s ms)\n", t / o, t, o }'
