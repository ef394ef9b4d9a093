#!/usr/bin/env bash
# Fails when a C++ source differs from what clang-format makes of it (.clang-format); prints
# the differences. "--fix" formats the files in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
# C++ sources only, picked by their endings: clang-format takes any other file for C++ too and
# would mangle it (a CMakeLists.txt, a script).
mapfile -t sources < <(git ls-files -- src tests bench | grep -E '\.(cpp|h)$')
if [[ ${#sources[@]} -eq 0 ]]; then
  echo "format: no C++ sources found" >&2
  exit 1
fi
if [[ "${1:-}" == "--fix" ]]; then
  clang-format -i "${sources[@]}"
else
  clang-format --dry-run --Werror "${sources[@]}"
  echo "format: ${#sources[@]} files as clang-format makes them"
fi
