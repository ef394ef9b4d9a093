#!/usr/bin/env bash
# Counts the #include "folder/..." lines that run from each folder of src/ into another one,
# as "from -> to: count" lines. With a commit, counts that commit's tree instead of the files
# checked out.
# Usage: scripts/include-counts.sh [COMMIT]
set -euo pipefail
cd "$(dirname "$0")/.."
commit=${1:-}
files() {
  if [ -n "$commit" ]; then git ls-tree -r --name-only "$commit" -- src; else git ls-files src; fi
}
text() {
  if [ -n "$commit" ]; then git show "$commit:$1"; else cat "$1"; fi
}
files | grep -E '^src/[^/]+/[^/]+\.(cpp|h)$' | while read -r f; do
  from=$(echo "$f" | cut -d/ -f2)
  text "$f" | sed -nE 's/^#include "([a-z]+)\/.*/\1/p' | while read -r to; do
    if [ "$from" != "$to" ]; then echo "$from -> $to"; fi
  done
done | sort | uniq -c | awk '{printf "%s %s %s: %d\n", $2, $3, $4, $1}'
