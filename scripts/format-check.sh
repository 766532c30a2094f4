#!/usr/bin/env bash
# Checks that every tracked C and C++ source follows the root .clang-format.
# Test data and files generated at build time are not tracked as sources, so
# the list of tracked files is the whole scope. Prints the files to format.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
bad=()
for f in "${files[@]}"; do
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -ne 0 ]; then
  echo "These files do not follow .clang-format (run: clang-format -i FILE):"
  printf '  %s\n' "${bad[@]}"
  exit 1
fi
echo "format check: ${#files[@]} files follow .clang-format"
