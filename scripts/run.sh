#!/usr/bin/env bash
# Installs what is missing, builds Quorla and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh default
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Quorla is built (build/default/quorla), but there is no display to show its window on:"
  echo "neither DISPLAY nor WAYLAND_DISPLAY is set. Start it from a desktop session, or run it"
  echo "on a virtual screen: xvfb-run -a build/default/quorla"
  exit 1
fi
exec build/default/quorla
