#!/usr/bin/env bash
# Installs what Mirla needs, builds it and starts it (scripts/start.sh).
# Without a configured CAPI (no /etc/capi20.conf, ~/.capi20rc or /dev/capi20)
# the program talks to the project's own ISDN exchange simulator on loopback.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh"
bash "$root/scripts/build.sh"
exec bash "$root/scripts/start.sh" "$root/build/bin"
