#!/usr/bin/env bash
# Installs the build into a temporary prefix and starts the installed program headless: it must
# find its style sheet and theme there, load its settings and keep running.
set -euo pipefail
build_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
test -f "$work/prefix/share/quorla/resources/manual.pdf"
export QT_QPA_PLATFORM=offscreen XDG_DATA_HOME="$work/data"
status=0
timeout 4 "$work/prefix/bin/quorla" >"$work/out" 2>&1 || status=$?
cat "$work/out"
[ "$status" -eq 124 ] || { echo "the installed program ended early ($status)"; exit 1; }
grep -q "SAVING" "$work/out"
! grep -q "failed to import" "$work/out"
test -f "$work/data/Ostrel/Quorla/preferences.json"
echo "installed program runs"
