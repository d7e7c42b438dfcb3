#!/usr/bin/env bash
# The page in Debian's Chromium with its window minimized on a private Xvfb under openbox:
# per minute, the calls and longest gap per LMS function and the page's visibility.
# Usage: bench/chromium-hidden.sh [--minutes N] [--no-switches] [--monitors LIST]
#   (10 minutes with the keep-running switches by default; --no-switches: Chromium's defaults;
#   --monitors: the quiz's monitors, comma-separated, all four by default)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec node --experimental-websocket "$here/chromium-hidden.mjs" "$@"
