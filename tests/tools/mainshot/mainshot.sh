#!/usr/bin/env bash
# Writes the window screenshots of each language into
# <build>/screenshots/<language>/ and prints their paths; the languages are
# the arguments after the build folder (default: de nl uk). Uses a virtual X
# server when xvfb-run exists, else offscreen.
set -euo pipefail
build="${1:-build}"
shift || true
languages=("$@")
if [ ${#languages[@]} -eq 0 ]; then languages=(de nl uk); fi
out="$build/screenshots"
mkdir -p "$out"
rc=0
for language in "${languages[@]}"; do
  if command -v xvfb-run >/dev/null 2>&1; then
    env QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tests/mainshot" "$out" "$language" || rc=1
  else
    env QT_QPA_PLATFORM=offscreen "$build/tests/mainshot" "$out" "$language" || rc=1
  fi
done
exit $rc
