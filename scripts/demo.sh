#!/usr/bin/env bash
# Demo: the mock LMS with a demo quiz and the client built for it (deploy/demo.json).
# With a display, you log in; without one, it runs under Xvfb, logs in by itself and saves
# screenshots of the client and of the proctor view to artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=build/demo
CERT_DIR=$BUILD/cert
PORT=8443
CODE=VALDORA-2026 # Moodle Virtual, quiz 42, all four monitors on (tools/mock-lms/demo-quizzes.json)
PROCTOR_URL="https://127.0.0.1:$PORT/"

# QORVEL_DEMO_SKIP_INSTALL=1 skips the installation (a machine already set up).
[[ -n ${QORVEL_DEMO_SKIP_INSTALL:-} ]] || scripts/install-deps.sh

# The build trusts the mock's own certificate, so make it first.
mkdir -p "$CERT_DIR"
CERT_FILE=$(node --input-type=module -e "
  const { ensureCertificate } = await import('$ROOT/tools/mock-lms/lib/cert.mjs');
  const path = await import('node:path');
  console.log(path.resolve(ensureCertificate('$ROOT/$CERT_DIR').certFile));")
SPKI=$(node --input-type=module -e "
  const { spkiHash } = await import('$ROOT/tools/mock-lms/lib/cert.mjs');
  const fs = await import('node:fs');
  console.log(spkiHash(fs.readFileSync('$CERT_FILE', 'utf8')));")

cmake --preset release -B "$BUILD" -DQORVEL_TRUSTED_CERT_FILE="$CERT_FILE" \
  -DDEPLOYMENT_FILE="$ROOT/deploy/demo.json"
cmake --build "$BUILD" -j2 --target proctoring_qorvel
CLIENT=$BUILD/src/proctoring_qorvel

PIDS=()
TMP=$(mktemp -d)
cleanup() {
  local pid
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do
    pid=${PIDS[i]}
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$TMP"
}
trap cleanup EXIT

# Waits until the file $1 has a line, for up to $2 seconds.
wait_for_line() {
  for ((t = 0; t < $2 * 10; t++)); do
    [[ -s $1 ]] && return 0
    sleep 0.1
  done
  echo "demo: nothing in $1 after $2 s" >&2
  return 1
}

node tools/mock-lms/server.mjs --port "$PORT" --config tools/mock-lms/demo-quizzes.json \
  --cert-dir "$CERT_DIR" >"$TMP/mock.out" &
PIDS+=($!)
wait_for_line "$TMP/mock.out" 20

cat <<INFO

  Mock LMS:     $PROCTOR_URL  (proctor view; the certificate is self-signed:
                $CERT_FILE)
  Platform:     Moodle Virtual
  Access code:  $CODE

INFO

if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
  echo "Starting the client; close its window to end the demo."
  "$CLIENT" || true
  exit 0
fi

# No display: a private X server with a window manager, and a private session bus.
exec 3>"$TMP/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 2>/dev/null &
PIDS+=($!)
exec 3>&-
wait_for_line "$TMP/display" 15
export DISPLAY=":$(head -n1 "$TMP/display")"
openbox --sm-disable >/dev/null 2>&1 &
PIDS+=($!)
dbus-daemon --session --nofork --nopidfile --print-address=1 >"$TMP/bus" 2>/dev/null &
PIDS+=($!)
wait_for_line "$TMP/bus" 10
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$TMP/bus")

GTK_A11Y=none NO_AT_BRIDGE=1 "$CLIENT" 2>"$TMP/client.err" &
PIDS+=($!)
WINDOW=$(timeout 30 xdotool search --sync --name '^Proctoring Valdora$' | head -n1)
xdotool windowactivate --sync "$WINDOW"
sleep 2 # the page draws its form

# Keyboard only: Tab to the platform choice, open its list, take "Moodle Virtual" (the
# second platform), then Tab past the platform's link to the code field.
xdotool key --delay 150 Tab space
sleep 0.5
xdotool key --delay 150 Down Down Return
sleep 0.5
xdotool key --delay 150 Tab Tab
xdotool type --delay 40 "$CODE"
xdotool key Return
echo "Logged in as the demo student; monitoring for 20 s..."
sleep 20

mkdir -p artifacts
import -window root artifacts/demo-client.png
chromium --headless=new --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync \
  --ignore-certificate-errors-spki-list="$SPKI" --user-data-dir="$TMP/chromium" \
  --window-size=1280,1000 --virtual-time-budget=5000 \
  --screenshot="$ROOT/artifacts/demo-proctor.png" "$PROCTOR_URL" >/dev/null 2>&1
echo "Screenshots: $ROOT/artifacts/demo-client.png (client), $ROOT/artifacts/demo-proctor.png (proctor view)"
