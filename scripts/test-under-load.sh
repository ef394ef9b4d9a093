#!/usr/bin/env bash
# Runs scripts/test.sh (every test, plain and with sanitizers) while stress-ng keeps every core
# busy, as a loaded machine would, and prints how it went and how long it took.
# Usage: scripts/test-under-load.sh [RUNS]   (default: 1 run; the runs follow one another)
set -uo pipefail
cd "$(dirname "$0")/.."
if ! command -v stress-ng >/dev/null; then
  echo "stress-ng is needed: sudo apt-get install stress-ng" >&2
  exit 2
fi
runs=${1:-1}
mkdir -p build
status=0
for run in $(seq "$runs"); do
  stress-ng --cpu "$(nproc)" --timeout 0 >/dev/null 2>&1 &
  load=$!
  start=$(date +%s)
  scripts/test.sh >"build/test-under-load-$run.log" 2>&1
  rc=$?
  kill "$load"
  wait "$load" 2>/dev/null
  echo "run $run: exit $rc after $(($(date +%s) - start)) s (build/test-under-load-$run.log)"
  [ "$rc" -eq 0 ] || status=1
done
exit "$status"
