#!/usr/bin/env bash
# Installs what the build and the tests need, checks that every C and C++
# source is formatted as .clang-format says, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test with CTest. Then builds the
# test programs of the threaded subsystems with ThreadSanitizer and runs them,
# runs the byte-identity tests of the overlapped stages 20 times in a Release
# build, and ends with a short run of every fuzzing harness
# (QUVEXA_FUZZ_SECONDS each, default 20; 0 skips).
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
scripts/install-deps.sh
scripts/check-format.sh
BUILD=build/sanitize
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUVEXA_SANITIZE=ON >/dev/null
cmake --build "$BUILD"
export QT_QPA_PLATFORM=offscreen SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
(cd "$BUILD" && ctest --output-on-failure -j "$(nproc)" "$@")

# ThreadSanitizer: only the subsystems with threads of their own (a player
# test program is picked up once tests/player holds tests). Each program's
# tests carry its folder as CTest label. The uninstrumented media libraries'
# own memory accesses are not checked (see tests/tsan.supp).
TSAN_BUILD=build/tsan
cmake -S . -B "$TSAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUVEXA_TSAN=ON >/dev/null
programs=()
labels=()
for folder in platform media engine player; do
  if compgen -G "$ROOT/tests/$folder/*.cpp" >/dev/null; then
    programs+=("test_$folder")
    labels+=("$folder")
  fi
done
cmake --build "$TSAN_BUILD" --target "${programs[@]}"
label_regex="^($(IFS='|'; echo "${labels[*]}"))\$"
export TSAN_OPTIONS="suppressions=$ROOT/tests/tsan.supp:ignore_noninstrumented_modules=1:second_deadlock_stack=1"
(cd "$TSAN_BUILD" && ctest --output-on-failure -j "$(nproc)" -L "$label_regex")

# The overlapped run writes the one-thread run's bytes: checked in an
# optimised build too, whose timing the sanitizers hide, and repeated,
# since the threads meet differently each time.
RELEASE_BUILD=build/release-check
cmake -S . -B "$RELEASE_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUVEXA_BUILD_BENCH=OFF >/dev/null
cmake --build "$RELEASE_BUILD" --target test_engine
same_bytes='^OverlappedStages\.(WritesTheSameBytesAsTheOneThreadRun|HelpersInTheIdleClassChangeOnlyTheScheduling'
same_bytes+='|HelpersLeaveTheIdleClassWhenOtherProgramsGetBusy|APauseDoesNotChangeTheFile)$'
(cd "$RELEASE_BUILD" && ctest --output-on-failure -R "$same_bytes" --repeat until-fail:20)

FUZZ_SECONDS=${QUVEXA_FUZZ_SECONDS:-20}
if [ "$FUZZ_SECONDS" -gt 0 ]; then
  scripts/fuzz.sh "$FUZZ_SECONDS"
fi
