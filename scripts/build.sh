#!/usr/bin/env bash
# Configures and builds Mirla into ./build (programs and libraries in build/bin).
# MIRLA_BUILD_TYPE picks the build type of a new build folder (default
# RelWithDebInfo). MIRLA_WERROR=ON or OFF sets whether warnings are fatal (the
# test command sets ON); unset, the build folder keeps what it has (OFF when
# new), so a later run of the program does not rebuild everything.
# Arguments are the targets to build (default: everything); the run command
# builds only mirla_programs.
set -euo pipefail
cd "$(dirname "$0")/.."
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
werror=()
[ -n "${MIRLA_WERROR:-}" ] && werror=(-DMIRLA_WERROR="$MIRLA_WERROR")
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build "${generator[@]}" -DCMAKE_BUILD_TYPE="${MIRLA_BUILD_TYPE:-RelWithDebInfo}" "${werror[@]}"
elif [ ${#werror[@]} -gt 0 ] && ! grep -qx "MIRLA_WERROR:BOOL=$MIRLA_WERROR" build/CMakeCache.txt; then
  cmake -S . -B build "${werror[@]}"
fi
cmake --build build --parallel "$(nproc)" ${1:+--target "$@"}
