#!/usr/bin/env bash
# Prints the screenshot reduction ladder's sizes and times on the capture benchmark's pictures
# (bench_capture_ladder; no display needed).
#   bench/capture-ladder.sh [build dir, default build/release] [benchmark flags...]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build/release}"
shift || true
bench="$build/bench/bench_capture_ladder"
[[ -x "$bench" ]] || { echo "no $bench; build the bench_capture_ladder target first" >&2; exit 1; }
"$bench" --pictures="$here/pictures" "$@"
