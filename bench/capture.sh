#!/usr/bin/env bash
# Runs bench_capture on two private depth-24 X servers (1920x1080 and 3840x2160) started
# here and stopped by process id on exit.
#   bench/capture.sh [build dir, default build/release] [benchmark flags...]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build/release}"
shift || true
bench="$build/bench/bench_capture"
[[ -x "$bench" ]] || { echo "no $bench; build the bench_capture target first" >&2; exit 1; }

pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT

# Starts Xvfb on a free display number (it reports the number on a pipe).
start_xvfb() {  # size -> sets $display
  local fifo
  fifo="$(mktemp -u)"; mkfifo "$fifo"
  Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 "${1}x24" 3>"$fifo" >/dev/null 2>&1 &
  pids+=("$!")
  read -r number <"$fifo"
  rm -f "$fifo"
  display=":$number"
}

start_xvfb 1920x1080; display_1080="$display"
start_xvfb 3840x2160; display_4k="$display"
"$bench" --display-1080="$display_1080" --display-4k="$display_4k" --pictures="$here/pictures" "$@"
