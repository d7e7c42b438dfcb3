#!/usr/bin/env bash
# Installs the page's locked dependencies when they changed, then builds it into $1.
set -euo pipefail
cd "$(dirname "$0")"
out="$1"
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
npx tsc -b
npx vite build --emptyOutDir --outDir "$out"
