#!/usr/bin/env bash
# The page in Debian's Chromium (headless) monitoring with all four cards against the mock LMS:
# per minute, the page's main-thread time, the CPU seconds of each Chromium process, the JS heap
# at start and end, and the bytes uploaded by LMS function.
# Usage: bench/chromium-monitoring.sh [--seconds N] [--fallback] [--hidden]
#   (60 s by default; --fallback: the page's WebCodecs/WebM recorder instead of MediaRecorder;
#   --hidden: the page reported hidden after the login)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec node "$here/chromium-monitoring.mjs" "$@"
