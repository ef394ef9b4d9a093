#!/usr/bin/env bash
# Installs what is missing, builds Quorla and runs every test. The parsers' tests and the
# timecode fuzz run also run under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh default

sanitized=(test_timecode test_timecode_fuzz test_measurement_parse test_analyser_output test_meterarith)
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$(nproc)" --target "${sanitized[@]}"
for test in "${sanitized[@]}"; do
  program=$(find build/sanitize/tests -type f -name "$test" -perm -u+x | head -n 1)
  echo "== $test, with sanitizers"
  QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 "$program" --gtest_brief=1
done

ctest --preset default -j "$(nproc)"
