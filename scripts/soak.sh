#!/usr/bin/env bash
# Plays the soak by hand: the whole program through a seeded random sequence
# of calls, other programs' writes of its tables, DDE clients and its ends.
#   scripts/soak.sh --minutes N --seed S [--without KIND,...] [--without-file FILE] [--weights KIND=N,...] [--list]
# Builds what it needs first. A failure prints the seed, the events up to it
# and the program folder it keeps; the same seed plays the same events.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build.sh" soak_test
export QT_QPA_PLATFORM=offscreen
exec "$root/build/tests/soak_test" "$@"
