#!/usr/bin/env bash
# Installs what Mirla needs, builds it and runs every test.
# The fuzz targets are built with clang/libFuzzer and run briefly first;
# CTest runs last, so its summary closes the output.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/deps.sh
# One code format for every C and C++ file; checked before the long build.
bash scripts/format-check.sh
# The call engine's files never wait for the windows: no box, no nested
# event loop, no widget (the files whose code runs on the engine only;
# currentcall.cpp and mainform.cpp hold the windows' halves too).
engine_files=(app/calls/callengine.cpp app/calls/modcti.cpp app/calls/modab.cpp app/calls/clscti.cpp
  app/calls/ctireconnect.cpp app/calls/modstts.cpp app/calls/calljournal.cpp app/calls/runactions.cpp
  app/calls/callevents.cpp app/calls/ctiapi.cpp app/calls/messagefile.cpp app/calls/modctidef.cpp
  app/calls/modduosound.cpp app/calls/wavduoapi.cpp app/mainwindow/ddeserver.cpp app/common/ddeclient.cpp)
if grep -nE 'processEvents|\.exec\(|QMessageBox|QWidget|QDialog|prompt\(\)\.(message|input|askYesNo)\(' \
    "${engine_files[@]}"; then
  echo "the call engine's files above open a box, a window or an event loop of their own"
  exit 1
fi
# Nothing waits for the windows' answer: a question to the windows' thread
# goes with a reply (ui::AskLater), never as a wait with a bound.
if grep -rnE '(ui::|\b)Ask<|RunWithin' app --include='*.cpp' --include='*.h' \
    | grep -v '^app/common/uithread\.'; then
  echo "the code above waits for the windows' thread; ask with ui::AskLater and go on"
  exit 1
fi
# Warnings are fatal in the test command's one build.
MIRLA_WERROR=ON bash scripts/build.sh

if [ "${MIRLA_SKIP_FUZZ:-0}" != 1 ] && command -v clang++ >/dev/null 2>&1; then
  if [ ! -f build-fuzz/CMakeCache.txt ]; then
    cmake -S . -B build-fuzz -G Ninja -DMIRLA_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  fi
  cmake --build build-fuzz --target fuzzers --parallel "$(nproc)"
  seconds="${MIRLA_FUZZ_SECONDS:-15}"
  while read -r exe corpus; do
    [ -n "$exe" ] || continue
    work="$(mktemp -d)"
    echo "fuzzing $(basename "$exe") for ${seconds}s"
    # A fixed seed makes a run repeatable; new inputs and any crash stay in
    # the scratch folder, never in the seed corpus of the source tree.
    if ! "$exe" -seed=1 -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
        -print_final_stats=0 -artifact_prefix="$work/" \
        "$work" ${corpus:+"$corpus"} > "$work/log" 2>&1; then
      tail -n 60 "$work/log"
      echo "fuzz target $(basename "$exe") failed"
      exit 1
    fi
    rm -rf "$work"
  done < build-fuzz/fuzzers.txt
fi

# The calls' tests once more under ThreadSanitizer, in a build of their own
# (build-tsan, only these tests and what they need): the call engine, the
# status function's threads and the windows' thread hand records and work to
# each other there; the table store's tests with them, for the thread that
# reads its files' change notices; the sound library's, whose players and
# recorders may outlive a stop and the process's end. A report fails the step; scripts/tsan.supp
# names the few reports that lie wholly inside libraries not built with the
# checker.
if [ "${MIRLA_SKIP_TSAN:-0}" != 1 ]; then
  if [ ! -f build-tsan/CMakeCache.txt ]; then
    generator=()
    command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
    launcher=()
    command -v ccache >/dev/null 2>&1 &&
      launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    # Assertions stay on here (no NDEBUG): the checks that each side of the
    # call engine's boundary runs on its own thread are part of what this
    # step tests.
    cmake -S . -B build-tsan "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRLA_TSAN=ON \
      "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g" \
      "${launcher[@]}" -DMIRLA_BENCH=OFF >/dev/null
  fi
  # calls_sim_test runs the call engine against the real cti library and the
  # exchange simulator, all of it.
  tsan_tests=(calls_handover_test calls_test calls_sim_test tabstore_test wavduo_test)
  cmake --build build-tsan --parallel "$(nproc)" --target "${tsan_tests[@]}"
  for t in "${tsan_tests[@]}"; do
    echo "ThreadSanitizer: $t"
    if ! env QT_QPA_PLATFORM=offscreen CI=true MIRLA_BIN_DIR="$root/build-tsan/bin" \
        TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp" \
        "build-tsan/tests/$t" --gtest_brief=1; then
      echo "$t failed under ThreadSanitizer"
      exit 1
    fi
  done
fi

# Test programs that create windows are also started to list their tests;
# that happens outside the tests' own environment.
export QT_QPA_PLATFORM=offscreen
# Everything the tests need is installed and built now: a test that finds a
# tool or a built part missing fails instead of skipping (needtool.h).
export CI=true
cd build
ctest --output-on-failure --parallel "$(nproc)" --timeout 900
