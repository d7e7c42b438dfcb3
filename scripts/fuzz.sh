#!/usr/bin/env bash
# Builds the libFuzzer targets (the `fuzz` preset: clang, ASan + UBSan) and runs each one
# in turn, one process at a time, on its committed seed corpus.
#
#   scripts/fuzz.sh                # short run of every target (what scripts/test.sh does)
#   scripts/fuzz.sh SECONDS [RUNS] # longer run: each target for up to SECONDS and RUNS
#
# New inputs go to build/fuzz/corpus/<name> (kept between runs), never into the committed
# seeds. A crash stops the script with the reproducer in build/fuzz/findings/<name>/.
# Last line: "fuzz total: N executions, M targets, 0 findings".
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-5}
runs=${2:-200000}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j2

total=0
targets=0
for seeds in tests/fuzz/corpus/*/; do
  name=$(basename "$seeds")
  work=build/fuzz/corpus/$name
  findings=build/fuzz/findings/$name
  mkdir -p "$work" "$findings"
  log=build/fuzz/$name.log
  if ! "build/fuzz/tests/fuzz/${name}_fuzz" "$work" "$seeds" -max_total_time="$seconds" \
      -runs="$runs" -max_len=65536 -print_final_stats=1 -artifact_prefix="$findings/" \
      >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "fuzz $name: FOUND a failure, reproducer in $findings/" >&2
    exit 1
  fi
  executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "fuzz $name: $executed executions"
  total=$((total + executed))
  targets=$((targets + 1))
done
echo "fuzz total: $total executions, $targets targets, 0 findings"
