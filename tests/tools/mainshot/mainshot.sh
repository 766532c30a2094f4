#!/usr/bin/env bash
# Writes the window screenshots into <build>/screenshots/ and prints their
# paths. Uses a virtual X server when xvfb-run exists, else offscreen.
set -euo pipefail
build="${1:-build}"
out="$build/screenshots"
mkdir -p "$out"
if command -v xvfb-run >/dev/null 2>&1; then
  exec env QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tests/mainshot" "$out"
fi
exec env QT_QPA_PLATFORM=offscreen "$build/tests/mainshot" "$out"
