#!/usr/bin/env bash
# Installs what the project needs, builds it and runs every test (CTest runs the
# GoogleTest suites, the integration suites under Xvfb, and the page's tests).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset debug
cmake --build --preset debug
ctest --preset debug --output-on-failure "$@"
