#!/usr/bin/env bash
# Installs what Mirla needs, builds it and starts it (scripts/start.sh).
# Without a configured CAPI (no /etc/capi20.conf, ~/.capi20rc or /dev/capi20)
# the program talks to the project's own ISDN exchange simulator on loopback.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh"
# Only what it starts: the tests are the test command's to build.
bash "$root/scripts/build.sh" mirla_programs
exec bash "$root/scripts/start.sh" "$root/build/bin"
