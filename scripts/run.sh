#!/usr/bin/env bash
# Installs what Mirla needs, builds it and starts it.
# Without a configured CAPI (no /etc/capi20.conf, ~/.capi20rc or /dev/capi20)
# the program talks to the project's own ISDN exchange simulator on loopback.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh"
bash "$root/scripts/build.sh"
bin="$root/build/bin"

# The program folder (settings, phonebooks, call log, recordings) is the
# current directory at start.
progdir="${MIRLA_PROGRAM_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/Mirla}"
mkdir -p "$progdir"
cd "$progdir"

# The user's own folders stay in use when HOME is replaced below. Without a
# runtime folder the program keeps its socket and single-instance lock in
# its own folder of the cache folder, which it makes and checks itself.
export XDG_CONFIG_HOME="${XDG_CONFIG_HOME:-$HOME/.config}"
export XDG_CACHE_HOME="${XDG_CACHE_HOME:-$HOME/.cache}"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: Mirla runs without a visible window (QT_QPA_PLATFORM=offscreen)."
  export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
fi

sim_pid=""
cleanup() { [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true; [ -n "${simhome:-}" ] && rm -rf "$simhome"; }
trap cleanup EXIT

if [ ! -e /etc/capi20.conf ] && [ ! -e "$HOME/.capi20rc" ] && [ ! -e /dev/capi20 ] && [ -x "$bin/isdnsim" ]; then
  simhome="$(mktemp -d)"
  "$bin/isdnsim" --listen 127.0.0.1 --port 0 --port-file "$simhome/port" --control "$simhome/control.sock" &
  sim_pid=$!
  for _ in $(seq 100); do [ -s "$simhome/port" ] && break; sleep 0.05; done
  port="$(cat "$simhome/port")"
  printf 'REMOTE rcapi 127.0.0.1 %s\n' "$port" > "$simhome/.capi20rc"
  [ -e "$HOME/.asoundrc" ] && ln -s "$HOME/.asoundrc" "$simhome/.asoundrc"
  echo "No CAPI configured: using the ISDN exchange simulator on 127.0.0.1:$port"
  echo "  (commands: $bin/isdnsim --control $simhome/control.sock --help)"
  # The X server's cookie stays reachable when HOME is replaced.
  export XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}"
  HOME="$simhome" "$bin/mirla"
else
  "$bin/mirla"
fi
