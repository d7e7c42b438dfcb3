#!/usr/bin/env bash
# Makes or removes the wine prefix the Windows tests run in.
#   wine-prefix.sh make DIR    a fresh prefix (wineboot -i), its wine server stopped after
#   wine-prefix.sh remove DIR  stops the prefix's wine server and deletes the folder
set -euo pipefail
action=$1
export WINEPREFIX=$2 WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
case "$action" in
  make)
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    # No display while booting: the prefix must not depend on any X server.
    env -u DISPLAY -u WAYLAND_DISPLAY wineboot -i
    wineserver -w
    ;;
  remove)
    if [ -d "$WINEPREFIX" ]; then
      wineserver -k 2>/dev/null || true
      rm -rf "$WINEPREFIX"
    fi
    ;;
  *)
    echo "usage: $0 make|remove DIR" >&2
    exit 2
    ;;
esac
