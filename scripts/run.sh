#!/usr/bin/env bash
# Installs what building and running needs (scripts/packages-run.txt), builds the program and
# its manual only (no tests, no benchmarks) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
scripts/build.sh app
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Quorla is built (build/app/quorla), but there is no display to show its window on:"
  echo "neither DISPLAY nor WAYLAND_DISPLAY is set. Start it from a desktop session, or run it"
  echo "on a virtual screen: xvfb-run -a build/app/quorla"
  exit 1
fi
exec build/app/quorla "$@"
