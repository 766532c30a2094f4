#!/usr/bin/env bash
# Starts the built Mirla from the folder given (default: build/bin). Where the
# machine has no CAPI configured (no /etc/capi20.conf, ~/.capi20rc or
# /dev/capi20) the program talks to the project's own ISDN exchange simulator
# on loopback, which runs as long as the program does. The program keeps the
# user's own home and folders: only libcapi20 is pointed at the simulator, by
# a CAPI configuration in the simulator's scratch folder (MIRLA_CAPI_CONFIG).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# Made absolute: the program starts in its program folder.
bin="$(cd "${1:-$root/build/bin}" && pwd)"

# The program folder (settings, phonebooks, call log, recordings) is the
# current directory at start.
progdir="${MIRLA_PROGRAM_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/Mirla}"
registry="${MIRLA_REGISTRY:-${XDG_CONFIG_HOME:-$HOME/.config}/QUARN/Mirla.reg}"
# The first start: nothing was made yet, and the setup wizard never ran.
first_start=0
if [ ! -e "$progdir" ] && [ ! -e "$registry" ]; then
  first_start=1
fi
mkdir -p "$progdir"
cd "$progdir"

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: Mirla runs without a visible window (QT_QPA_PLATFORM=offscreen)."
  export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
elif [ "$first_start" -eq 1 ] && [ -x "$bin/mirlainst" ]; then
  # The first start makes the phonebooks and a configuration named in the
  # language chosen then: the wizard asks for it (and the area code) before.
  echo "First start: the setup wizard asks for the language and the area code; Mirla starts when it closes."
  "$bin/mirlainst" || true
fi

# A running Mirla holds the lock in its socket folder (the runtime folder, or
# "mirla" in the cache folder) for its whole life.
mirla_runs() {
  local lock rc
  for lock in ${XDG_RUNTIME_DIR:+"$XDG_RUNTIME_DIR/Mirla.lock"} "${XDG_CACHE_HOME:-$HOME/.cache}/mirla/Mirla.lock"; do
    [ -f "$lock" ] || continue
    rc=0
    flock -n -E 75 "$lock" true || rc=$?
    [ "$rc" -eq 75 ] && return 0
  done
  return 1
}

# A second start only asks the running one to show its window and ends: it
# needs no exchange of its own. Whether the window came is the program's to
# say (it tells when the running one did not answer).
if mirla_runs; then
  echo "Mirla runs already: asking it to show its window."
  exec "$bin/mirla"
fi
if [ -e /etc/capi20.conf ] || [ -e "$HOME/.capi20rc" ] || [ -e /dev/capi20 ] || [ ! -x "$bin/isdnsim" ]; then
  exec "$bin/mirla"
fi

simdir="$(mktemp -d)"
sim=""
cleanup() {
  if [ -n "$sim" ]; then
    kill "$sim" 2>/dev/null || true
    wait "$sim" 2>/dev/null || true
  fi
  rm -rf "$simdir"
}
trap cleanup EXIT

"$bin/isdnsim" --listen 127.0.0.1 --port 0 --port-file "$simdir/port" --control "$simdir/control.sock" &
sim=$!
for _ in $(seq 100); do [ -s "$simdir/port" ] && break; sleep 0.05; done
if [ ! -s "$simdir/port" ]; then
  echo "The ISDN exchange simulator did not start." >&2
  exit 1
fi
port="$(cat "$simdir/port")"
printf 'REMOTE rcapi 127.0.0.1 %s\n' "$port" > "$simdir/capi20.conf"
echo "No CAPI configured: using the ISDN exchange simulator on 127.0.0.1:$port"
echo "  (commands while Mirla runs: $bin/isdnsim --control $simdir/control.sock --help)"

MIRLA_CAPI_CONFIG="$simdir/capi20.conf" "$bin/mirla" &
app=$!
# Ctrl+C, a closed terminal or a termination signal end the program as its
# close request does; the simulator ends after it.
trap 'kill -TERM "$app" 2>/dev/null || true' INT TERM HUP
status=0
wait "$app" || status=$?
while kill -0 "$app" 2>/dev/null; do
  status=0
  wait "$app" || status=$?
done
exit "$status"
