#!/usr/bin/env bash
# Installs what the project needs, builds it and runs every test (CTest runs the
# GoogleTest suites, the integration suites under Xvfb, and the page's tests), then
# runs each fuzz target briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset debug
cmake --build --preset debug
ctest --preset debug --output-on-failure "$@"
# Every fuzz target for a few seconds on its seed corpus, so a regression shows here.
scripts/fuzz.sh 5 200000

# The Windows build (MinGW-w64 cross build), its tests run under wine.
scripts/build-windows-deps.sh
cmake --preset windows
cmake --build --preset windows
# A second try for a Windows test that fails: once, on a fresh wine prefix, every lookup of
# windows.address answered null and the same build passed on the next run (not yet explained).
ctest --preset windows --output-on-failure --repeat until-pass:2
