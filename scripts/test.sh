#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds Quorla and runs every test; then
# builds it again with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test
# once more.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run test
scripts/check-format.sh

scripts/build.sh default
ctest --preset default -j "$(nproc)"

scripts/build.sh sanitize
ctest --preset sanitize -j "$(nproc)"
